/*
 * Pins down RingBuffer's reading rules. Index 0 is the newest write and indices count back modulo
 * the capacity; unwritten or cleared slots read as nullopt. Copies own their slots and write
 * position, and setArray replaces the slots without moving that position. The last test writes
 * from one thread while another reads, checking that values never arrive torn or out of order.
 */
#include "core/engine/RingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace tactivo {
namespace {

using Ring = RingBuffer<char>;

TEST(RingBuffer, ReadsCountBackFromTheNewest)
{
    // Capacity 3 with four writes: a, b and c fill slots 0 to 2, and d overwrites slot 0. So
    // array() is d, b, c while reads go d, c, b. Index 3 and index -3 wrap to the newest, and
    // index -1 wraps to the oldest.
    Ring ring(3);
    for (char value : {'a', 'b', 'c', 'd'})
        ring.write(value);
    EXPECT_EQ(ring[0], 'd');
    EXPECT_EQ(ring[1], 'c');
    EXPECT_EQ(ring[2], 'b');
    EXPECT_EQ(ring[3], 'd');
    EXPECT_EQ(ring[-1], 'b');
    EXPECT_EQ(ring[-3], 'd');
    EXPECT_EQ(ring.array(), (std::vector<std::optional<char>>{'d', 'b', 'c'}));
}

TEST(RingBuffer, UnwrittenSlotsAreAbsent)
{
    Ring ring(3);
    EXPECT_EQ(ring[0], std::nullopt);
    ring.write('x');
    EXPECT_EQ(ring[0], 'x');
    EXPECT_EQ(ring[1], std::nullopt);
    EXPECT_EQ(ring[2], std::nullopt);
    EXPECT_EQ(ring.array(), (std::vector<std::optional<char>>{'x', std::nullopt, std::nullopt}));
}

TEST(RingBuffer, WritingAbsentClearsTheSlot)
{
    Ring ring(2);
    ring.write('a');
    ring.write('b');
    ring.write(std::nullopt);
    EXPECT_EQ(ring[0], std::nullopt);
    EXPECT_EQ(ring[1], 'b');
}

TEST(RingBuffer, CopiesAreIndependent)
{
    Ring ring(2);
    ring.write('a');
    // The copy keeps a and its own write position, so writes to one never reach the other. The
    // later assignment copies z and ring's position back into it.
    Ring copy = ring;
    copy.write('b');
    ring.write('z');
    EXPECT_EQ(copy[0], 'b');
    EXPECT_EQ(copy[1], 'a');
    EXPECT_EQ(ring[0], 'z');
    EXPECT_EQ(ring[1], 'a');
    copy = ring;
    EXPECT_EQ(copy[0], 'z');
    copy.write('q');
    EXPECT_EQ(copy[1], 'z');
}

TEST(RingBuffer, ReplacedArrayKeepsTheWritePosition)
{
    Ring ring(3);
    ring.write('a');
    // After one write the next slot is 1. So index 0 reads slot 0 (p), index 1 reads slot 2 (r),
    // and s then lands in slot 1.
    EXPECT_TRUE(ring.setArray({'p', 'q', 'r'}));
    // The next write still fills slot 1.
    EXPECT_EQ(ring[0], 'p');
    EXPECT_EQ(ring[1], 'r');
    ring.write('s');
    EXPECT_EQ(ring.array(), (std::vector<std::optional<char>>{'p', 's', 'r'}));
    // A replacement of the wrong size is refused and leaves the slots as they were.
    EXPECT_FALSE(ring.setArray({'x'}));
    EXPECT_EQ(ring[0], 's');
}

TEST(RingBuffer, ZeroSlotsHoldNothing)
{
    Ring ring(0);
    ring.write('a');
    EXPECT_EQ(ring[0], std::nullopt);
    EXPECT_TRUE(ring.array().empty());
}

// A record wider than one machine word, so a torn read would show as two
// halves that disagree.
struct Stamp {
    std::uint64_t number;
    std::uint64_t check;
    std::uint64_t more[3];
};

TEST(RingBuffer, ReaderOnAnotherThreadSeesWholeValuesInOrder)
{
    RingBuffer<Stamp> ring(8);
    constexpr std::uint64_t writes = 200000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::uint64_t n = 1; n <= writes; ++n)
            ring.write(Stamp{n, ~n, {n, n, n}});
        done.store(true);
    });
    std::uint64_t lastNewest = 0;
    std::uint64_t reads = 0;
    // The reads == 0 check forces at least one pass even if the writer finishes before this loop
    // starts.
    while (!done.load() || reads == 0) {
        ++reads;
        std::optional<Stamp> newest = ring[0];
        std::optional<Stamp> older = ring[3];
        for (const std::optional<Stamp>& stamp : {newest, older}) {
            if (!stamp)
                continue;
            // A record whose halves came from different writes would break these equalities.
            ASSERT_EQ(stamp->check, ~stamp->number);
            ASSERT_EQ(stamp->more[2], stamp->number);
        }
        if (newest) {
            // The newest value never goes back in time.
            ASSERT_GE(newest->number, lastNewest);
            lastNewest = newest->number;
        }
    }
    writer.join();
    EXPECT_EQ(ring[0]->number, writes);
    // After 200000 writes into 8 slots, the oldest value still held is 199993.
    EXPECT_EQ(ring[7]->number, writes - 7);
}

} // namespace
} // namespace tactivo

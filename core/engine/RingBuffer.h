#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace tactivo {

// A fixed ring of optional values: writing overwrites the oldest slot,
// reading counts back from the newest ([0] newest, [count - 1] oldest,
// indices taken modulo the slot count, so [-1] is the slot the next write
// fills).
//
// One thread may write (write, setArray) while others read (operator[],
// array) without locks: the writer never waits, and a reader retries only
// when the writer overwrote the slot it was reading. Each slot is a
// sequence-locked copy whose words are atomics, so a torn read is detected
// and never a data race. All storage is made by the constructor; write()
// allocates nothing. Copies are independent rings.
template <typename T> class RingBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "ring values are copied word by word");

public:
    explicit RingBuffer(std::ptrdiff_t count = 0)
        : slotCount(count > 0 ? static_cast<std::size_t>(count) : 0),
          slots(slotCount > 0 ? std::make_unique<Slot[]>(slotCount) : nullptr)
    {
        // Slot j stands for the latest write number below 0 that lands on it,
        // so unwritten slots read as absent through the same path as written ones.
        for (std::size_t j = 0; j < slotCount; ++j)
            storeSlot(j, static_cast<std::int64_t>(j) - static_cast<std::int64_t>(slotCount), std::nullopt);
    }

    RingBuffer(const RingBuffer& other) : RingBuffer(static_cast<std::ptrdiff_t>(other.slotCount))
    {
        copyContents(other);
    }

    RingBuffer& operator=(const RingBuffer& other)
    {
        if (this != &other) {
            RingBuffer copy(other);
            slotCount = copy.slotCount;
            slots = std::move(copy.slots);
            writeCount.store(copy.writeCount.load(std::memory_order_relaxed), std::memory_order_release);
        }
        return *this;
    }

    std::size_t count() const { return slotCount; }

    // Writer thread only.
    void write(const std::optional<T>& value)
    {
        if (slotCount == 0)
            return;
        std::int64_t number = writeCount.load(std::memory_order_relaxed);
        storeSlot(slotIndex(number), number, value);
        writeCount.store(number + 1, std::memory_order_release);
    }

    // The value written i + 1 writes ago.
    std::optional<T> operator[](std::ptrdiff_t i) const
    {
        if (slotCount == 0)
            return std::nullopt;
        const auto slots64 = static_cast<std::int64_t>(slotCount);
        std::int64_t back = static_cast<std::int64_t>(i) % slots64;
        if (back < 0)
            back += slots64;
        for (;;) {
            std::int64_t wanted = writeCount.load(std::memory_order_acquire) - 1 - back;
            std::int64_t tag = 0;
            std::optional<T> value;
            if (loadSlot(slotIndex(wanted), tag, value) && tag == wanted)
                return value;
            // The writer lapped this slot meanwhile: ask again from the newest.
        }
    }

    // The slots in storage order (slot 0 first), all as of one moment.
    std::vector<std::optional<T>> array() const
    {
        std::vector<std::optional<T>> values(slotCount);
        for (;;) {
            std::int64_t newest = writeCount.load(std::memory_order_acquire) - 1;
            bool consistent = true;
            for (std::size_t back = 0; back < slotCount && consistent; ++back) {
                std::int64_t number = newest - static_cast<std::int64_t>(back);
                std::size_t index = slotIndex(number);
                std::int64_t tag = 0;
                consistent = loadSlot(index, tag, values[index]) && tag == number;
            }
            if (consistent)
                return values;
        }
    }

    // Writer thread only. Replaces every slot; a list of another length is
    // refused, since the slot count is fixed when the ring is made.
    bool setArray(const std::vector<std::optional<T>>& values)
    {
        if (values.size() != slotCount)
            return false;
        std::int64_t next = writeCount.load(std::memory_order_relaxed);
        for (std::size_t back = 0; back < slotCount; ++back) {
            std::int64_t number = next - 1 - static_cast<std::int64_t>(back);
            std::size_t index = slotIndex(number);
            storeSlot(index, number, values[index]);
        }
        return true;
    }

private:
    static constexpr std::size_t wordCount = (sizeof(std::optional<T>) + 7) / 8;

    struct Slot {
        std::atomic<std::uint64_t> sequence{0};
        std::atomic<std::int64_t> tag{0};
        std::atomic<std::uint64_t> words[wordCount] = {};
    };

    std::size_t slotIndex(std::int64_t writeNumber) const
    {
        const auto slots64 = static_cast<std::int64_t>(slotCount);
        std::int64_t index = writeNumber % slots64;
        if (index < 0)
            index += slots64;
        return static_cast<std::size_t>(index);
    }

    // Sequence lock without fences (ThreadSanitizer cannot follow fences):
    // the payload stores are releases, so a reader that sees any of them
    // also sees the odd sequence written before them and retries; its loads
    // are acquires, so the closing sequence check cannot move above them.
    void storeSlot(std::size_t index, std::int64_t writeNumber, const std::optional<T>& value)
    {
        Slot& slot = slots[index];
        std::optional<T> copy = value;
#if defined(__has_builtin)
#if __has_builtin(__builtin_clear_padding)
        // Padding bytes are copied too; give them a defined value.
        __builtin_clear_padding(&copy);
#endif
#endif
        std::uint64_t plain[wordCount] = {};
        std::memcpy(plain, &copy, sizeof copy);
        std::uint64_t sequence = slot.sequence.load(std::memory_order_relaxed);
        slot.sequence.store(sequence + 1, std::memory_order_relaxed);
        slot.tag.store(writeNumber, std::memory_order_release);
        for (std::size_t w = 0; w < wordCount; ++w)
            slot.words[w].store(plain[w], std::memory_order_release);
        slot.sequence.store(sequence + 2, std::memory_order_release);
    }

    // False when the writer was inside the slot during the read.
    bool loadSlot(std::size_t index, std::int64_t& tag, std::optional<T>& value) const
    {
        const Slot& slot = slots[index];
        std::uint64_t before = slot.sequence.load(std::memory_order_acquire);
        if (before & 1)
            return false;
        std::uint64_t plain[wordCount];
        tag = slot.tag.load(std::memory_order_acquire);
        for (std::size_t w = 0; w < wordCount; ++w)
            plain[w] = slot.words[w].load(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_relaxed) != before)
            return false;
        std::memcpy(static_cast<void*>(&value), plain, sizeof value);
        return true;
    }

    // Copying takes a consistent picture of the other ring's slots and where
    // its next write goes.
    void copyContents(const RingBuffer& other)
    {
        for (;;) {
            std::int64_t next = other.writeCount.load(std::memory_order_acquire);
            bool consistent = true;
            for (std::size_t back = 0; back < slotCount && consistent; ++back) {
                std::int64_t number = next - 1 - static_cast<std::int64_t>(back);
                std::int64_t tag = 0;
                std::optional<T> value;
                consistent = other.loadSlot(slotIndex(number), tag, value) && tag == number;
                if (consistent)
                    storeSlot(slotIndex(number), number, value);
            }
            if (consistent) {
                writeCount.store(next, std::memory_order_release);
                return;
            }
        }
    }

    std::size_t slotCount = 0;
    std::unique_ptr<Slot[]> slots;
    std::atomic<std::int64_t> writeCount{0};
};

} // namespace tactivo

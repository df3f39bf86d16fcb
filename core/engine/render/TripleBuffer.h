#pragma once

#include <atomic>
#include <cstdint>

namespace tactivo {

// Hands the latest value from one writer thread to one reader thread without
// locks: the writer fills its own slot and swaps it in, the reader swaps the
// newest one out. Neither waits; the reader sees whole values only.
template <typename T> class TripleBuffer {
public:
    // Writer only.
    T& writeSlot() { return slots_[back_]; }
    void publish()
    {
        back_ = middle_.exchange(static_cast<std::uint8_t>(back_ | fresh), std::memory_order_acq_rel) & indexMask;
    }

    // Reader only. True when a newer value arrived since the last read.
    bool update()
    {
        if ((middle_.load(std::memory_order_relaxed) & fresh) == 0)
            return false;
        front_ = middle_.exchange(front_, std::memory_order_acq_rel) & indexMask;
        return true;
    }
    const T& read() const { return slots_[front_]; }

private:
    static constexpr std::uint8_t fresh = 4;
    static constexpr std::uint8_t indexMask = 3;

    T slots_[3] = {};
    std::uint8_t back_ = 0;
    std::atomic<std::uint8_t> middle_{1};
    std::uint8_t front_ = 2;
};

} // namespace tactivo

#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

namespace tactivo::platform {

// A fixed-capacity queue between one producer thread and one consumer
// thread. Neither side locks, waits or allocates, so either may be the
// render thread. A push onto a full queue is refused, never blocking.
template <typename T, std::size_t Capacity> class SingleProducerQueue {
    static_assert(std::is_trivially_copyable_v<T>, "values are copied between threads");
    static_assert(Capacity > 0);

public:
    bool push(const T& value)
    {
        std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) >= Capacity)
            return false;
        slots_[tail % Capacity] = value;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    bool pop(T& value)
    {
        std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return false;
        value = slots_[head % Capacity];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Consumer: the oldest value without taking it.
    bool peek(T& value) const
    {
        std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return false;
        value = slots_[head % Capacity];
        return true;
    }

    bool empty() const { return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire); }

private:
    std::array<T, Capacity> slots_{};
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

} // namespace tactivo::platform

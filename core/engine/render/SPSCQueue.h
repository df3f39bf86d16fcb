#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace tactivo {

// A fixed-capacity first-in first-out queue between exactly one producer
// thread and one consumer thread, without locks. All storage is made by the
// constructor, so push and pop never allocate; a full queue refuses the value.
template <typename T> class SPSCQueue {
    static_assert(std::is_trivially_copyable_v<T>, "values are copied between threads as plain data");

public:
    explicit SPSCQueue(std::size_t capacity)
        : mask_(roundUp(capacity) - 1), slots_(std::make_unique<T[]>(mask_ + 1)) { }

    SPSCQueue(const SPSCQueue&) = delete;
    SPSCQueue& operator=(const SPSCQueue&) = delete;

    std::size_t capacity() const { return mask_ + 1; }

    // Producer only. False when the queue is full.
    bool push(const T& value)
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - headCache_ > mask_) {
            headCache_ = head_.load(std::memory_order_acquire);
            if (tail - headCache_ > mask_)
                return false;
        }
        slots_[tail & mask_] = value;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Producer only: room for `count` more values right now.
    bool hasRoomFor(std::size_t count)
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (capacity() - (tail - headCache_) >= count)
            return true;
        headCache_ = head_.load(std::memory_order_acquire);
        return capacity() - (tail - headCache_) >= count;
    }

    // Consumer only. False when the queue is empty.
    bool pop(T& value)
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tailCache_) {
            tailCache_ = tail_.load(std::memory_order_acquire);
            if (head == tailCache_)
                return false;
        }
        value = slots_[head & mask_];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Consumer only.
    bool empty()
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        return head == tail_.load(std::memory_order_acquire);
    }

private:
    static std::size_t roundUp(std::size_t n)
    {
        std::size_t size = 2;
        while (size < n)
            size <<= 1;
        return size;
    }

    const std::size_t mask_;
    std::unique_ptr<T[]> slots_;
    alignas(64) std::atomic<std::size_t> head_{0};
    std::size_t tailCache_ = 0; // consumer's view of tail_
    alignas(64) std::atomic<std::size_t> tail_{0};
    std::size_t headCache_ = 0; // producer's view of head_
};

} // namespace tactivo

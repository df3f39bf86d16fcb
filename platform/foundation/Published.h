#pragma once

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Subscription.h"

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tactivo::platform {

// A value with subscribers, the stand-in for a published property. Every
// set() sends the new value to each subscriber, on the setting thread unless
// the subscriber asked for the main queue. Subscribers get the current value
// when they subscribe. Reading get() inside a callback gives the new value.
template <typename T> class Published {
public:
    using Callback = std::function<void(const T&)>;

    struct Options {
        // Skip a value equal to the last one this subscriber let through.
        bool removeDuplicates = false;
        // When above 0: deliver on the main queue at most once per interval on
        // the main runner's clock, the latest value; the first value goes out
        // at once.
        double throttleSeconds = 0.0;
        // Deliver on the main queue (asynchronously) instead of the setting thread.
        bool receiveOnMain = false;
    };

    explicit Published(T initial = T{}) : core_(std::make_shared<Core>(std::move(initial))) { }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    T get() const
    {
        std::lock_guard lock(core_->mutex);
        return core_->value;
    }

    void set(T value)
    {
        std::vector<std::shared_ptr<Sink>> sinks;
        std::uint64_t sequence;
        {
            std::lock_guard lock(core_->mutex);
            core_->value = value;
            sequence = ++core_->sequence;
            sinks = core_->sinks;
        }
        for (auto& sink : sinks)
            sink->receive(value, sequence);
    }

    Published& operator=(T value)
    {
        set(std::move(value));
        return *this;
    }

    // Edits the value in place (edit takes a T&) and publishes the result.
    template <typename Edit> void modify(Edit&& edit)
    {
        std::vector<std::shared_ptr<Sink>> sinks;
        std::optional<T> value;
        std::uint64_t sequence;
        {
            std::lock_guard lock(core_->mutex);
            std::forward<Edit>(edit)(core_->value);
            value.emplace(core_->value);
            sequence = ++core_->sequence;
            sinks = core_->sinks;
        }
        for (auto& sink : sinks)
            sink->receive(*value, sequence);
    }

    // Throws std::logic_error when removeDuplicates is asked for a T without ==.
    Subscription subscribe(Callback callback, Options options = {})
    {
        if constexpr (!std::equality_comparable<T>) {
            if (options.removeDuplicates)
                throw std::logic_error("removeDuplicates needs a value type with ==");
        }
        auto sink = std::make_shared<Sink>(std::move(callback), options);
        std::optional<T> current;
        std::uint64_t sequence;
        {
            std::lock_guard lock(core_->mutex);
            core_->sinks.push_back(sink);
            current.emplace(core_->value);
            sequence = core_->sequence;
        }
        sink->receive(*current, sequence);
        std::weak_ptr<Core> weakCore = core_;
        return Subscription([weakCore, sink] {
            sink->active = false;
            if (auto core = weakCore.lock()) {
                std::lock_guard lock(core->mutex);
                std::erase(core->sinks, sink);
            }
        });
    }

private:
    struct Sink : std::enable_shared_from_this<Sink> {
        Sink(Callback callback, Options options) : callback(std::move(callback)), options(options) { }

        // `sequence` orders the values of one Published: publishers on
        // different threads may reach a subscriber out of order, and an older
        // value must never follow a newer one.
        void receive(const T& value, std::uint64_t sequence)
        {
            if (!active)
                return;
            std::unique_lock lock(mutex);
            if (sequence <= lastSequence)
                return;
            lastSequence = sequence;
            if constexpr (std::equality_comparable<T>) {
                if (options.removeDuplicates) {
                    if (last && *last == value)
                        return;
                    last.emplace(value);
                }
            }
            if (options.throttleSeconds > 0.0) {
                throttleLocked(value);
            } else if (options.receiveOnMain) {
                // Posted under the lock, so main-queue deliveries keep the order.
                DispatchQueue::main().async([self = this->shared_from_this(), value] {
                    if (self->active)
                        self->callback(value);
                });
            } else {
                lock.unlock();
                callback(value);
            }
        }

        void throttleLocked(const T& value)
        {
            pending.emplace(value);
            if (flushScheduled)
                return;
            flushScheduled = true;
            double delay = 0.0;
            if (hasEmitted)
                delay = std::max(0.0, lastEmit + options.throttleSeconds - DispatchQueue::mainRunner()->now());
            DispatchQueue::main().asyncAfter(delay, [self = this->shared_from_this()] { self->flush(); });
        }

        void flush()
        {
            std::optional<T> value;
            {
                std::lock_guard lock(mutex);
                flushScheduled = false;
                hasEmitted = true;
                lastEmit = DispatchQueue::mainRunner()->now();
                value.swap(pending);
            }
            if (value && active)
                callback(*value);
        }

        Callback callback;
        Options options;
        std::atomic<bool> active{true};
        std::mutex mutex;
        std::uint64_t lastSequence = 0;
        std::optional<T> last;    // removeDuplicates
        std::optional<T> pending; // throttle
        bool flushScheduled = false;
        bool hasEmitted = false;
        double lastEmit = 0.0;
    };

    struct Core {
        explicit Core(T initial) : value(std::move(initial)) { }
        mutable std::mutex mutex;
        T value;
        std::uint64_t sequence = 1; // of the current value
        std::vector<std::shared_ptr<Sink>> sinks;
    };

    std::shared_ptr<Core> core_;
};

// The common ones are made once, in Published.cpp.
extern template class Published<bool>;
extern template class Published<double>;

} // namespace tactivo::platform

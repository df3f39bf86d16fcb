#pragma once

#include <functional>

namespace tactivo::platform {

// Keeps a subscription alive; cancels it when destroyed or on cancel().
// After cancel() on the main thread no main-queue delivery of it runs.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel);
    ~Subscription();
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void cancel();
    bool isActive() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

} // namespace tactivo::platform

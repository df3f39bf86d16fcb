/*
 * A move-only handle that owns one cancel function and runs it at most once: on cancel(), on
 * destruction, or when a move-assignment replaces it. A moved-from handle holds none.
 */
#include "platform/foundation/Subscription.h"

#include <utility>

namespace tactivo::platform {

Subscription::Subscription(std::function<void()> cancel) : cancel_(std::move(cancel))
{ }

Subscription::~Subscription()
{
    cancel();
}

Subscription::Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr))
{ }

Subscription& Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        cancel();
        cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
}

void Subscription::cancel()
{
    // exchange empties cancel_ before the call, so a cancel function that reaches this handle
    // again finds nothing left to run.
    if (auto cancel = std::exchange(cancel_, nullptr))
        cancel();
}

} // namespace tactivo::platform

#pragma once

#include "platform/foundation/Subscription.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tactivo {

class DirectoryMonitor;

// Passes each announced monitor to the subscribers of the moment, on the
// announcing thread; keeps no value. A cancelled subscriber is not called again
// once cancel() has returned, unless a call was already under way.
class DirectoryMonitorSubject {
public:
    using Callback = std::function<void(const std::shared_ptr<DirectoryMonitor>&)>;

    platform::Subscription subscribe(Callback callback)
    {
        auto sink = std::make_shared<Sink>(std::move(callback));
        {
            std::lock_guard lock(core_->mutex);
            core_->sinks.push_back(sink);
        }
        std::weak_ptr<Core> weakCore = core_;
        return platform::Subscription([weakCore, sink] {
            sink->active = false;
            if (auto core = weakCore.lock()) {
                std::lock_guard lock(core->mutex);
                std::erase(core->sinks, sink);
            }
        });
    }

    void send(const std::shared_ptr<DirectoryMonitor>& monitor) const
    {
        std::vector<std::shared_ptr<Sink>> sinks;
        {
            std::lock_guard lock(core_->mutex);
            sinks = core_->sinks;
        }
        for (const auto& sink : sinks) {
            if (sink->active)
                sink->callback(monitor);
        }
    }

    std::size_t subscriberCount() const
    {
        std::lock_guard lock(core_->mutex);
        return core_->sinks.size();
    }

private:
    struct Sink {
        explicit Sink(Callback callback) : callback(std::move(callback)) { }
        Callback callback;
        std::atomic<bool> active{true};
    };
    struct Core {
        std::mutex mutex;
        std::vector<std::shared_ptr<Sink>> sinks;
    };

    std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

} // namespace tactivo

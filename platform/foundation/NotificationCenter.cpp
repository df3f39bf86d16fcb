#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/DispatchQueue.h"

#include <algorithm>

namespace tactivo::platform {

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Leaked: notifications may still be posted during static destruction.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

void NotificationCenter::post(std::string name, UserInfo userInfo)
{
    // Observers are called outside the lock, from a snapshot, so that they
    // can add and remove observers (and post) while being called.
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& registration : registrations_)
            if (registration->name == name)
                matching.push_back(registration);
    }
    if (matching.empty())
        return;

    auto notification = std::make_shared<const Notification>(Notification{std::move(name), std::move(userInfo)});
    for (const auto& registration : matching) {
        if (!registration->active)
            continue;
        if (registration->delivery == Delivery::synchronous) {
            registration->observer(*notification);
        } else {
            DispatchQueue::main().async([registration, notification] {
                if (registration->active)
                    registration->observer(*notification);
            });
        }
    }
}

ObserverToken NotificationCenter::addObserver(std::string name, Delivery delivery, Observer observer)
{
    auto registration = std::make_shared<Registration>();
    registration->name = std::move(name);
    registration->delivery = delivery;
    registration->observer = std::move(observer);
    std::lock_guard lock(mutex_);
    registration->id = nextId_++;
    registrations_.push_back(registration);
    return ObserverToken{registration->id};
}

void NotificationCenter::removeObserver(const ObserverToken& token)
{
    if (!token)
        return;
    // Released after the lock: what the observer holds may use this center
    // as it goes.
    std::shared_ptr<Registration> removed;
    std::lock_guard lock(mutex_);
    auto found = std::find_if(registrations_.begin(), registrations_.end(),
                              [&](const auto& registration) { return registration->id == token.id; });
    if (found == registrations_.end())
        return;
    (*found)->active = false;
    removed = std::move(*found);
    registrations_.erase(found);
}

} // namespace tactivo::platform

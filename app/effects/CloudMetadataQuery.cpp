/*
 * Keeps the subscriber list used by every query. Subscribing adds an entry under a mutex and
 * returns a handle that removes the entry by id. post() runs the matching callbacks from a
 * snapshot, so callbacks may subscribe or cancel while it runs.
 */
#include "app/effects/CloudMetadataQuery.h"

#include <algorithm>

namespace tactivo {

CloudMetadataQuery::~CloudMetadataQuery() = default;

platform::Subscription CloudMetadataQuery::subscribe(Event event, std::function<void()> callback)
{
    std::uint64_t id;
    {
        std::lock_guard lock(subscribers_->mutex);
        id = subscribers_->nextId++;
        subscribers_->list.push_back(std::make_shared<Subscriber>(Subscriber{id, event, std::move(callback)}));
    }
    std::weak_ptr<Subscribers> weak = subscribers_;
    // The handle holds the list weakly, so cancelling after the query is destroyed does nothing.
    return platform::Subscription([weak, id] {
        if (auto subscribers = weak.lock()) {
            std::lock_guard lock(subscribers->mutex);
            std::erase_if(subscribers->list, [id](const auto& subscriber) { return subscriber->id == id; });
        }
    });
}

std::size_t CloudMetadataQuery::subscriberCount() const
{
    std::lock_guard lock(subscribers_->mutex);
    return subscribers_->list.size();
}

void CloudMetadataQuery::post(Event event)
{
    std::vector<std::shared_ptr<Subscriber>> subscribers;
    {
        std::lock_guard lock(subscribers_->mutex);
        // Copied so callbacks run without the lock; a subscriber added during the pass is not in
        // the copy and first hears the next post.
        subscribers = subscribers_->list;
    }
    for (const auto& subscriber : subscribers) {
        if (subscriber->event != event)
            continue;
        // One removed by an earlier callback of this pass is not called.
        bool present;
        {
            std::lock_guard lock(subscribers_->mutex);
            present =
                std::find(subscribers_->list.begin(), subscribers_->list.end(), subscriber) != subscribers_->list.end();
        }
        if (present)
            subscriber->callback();
    }
}

} // namespace tactivo

#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tactivo::platform {

using UserInfo = std::map<std::string, std::any>;

struct Notification {
    std::string name;
    UserInfo userInfo;

    // The user-info value under key when it holds a T; nullptr otherwise.
    template <typename T> const T* value(const std::string& key) const
    {
        auto found = userInfo.find(key);
        return found == userInfo.end() ? nullptr : std::any_cast<T>(&found->second);
    }
};

// Where an observer runs: on the posting thread during post(), or later on
// the main queue.
enum class Delivery { synchronous, mainQueue };

// Identifies one observer for removeObserver(). A default token is empty.
struct ObserverToken {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(const ObserverToken&, const ObserverToken&) = default;
};

// In-process notifications: post from any thread; observers run in the order
// they were added. Observers may add or remove observers while being called.
// An observer removed on the main thread is never called afterwards, even for
// a main-queue delivery already queued.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    void post(std::string name, UserInfo userInfo = {});
    ObserverToken addObserver(std::string name, Delivery delivery, Observer observer);
    // Removing an empty or already removed token does nothing.
    void removeObserver(const ObserverToken& token);

private:
    struct Registration {
        std::uint64_t id;
        std::string name;
        Delivery delivery;
        Observer observer;
        std::atomic<bool> active{true};
    };

    std::mutex mutex_;
    std::vector<std::shared_ptr<Registration>> registrations_;
    std::uint64_t nextId_ = 1;
};

} // namespace tactivo::platform

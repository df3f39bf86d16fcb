#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace tactivo {

// A dictionary sent to or received from the watch: text keys, property-list values.
using WatchMessageDictionary = platform::PropertyList::Dictionary;

// What the watch session tells its delegate. Calls come on the session's own
// threads.
class WatchSessionDelegate {
public:
    virtual ~WatchSessionDelegate() = default;

    // 0 not activated, 1 inactive, 2 activated.
    virtual void activationDidComplete(int activationState) = 0;
    virtual void sessionDidBecomeInactive() = 0;
    virtual void sessionDidDeactivate() = 0;
    virtual void didReceiveApplicationContext(const WatchMessageDictionary& applicationContext) = 0;
    virtual void didReceiveMessage(const WatchMessageDictionary& message) = 0;
};

// Failures of the session's calls.
class WatchSessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The link to a paired watch. No watch pairs with this platform, so there is
// no session of the platform's own (defaultSession() is null); tests give one.
class WatchSession {
public:
    virtual ~WatchSession() = default;

    static bool isSupported() { return false; }
    static std::shared_ptr<WatchSession> defaultSession() { return nullptr; }

    virtual void setDelegate(std::weak_ptr<WatchSessionDelegate> delegate) = 0;
    virtual void activate() = 0;
    virtual bool isPaired() const = 0;
    virtual bool isWatchAppInstalled() const = 0;
    // The latest state for the watch; earlier ones may be dropped. Throws
    // WatchSessionError.
    virtual void updateApplicationContext(const WatchMessageDictionary& applicationContext) = 0;
};

} // namespace tactivo

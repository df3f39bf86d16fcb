#pragma once

#include <memory>

#include "app/effects/WatchSession.h"
#include "app/store/Middleware.h"

namespace tactivo {

// Owns the watch session: pushes state to the watch as its application
// context and turns messages from the watch into store actions on the main
// queue.
class WatchSessionManager : public WatchSessionDelegate, public std::enable_shared_from_this<WatchSessionManager> {
public:
    // The one instance, made on first use with the platform's session (none here).
    static std::shared_ptr<WatchSessionManager> shared();
    // Replaces the instance (tests); null makes a fresh one on next use.
    static void setShared(std::shared_ptr<WatchSessionManager> manager);

    // The session only when the platform supports watch sessions.
    explicit WatchSessionManager(std::shared_ptr<WatchSession> session);

    // Becomes the session's delegate and activates it; nothing without a session.
    void activate();

    // Sends the message as the application context when a watch is paired
    // and has the watch program; otherwise does nothing. Throws
    // WatchSessionError from the session.
    void sendUpdate(const WatchMessageDictionary& message);

    void activationDidComplete(int activationState) override;
    void sessionDidBecomeInactive() override { }
    void sessionDidDeactivate() override { }
    void didReceiveApplicationContext(const WatchMessageDictionary& applicationContext) override;
    void didReceiveMessage(const WatchMessageDictionary& message) override;

    // The store's dispatch; set on the main thread by the store assembly.
    DispatchFunction dispatch;
    const std::shared_ptr<WatchSession> session;
};

} // namespace tactivo

/*
 * Keeps the process-wide manager behind a mutex and links it to a watch session. activate
 * registers the manager as the session's delegate and then activates the session. sendUpdate
 * forwards state only to a paired watch that has the app installed. Incoming messages are logged
 * and handed to handleWatchMessage on the main queue.
 */
#include "app/effects/WatchSessionManager.h"

#include "app/effects/WatchMessage.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"

#include <mutex>

namespace tactivo {

namespace {

// Guards sharedManager in both shared and setShared.
std::mutex sessionMutex;
std::shared_ptr<WatchSessionManager> sharedManager;

std::string describe(const WatchMessageDictionary& message)
{
    return platform::PropertyList(message).description();
}

} // namespace

std::shared_ptr<WatchSessionManager> WatchSessionManager::shared()
{
    std::lock_guard lock(sessionMutex);
    // isSupported returns false, so the manager made here gets a null session and every session
    // call becomes a no-op.
    if (!sharedManager)
        sharedManager = std::make_shared<WatchSessionManager>(
            WatchSession::isSupported() ? WatchSession::defaultSession() : nullptr);
    return sharedManager;
}

void WatchSessionManager::setShared(std::shared_ptr<WatchSessionManager> manager)
{
    std::lock_guard lock(sessionMutex);
    sharedManager = std::move(manager);
}

WatchSessionManager::WatchSessionManager(std::shared_ptr<WatchSession> session) : session(std::move(session))
{ }

void WatchSessionManager::activate()
{
    if (!session)
        return;
    // weak_from_this is empty unless the manager is owned by a shared_ptr. The delegate is set
    // before activate, so activation callbacks can reach it.
    session->setDelegate(weak_from_this());
    session->activate();
}

void WatchSessionManager::sendUpdate(const WatchMessageDictionary& message)
{
    if (session && session->isPaired() && session->isWatchAppInstalled())
        session->updateApplicationContext(message);
}

void WatchSessionManager::activationDidComplete(int activationState)
{
    platform::Console::printLine("Watch activated " + std::to_string(activationState));
}

void WatchSessionManager::didReceiveApplicationContext(const WatchMessageDictionary& applicationContext)
{
    platform::Console::printLine("Rec " + describe(applicationContext));
}

void WatchSessionManager::didReceiveMessage(const WatchMessageDictionary& message)
{
    // The session calls on its own thread; the store is the main thread's.
    std::weak_ptr<WatchSessionManager> weak = weak_from_this();
    // The closure holds its own copy of the message. It holds the manager only weakly: if the
    // manager has been replaced and freed in the meantime, the message is still logged but not
    // handled.
    platform::DispatchQueue::main().async([weak, message] {
        platform::Console::printLine("Got message: " + describe(message));
        if (auto self = weak.lock())
            handleWatchMessage(message, *self);
    });
}

} // namespace tactivo

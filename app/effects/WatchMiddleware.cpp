/*
 * After each action passes down the chain, reads the fresh state for the playing flag, builds a
 * watch message from the bridge's current metronome and hands it to the shared session manager.
 */
#include "app/effects/WatchMiddleware.h"

#include "app/effects/WatchMessage.h"
#include "app/effects/WatchSessionManager.h"
#include "core/host/MetronomeBridge.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/Console.h"

namespace tactivo {

std::function<DispatchFunction(DispatchFunction next)> WatchMiddleware::middleware(DispatchFunction, GetState getState)
{
    return [self = shared_from_this(), getState = std::move(getState)](DispatchFunction next) -> DispatchFunction {
        return [self, getState, next = std::move(next)](const TactivoActions& action) {
            next(action);
            // A missing getState or a null state counts as not playing.
            std::shared_ptr<const AppState> state = getState ? getState() : nullptr;
            const bool isPlaying = state && state->appMetronomeState.metronomeState.isPlaying;
            // The per-beat action sends nothing, which keeps the watch from being updated on every
            // beat.
            if (action.kind() == TactivoActions::Kind::changeBeatInMeasure)
                return;
            // Once the bridge is gone, nothing is sent.
            std::shared_ptr<MetronomeBridge> bridge = self->audioBridge.lock();
            if (!bridge)
                return;
            try {
                WatchSessionManager::shared()->sendUpdate(
                    watchMessage(bridge->subdivisionManager().currentMetronome.get(), isPlaying));
            } catch (const std::exception& error) {
                platform::Console::printLine(std::string("Error sending watch info: ") + error.what());
            }
        };
    };
}

} // namespace tactivo

#include "auext/MetronomeEngineMiddleware.h"

#include "auext/ExtensionBridge.h"
#include "core/engine/SampleRateContext.h"
#include "core/engine/SubdivisionManager.h"
#include "core/model/Metronome.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/SystemLog.h"

#include <charconv>
#include <string>

namespace tactivo::extension {

namespace {

// "%f": six decimals, whatever the locale.
std::string sixDecimals(double value)
{
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, written.ec == std::errc() ? written.ptr : text);
}

} // namespace

std::function<DispatchFunction(DispatchFunction next)> MetronomeEngineMiddleware::middleware(DispatchFunction dispatch,
                                                                                             GetState getState)
{
    // The chain keeps the middleware alive.
    auto self = shared_from_this();
    return [self, dispatch = std::move(dispatch), getState = std::move(getState)](DispatchFunction next) {
        return DispatchFunction([self, dispatch, getState, next = std::move(next)](const TactivoActions& action) {
            next(action);
            self->handle(action, dispatch, getState);
        });
    };
}

void MetronomeEngineMiddleware::handle(const TactivoActions& action, const DispatchFunction& dispatch,
                                       const GetState& getState)
{
    using Kind = TactivoActions::Kind;
    switch (action.kind()) {
    case Kind::sendMetronomeStartCommand:
        start(action.as<TactivoActions::SendMetronomeStartCommand>()->inputType, dispatch);
        break;
    // Loading another metronome stops the plug-in's engine.
    case Kind::sendMetronomeStopCommand:
    case Kind::setMetronome:
        if (auto bridge = audioBridge.lock())
            bridge->stop();
        break;
    case Kind::sendMetronomeToggleCommand:
        toggle(dispatch, getState);
        break;
    default:
        break;
    }
}

void MetronomeEngineMiddleware::start(MetronomeInputType inputType, const DispatchFunction& dispatch)
{
    platform::Console::printLine("START.........");
    auto bridge = audioBridge.lock();
    if (bridge) {
        // The instance's own rate: another instance at another rate leaves it alone.
        SampleRateContext& context = bridge->sampleRateContext();
        const double previousRate = context.sampleRate();
        const double rate = bridge->getSampleRate();
        context.setSampleRate(rate);
        platform::SystemLog::log("default", "Set sample rate to: " + sixDecimals(rate));
        platform::SystemLog::log("default", "Loading metronome again....");
        // Its sounds again at the new rate: the instance's own metronome, as
        // the user last set it (the store's may be another instance's). The
        // reload passes this middleware too, which stops the engine first.
        if (rate != previousRate)
            dispatch(TactivoActions::setMetronome(bridge->subdivisionManager().currentMetronome.get()));
    }
    platform::SystemLog::log("default", "Extension start");
    if (bridge)
        bridge->start(inputType, false, -1, -1);
}

void MetronomeEngineMiddleware::toggle(const DispatchFunction& dispatch, const GetState& getState)
{
    platform::SystemLog::log("default", "Extension toggle");
    auto bridge = audioBridge.lock();
    if (!bridge)
        return;
    const auto state = getState ? getState() : nullptr;
    // Started as START starts it, at the instance's rate.
    if (!state || !state->appMetronomeState.metronomeState.isPlaying)
        start(MetronomeInputType::none, dispatch);
    else
        bridge->stop();
}

} // namespace tactivo::extension

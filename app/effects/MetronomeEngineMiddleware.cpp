/*
 * Store middleware that first passes each action on to `next`, then drives the audio engine:
 * start, stop, toggle, volume, tempo set, three kinds of export and latency calibration. It then
 * refreshes now-playing info, except on beat changes and on an export that found no location.
 * Audio and recording exports run on the global queue, and `exportUnderWay_` is cleared on the
 * main queue once the result is routed, so another audio or recording export command in between is
 * ignored. Settings come from the shared defaults store, with fallbacks when it cannot be opened.
 * Calibration swaps in a test metronome, records, then restores the saved one through a
 * setMetronome action.
 */
#include "app/effects/MetronomeEngineMiddleware.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "app/store/SettingsKey.h"
#include "app/store/SharedDefaults.h"
#include "core/engine/SubdivisionManager.h"
#include "core/model/Metronome.h"
#include "core/model/Subdivision.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"

namespace tactivo::app {

namespace {

using platform::Console;
using platform::DispatchQueue;

// Fallbacks when the app-group settings store cannot be opened.
bool mixWithOthersSetting()
{
    auto defaults = sharedDefaults();
    return defaults && defaults->boolForKey(SettingsKey(SettingsKey::mixWithOthers).rawValue());
}

std::int64_t integerSetting(SettingsKey key, std::int64_t fallback)
{
    auto defaults = sharedDefaults();
    // The fallback applies only when the store cannot be opened. A missing key gives whatever
    // integerForKey returns for it.
    return defaults ? defaults->integerForKey(key.rawValue()) : fallback;
}

float peakAmplificationFactor()
{
    auto defaults = sharedDefaults();
    // 0 without the store, so the callers' factors become 1 in stop and 0 in calibration.
    return defaults ? defaults->floatForKey(SettingsKey(SettingsKey::inspectorPeakAmplificationFactor).rawValue())
                    : 0.0f;
}

// Whole frames as the alert shows them: cut toward zero, any size.
std::string wholeFrames(double frames)
{
    // 400 bytes is more than the longest "%.0f" text of a finite double, about 310 characters.
    // Example: -0.7 truncates to -0.0, which prints "-0" and is returned as "0"; 1234.9 gives
    // "1234".
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", std::trunc(frames));
    std::string result(text);
    return result == "-0" ? "0" : result;
}

// The share sheet for a written export; for one that failed, an alert that
// says why instead of offering a file that is not there.
TactivoActions exportOutcome(const std::filesystem::path& file, bool written, const std::string& kind,
                             const std::string& error)
{
    if (written)
        return TactivoActions::route(RouteTypes::presentActivityViewController(file, std::any()));
    return TactivoActions::route(RouteTypes::showAlert("Error", "Error exporting " + kind + ": " + error));
}

} // namespace

MetronomeEngineMiddleware::MetronomeEngineMiddleware()
    : compressedExportLocation(&MetronomeFileSystemInterface::urlForCompressedExport),
      midiExportLocation(&MetronomeFileSystemInterface::urlForMIDIExport)
{ }

std::function<DispatchFunction(DispatchFunction next)> MetronomeEngineMiddleware::middleware(DispatchFunction dispatch,
                                                                                             GetState getState)
{
    // Holds a strong reference to this middleware for as long as the store keeps the returned
    // function.
    return [self = shared_from_this(), dispatch = std::move(dispatch),
            getState = std::move(getState)](DispatchFunction next) -> DispatchFunction {
        return [self, dispatch, getState, next = std::move(next)](const TactivoActions& action) {
            // `next` runs first, so the rest of the chain and the store see the action before the
            // engine acts on it.
            next(action);
            self->handle(action, dispatch, getState);
        };
    };
}

void MetronomeEngineMiddleware::handle(const TactivoActions& action, const DispatchFunction& dispatch,
                                       const GetState& getState)
{
    using Kind = TactivoActions::Kind;
    switch (action.kind()) {
    case Kind::sendMetronomeStartCommand:
        start(action.as<TactivoActions::SendMetronomeStartCommand>()->inputType);
        break;
    case Kind::sendMetronomeExportCommand:
        // An export returns false only when no location could be had, and then the now-playing
        // update is skipped. An export already under way still returns true.
        if (!exportAudio(*action.as<TactivoActions::SendMetronomeExportCommand>(), dispatch))
            return;
        break;
    case Kind::sendMIDIExportCommand:
        if (!exportMIDI(*action.as<TactivoActions::SendMIDIExportCommand>(), dispatch))
            return;
        break;
    case Kind::sendPlaybackExportCommand:
        if (!exportRecording(*action.as<TactivoActions::SendPlaybackExportCommand>(), dispatch))
            return;
        break;
    case Kind::changeBeatInMeasure:
        // Once per beat: the lock screen needs nothing from it.
        return;
    case Kind::setMasterVolume: {
        const float volume = action.as<TactivoActions::SetMasterVolume>()->volume;
        Console::print("QV: Set master volume", volume);
        // The stored volume is outside input: a value the mixer cannot scale
        // by keeps the current gain.
        if (std::isfinite(volume) && volume >= 0.0f) {
            if (auto bridge = audioBridge.lock())
                bridge->subdivisionManager().masterVolume = volume;
        }
        break;
    }
    case Kind::setMetronome:
        // Choosing another metronome stops playback.
        if (auto bridge = audioBridge.lock())
            bridge->stop();
        break;
    case Kind::sendMetronomeStopCommand:
        stop();
        break;
    case Kind::sendMetronomeToggleCommand:
        toggle(getState);
        break;
    case Kind::runCalibrationSequence:
        performCalibration();
        break;
    default:
        break;
    }
    if (updateNowPlayingInfo)
        updateNowPlayingInfo();
}

void MetronomeEngineMiddleware::start(MetronomeInputType inputType)
{
    Console::printLine("START.........");
    platform::SystemLog::log("default", "Start");
    // Recording the microphone needs the input to itself.
    const bool mixWithOthers = inputType == MetronomeInputType::audio ? false : mixWithOthersSetting();
    auto bridge = audioBridge.lock();
    if (!bridge)
        return;
    // -1 is the fallback for each engine setting when the store cannot be opened.
    bridge->setEventListenerChannel(integerSetting(SettingsKey::inspectorMidiChannel, -1));
    bridge->start(inputType, mixWithOthers, integerSetting(SettingsKey::inspectorAudioLatencyCompensation, -1),
                  integerSetting(SettingsKey::inspectorMidiLatencyCompensation, -1));
}

void MetronomeEngineMiddleware::stop()
{
    auto bridge = audioBridge.lock();
    if (bridge)
        bridge->stop();
    auto defaults = sharedDefaults();
    if (!defaults || !defaults->boolForKey(SettingsKey(SettingsKey::inspectorShowPeakLines).rawValue()))
        return;
    // A factor setting of 0.5 gives 0.5 * 6 + 1 = 4.0.
    const float factor = peakAmplificationFactor() * 6.0f + 1.0f;
    if (bridge)
        bridge->subdivisionManager().eventStorage().findAndStorePeaks(0.01f, factor);
}

void MetronomeEngineMiddleware::toggle(const GetState& getState)
{
    platform::SystemLog::log("default", "Toggle");
    auto bridge = audioBridge.lock();
    // Without `getState` or a state the metronome counts as stopped, so toggle starts it with no
    // latency compensation.
    std::shared_ptr<const AppState> state = getState ? getState() : nullptr;
    if (state && state->appMetronomeState.metronomeState.isPlaying) {
        if (bridge)
            bridge->stop();
        return;
    }
    if (bridge)
        bridge->start(MetronomeInputType::none, mixWithOthersSetting(), -1, -1);
}

// Static and weak, so a middleware that is already destroyed is never revived just to clear its
// flag.
void MetronomeEngineMiddleware::exportEnded(const std::weak_ptr<MetronomeEngineMiddleware>& self)
{
    if (auto middleware = self.lock())
        middleware->exportUnderWay_ = false;
}

bool MetronomeEngineMiddleware::exportAudio(const TactivoActions::SendMetronomeExportCommand& command,
                                            const DispatchFunction& dispatch)
{
    // While an export is under way the command is consumed without effect.
    if (exportUnderWay_)
        return true;
    std::optional<std::filesystem::path> url = compressedExportLocation ? compressedExportLocation() : std::nullopt;
    if (!url)
        return false;
    exportUnderWay_ = true;
    dispatch(TactivoActions::route(RouteTypes::exportingProgressDisplay()));
    DispatchQueue::global().async([self = weak_from_this(), weakBridge = audioBridge, url = *url, command, dispatch] {
        auto bridge = weakBridge.lock();
        if (!bridge) {
            // Without the bridge, the flag is still cleared on the main queue so later exports are
            // not blocked.
            DispatchQueue::main().async([self] { exportEnded(self); });
            return;
        }
        bridge->exportAudio(
            url, command.runTimeInSeconds, command.runTimeInMeasures,
            [self, weakBridge, dispatch](const std::filesystem::path& finished, const AudioExportResult& result) {
                Console::printLine("Finished");
                // The converter's thread must not touch the engine while the
                // main thread reads it.
                DispatchQueue::main().async([self, weakBridge, dispatch, finished, result] {
                    if (auto bridge = weakBridge.lock())
                        bridge->stop();
                    dispatch(TactivoActions::route(RouteTypes::dismissExportingProgress()));
                    // The flag is cleared only after the share delay, so an export command during
                    // that delay is still ignored.
                    DispatchQueue::main().asyncAfter(audioExportShareDelay, [self, dispatch, finished, result] {
                        exportEnded(self);
                        dispatch(exportOutcome(finished, result.written, "audio", result.error));
                    });
                });
            });
    });
    return true;
}

bool MetronomeEngineMiddleware::exportMIDI(const TactivoActions::SendMIDIExportCommand& command,
                                           const DispatchFunction& dispatch)
{
    if (exportUnderWay_)
        return true;
    std::optional<std::filesystem::path> url = midiExportLocation ? midiExportLocation() : std::nullopt;
    if (!url)
        return false;
    auto bridge = audioBridge.lock();
    // No bridge: nothing is exported, but the command counts as handled.
    if (!bridge)
        return true;
    // Made and routed before it returns: it is never under way when the next command comes.
    bridge->exportMIDI(*url, command.runTimeInMeasures, command.midiChannel, command.startingNote, command.noteInterval,
                       [weakBridge = audioBridge, dispatch, url = *url](const MIDIExportResult& result) {
                           Console::printLine("Finished");
                           if (auto bridge = weakBridge.lock())
                               bridge->stop();
                           dispatch(exportOutcome(url, result.written, "MIDI", result.error));
                       });
    return true;
}

bool MetronomeEngineMiddleware::exportRecording(const TactivoActions::SendPlaybackExportCommand& command,
                                                const DispatchFunction& dispatch)
{
    if (exportUnderWay_)
        return true;
    std::optional<std::filesystem::path> url = compressedExportLocation ? compressedExportLocation() : std::nullopt;
    if (!url)
        return false;
    exportUnderWay_ = true;
    dispatch(TactivoActions::route(RouteTypes::exportingProgressDisplay()));
    DispatchQueue::global().async(
        [self = weak_from_this(), weakBridge = audioBridge, url = *url, type = command.playbackExportType, dispatch] {
            auto bridge = weakBridge.lock();
            if (!bridge) {
                DispatchQueue::main().async([self] { exportEnded(self); });
                return;
            }
            bridge->exportInspectorPlayback(
                type, url, [self, dispatch](const std::filesystem::path& finished, const AudioExportResult& result) {
                    DispatchQueue::main().async([self, dispatch, finished, result] {
                        // Unlike audio export, the flag is cleared and the progress dismissed at
                        // once, with no delay and no engine stop.
                        exportEnded(self);
                        dispatch(TactivoActions::route(RouteTypes::dismissExportingProgress()));
                        dispatch(exportOutcome(finished, result.written, "audio", result.error));
                    });
                });
        });
    return true;
}

void MetronomeEngineMiddleware::performCalibration()
{
    std::shared_ptr<ApplicationEngineBridge> bridge = audioBridge.lock();
    // Needs the member `dispatch`, not the one passed to `handle`. A copy is captured so later
    // changes to the member do not reach the scheduled steps.
    if (!bridge || !dispatch)
        return;
    const DispatchFunction dispatchAtStart = dispatch;
    DispatchQueue::main().async(
        [dispatchAtStart] { dispatchAtStart(TactivoActions::route(RouteTypes::beginCalibration())); });

    SubdivisionManager& manager = bridge->subdivisionManager();
    // A copy of the current metronome, restored at the end through setMetronome, which this
    // middleware answers by stopping the bridge.
    const Metronome saved = manager.currentMetronome.get();

    const std::vector<std::string> sounds{"Woodblock Medium"};
    Metronome calibration;
    // The test pattern is a single 1/1 woodblock click at 120 bpm.
    calibration.setTempo(120.0f);
    Subdivision click;
    click.sampleName = sounds;
    click.numerator = 1;
    click.denominator = 1;
    calibration.subdivisions.push_back(click);
    manager.currentMetronome = calibration;
    manager.loadSound(click, sounds, false);

    // The scheduled steps keep the bridge and the dispatch alive until they ran.
    DispatchQueue::main().asyncAfter(calibrationStartDelay, [bridge, dispatchAtStart, saved] {
        bridge->start(MetronomeInputType::audio, false, 0, 0);
        DispatchQueue::main().asyncAfter(calibrationRecordingLength, [bridge, dispatchAtStart, saved] {
            bridge->stop();
            dispatchAtStart(TactivoActions::route(RouteTypes::endCalibration()));
            MetronomeEventStorage& events = bridge->subdivisionManager().eventStorage();
            // The peak factor here is six times the setting with no 1 added, unlike in stop. The
            // result is read before the events are cleared below.
            const double result = events.determineCalibrationBasedOnPeaks(peakAmplificationFactor() * 6.0f);
            DispatchQueue::main().asyncAfter(
                calibrationResultDelay, [result, dispatchAtStart] { showCalibrationResult(result, dispatchAtStart); });
            events.clearEvents();
            dispatchAtStart(TactivoActions::setMetronome(saved));
        });
    });
}

void MetronomeEngineMiddleware::showCalibrationResult(double result, const DispatchFunction& dispatch)
{
    Console::print("Latency frames:", result);
    // A result beyond a float would be stored as infinity, which the integer
    // readers of the key cannot take: it counts as a failed run.
    const bool usable = result != -1.0 && std::isfinite(result) && std::isfinite(static_cast<float>(result));
    if (!usable) {
        dispatch(TactivoActions::route(RouteTypes::showAlert(
            "Error", "The calibration process did not receive enough data to calibrate.  Make sure that your volume "
                     "is turned up and your microphone can hear the metronome clicks. You can also try adjusting the "
                     "\"Peak factor\" setting and see if you get better results.")));
        return;
    }
    if (auto defaults = sharedDefaults()) {
        // The measured frames as a real; integer readers (the engine's start,
        // the latency stepper) cut the fraction off.
        defaults->set(SettingsKey(SettingsKey::inspectorAudioLatencyCompensation).rawValue(),
                      platform::PropertyList(static_cast<float>(result)));
        defaults->synchronize();
        defaults->set(SettingsKey(SettingsKey::hasCalibratedInspector).rawValue(), platform::PropertyList(true));
        defaults->synchronize();
    }
    // The alert shows the truncated frames: a result of 412.8 reads "412 samples".
    dispatch(TactivoActions::route(RouteTypes::showAlert(
        "Calibration successful", "Your device has been calibrated to " + wholeFrames(result) +
                                      " samples of latency. You can run the calibration again or edit the value "
                                      "manually in Settings.")));
}

} // namespace tactivo::app

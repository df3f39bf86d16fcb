#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/effects/ApplicationEngineBridge.h"
#include "app/store/Middleware.h"
#include "app/store/TactivoActions.h"

namespace tactivo::app {

// Turns actions into calls on the program's engine bridge: start, stop and
// toggle, the master volume, the audio, MIDI and recording exports with their
// progress and share routes, the peak search after a stop and the latency
// calibration. Every action passes on first; the effect follows on the new
// state. The bridge is held weakly: once it is gone, engine calls are skipped.
//
// Main thread. Work that finishes on another thread (the exports' converter)
// comes back to the main queue before it touches the engine or dispatches.
// The plug-in has an engine middleware of its own; this is the program's.
// Made with make_shared: the chain holds it through shared_from_this.
class MetronomeEngineMiddleware : public std::enable_shared_from_this<MetronomeEngineMiddleware> {
public:
    using ExportLocation = std::function<std::optional<std::filesystem::path>()>;

    // Seconds of the calibration run: the wait before the engine starts, the
    // recording, and the wait before the result is shown.
    static constexpr double calibrationStartDelay = 0.5;
    static constexpr double calibrationRecordingLength = 7.8;
    static constexpr double calibrationResultDelay = 1.0;
    // The audio export's share step follows the dismissed progress after this.
    static constexpr double audioExportShareDelay = 2.0;

    // The store's dispatch, for the calibration; set once the store exists.
    DispatchFunction dispatch;
    std::weak_ptr<ApplicationEngineBridge> audioBridge;
    // Refreshes the now-playing information; run after every action but beats
    // and exports that found no location.
    std::function<void()> updateNowPlayingInfo;
    // Where the compressed (audio and recording) and MIDI exports are written;
    // absent when the exports folder cannot be found.
    ExportLocation compressedExportLocation;
    ExportLocation midiExportLocation;

    MetronomeEngineMiddleware();

    std::function<DispatchFunction(DispatchFunction next)> middleware(DispatchFunction dispatch, GetState getState);

    // Plays a one-woodblock metronome for a while with the microphone on and
    // turns the recorded peaks into the input latency; the user's metronome is
    // put back at the end.
    void performCalibration();
    // `result`: latency in frames, -1 when too few peaks were found.
    static void showCalibrationResult(double result, const DispatchFunction& dispatch);

private:
    void handle(const TactivoActions& action, const DispatchFunction& dispatch, const GetState& getState);
    void start(MetronomeInputType inputType);
    void stop();
    void toggle(const GetState& getState);
    bool exportAudio(const TactivoActions::SendMetronomeExportCommand& command, const DispatchFunction& dispatch);
    bool exportMIDI(const TactivoActions::SendMIDIExportCommand& command, const DispatchFunction& dispatch);
    bool exportRecording(const TactivoActions::SendPlaybackExportCommand& command, const DispatchFunction& dispatch);
    // Called on the main queue once an export's outcome is routed.
    static void exportEnded(const std::weak_ptr<MetronomeEngineMiddleware>& self);

    // From an export's start until its outcome is routed. The exports share
    // the engine: another export command meanwhile (a second click on Export,
    // however late it reaches the main thread) starts nothing and says nothing.
    bool exportUnderWay_ = false;
};

} // namespace tactivo::app

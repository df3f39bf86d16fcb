/*
 * Chooses the MIDI backend: an explicit api, else TACTIVO_MIDI, else alsa when the ALSA sequencer
 * device exists and null otherwise.
 */
#include "platform/midi/MIDIBackend.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/midi/CaptureMIDIBackend.h"
#include "platform/midi/RtMidiBackend.h"

namespace tactivo::platform {

std::shared_ptr<MIDIBackend> makeMIDIBackend(const std::string& api)
{
    std::string chosen = api;
    if (chosen.empty()) {
        const char* variable = std::getenv("TACTIVO_MIDI");
        chosen = variable ? variable : "";
    }
    if (chosen.empty())
        chosen = std::filesystem::exists("/dev/snd/seq") ? "alsa" : "null";

    // Only alsa and jack reach RtMidi; other names, or an RtMidi failure, end in the capture
    // backend.
    if (chosen == "alsa" || chosen == "jack") {
        std::string error;
        auto backend =
            RtMidiBackend::open(chosen == "jack" ? RtMidiBackend::Api::jack : RtMidiBackend::Api::alsa, error);
        if (backend)
            return backend;
        std::fprintf(stderr, "MIDI: %s is not available (%s); MIDI goes nowhere\n", chosen.c_str(), error.c_str());
    }
    const char* capture = std::getenv("TACTIVO_MIDI_CAPTURE");
    // An unset TACTIVO_MIDI_CAPTURE gives an empty path, keeping messages in memory only.
    return std::make_shared<CaptureMIDIBackend>(capture ? std::filesystem::path(capture) : std::filesystem::path());
}

} // namespace tactivo::platform

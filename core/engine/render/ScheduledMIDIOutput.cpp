#include "core/engine/render/ScheduledMIDIOutput.h"

#include <cmath>

#include "core/engine/render/EngineProgram.h"
#include "core/engine/render/EngineRenderState.h"
#include "core/engine/render/MIDISynthInterface.h"

namespace tactivo {

std::uint8_t ScheduledMIDIOutput::midiValue(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 127.0)
        return 127;
    return static_cast<std::uint8_t>(value);
}

void ScheduledMIDIOutput::sendMIDIFrames(EngineRenderState& render, std::size_t index, std::uint32_t frameCount,
                                         double sampleTime)
{
    const EngineProgram& program = *render.program();
    const EngineSubdivision& subdivision = program.subdivisions[index];
    ClickTrack* track = render.trackOf(index);
    if (!track || !track->hasMIDIFrames || track->groupCount == 0 || !program.hasMIDIBridge)
        return;
    MIDISynthInterface* synth = subdivision.layer().midiProperties.useInternalSynth && program.internalSynth
                                    ? program.internalSynth
                                    : program.externalSynth;

    const double sampleRate = render.sampleRate;
    const double latency = program.midiOutputLatency;
    const double cycleEnd = sampleTime + static_cast<double>(frameCount);
    const std::uint8_t channel = subdivision.layer().midiProperties.midiChannel;

    std::size_t kept = 0;
    for (std::size_t g = 0; g < track->groupCount; ++g) {
        const ClickTrack::NoteGroup& group = track->groups[g];
        bool stillToEnd = false;
        for (std::uint32_t n = 0; n < group.noteCount; ++n) {
            const auto& note = group.notes[n];
            const double off = group.position + group.length * static_cast<double>(note.lengthInSubdivisions);
            if (sampleTime <= off && off < cycleEnd && synth)
                synth->sendNoteOff(note.noteNumber, channel, 0, (off - sampleTime) / sampleRate + latency);
            if (off >= cycleEnd)
                stillToEnd = true;
        }
        if (stillToEnd)
            track->groups[kept++] = group;
    }
    track->groupCount = kept;

    for (std::size_t g = 0; g < track->groupCount; ++g) {
        ClickTrack::NoteGroup& group = track->groups[g];
        // A position just before a cycle boundary falls in both windows; the
        // flag keeps it to one note-on.
        if (group.noteOnSent || !(sampleTime <= std::ceil(group.position)) || !(std::floor(group.position) < cycleEnd))
            continue;
        group.noteOnSent = true;
        const float gain = subdivision.clickGain(render.random);
        track->calculatedVolume = gain;
        track->hasCalculatedVolume = true;
        if (!synth)
            continue;
        const double delay = (group.position - sampleTime) / sampleRate + latency;
        const std::uint8_t level = midiValue(static_cast<double>(gain * 127.0f));
        for (std::uint32_t n = 0; n < group.noteCount; ++n) {
            const auto& note = group.notes[n];
            std::uint8_t velocity = 0;
            if (subdivision.layer().midiProperties.velocityControlledByVolume) {
                velocity = subdivision.layer().isMuted ? 0 : level;
            } else {
                synth->sendVolume(channel, level, delay);
                velocity = subdivision.layer().isMuted ? 0 : midiValue(static_cast<double>(note.velocity));
            }
            synth->sendNoteOn(note.noteNumber, channel, velocity, delay);
        }
    }
}

} // namespace tactivo

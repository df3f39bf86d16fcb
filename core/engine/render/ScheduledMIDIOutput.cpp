#include "core/engine/render/ScheduledMIDIOutput.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/engine/render/EngineProgram.h"
#include "core/engine/render/EngineRenderState.h"
#include "core/engine/render/MIDISynthInterface.h"

namespace tactivo {

namespace {

// A frame's messages: the notes that sounded from an earlier frame end, then
// the groups starting in it start, then the notes that started in it end. A
// note ending where the next one of its pitch starts stops before that one
// starts; a note shorter than a frame still starts before it stops.
enum MessageOrder : std::uint8_t { endsEarlierNote, startsGroup, endsNoteOfItsStartFrame };

bool sentBefore(const EngineRenderState::MIDIMessage& a, const EngineRenderState::MIDIMessage& b)
{
    if (a.frame != b.frame)
        return a.frame < b.frame;
    if (a.order != b.order)
        return a.order < b.order;
    if (a.group != b.group)
        return a.group < b.group;
    return a.note < b.note;
}

// A note of a negative length (only a hand-made record holds one) ends where
// it starts, so every note that starts also ends.
double endOf(const ClickTrack::NoteGroup& group, const ClickTrack::Note& note)
{
    return std::max(group.position, group.position + group.length * static_cast<double>(note.lengthInSubdivisions));
}

} // namespace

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

    // Gathered first and sent in time order: the synthesizers play a cycle's
    // messages of one frame (or block) in the order they arrive.
    auto& messages = render.midiMessages;
    std::size_t count = 0;
    for (std::size_t g = 0; g < track->groupCount; ++g) {
        const ClickTrack::NoteGroup& group = track->groups[g];
        if (group.noteCount == 0)
            continue;
        const double startFrame = std::floor(group.position);
        // A position just before a cycle boundary falls in both windows; the
        // flag keeps it to one note-on.
        if (!group.noteOnSent && sampleTime <= std::ceil(group.position) && startFrame < cycleEnd)
            messages[count++] = {startFrame, static_cast<std::uint32_t>(g), 0, startsGroup};
        for (std::uint32_t n = 0; n < group.noteCount; ++n) {
            const double off = endOf(group, group.notes[n]);
            if (sampleTime <= off && off < cycleEnd) {
                const double frame = std::floor(off);
                messages[count++] = {frame, static_cast<std::uint32_t>(g), static_cast<std::uint8_t>(n),
                                     frame == startFrame ? endsNoteOfItsStartFrame : endsEarlierNote};
            }
        }
    }
    std::sort(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(count), sentBefore);

    for (std::size_t m = 0; m < count; ++m) {
        const EngineRenderState::MIDIMessage& message = messages[m];
        ClickTrack::NoteGroup& group = track->groups[message.group];
        if (message.order != startsGroup) {
            if (synth) {
                const double off = endOf(group, group.notes[message.note]);
                synth->sendNoteOff(group.notes[message.note].noteNumber, channel, 0,
                                   (off - sampleTime) / sampleRate + latency);
            }
            continue;
        }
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

    // A group is over when its last note has ended.
    std::size_t kept = 0;
    for (std::size_t g = 0; g < track->groupCount; ++g) {
        const ClickTrack::NoteGroup& group = track->groups[g];
        bool stillToEnd = false;
        for (std::uint32_t n = 0; n < group.noteCount && !stillToEnd; ++n)
            stillToEnd = endOf(group, group.notes[n]) >= cycleEnd;
        if (stillToEnd)
            track->groups[kept++] = group;
    }
    track->groupCount = kept;
}

} // namespace tactivo

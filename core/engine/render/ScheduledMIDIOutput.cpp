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

// Whether a group starting later in the message's frame has a note of the
// pitch of the message's note and starts before that note ends: the note is
// then ended by that group's note-on, just before it.
bool endedByALaterStart(const EngineRenderState& render, const ClickTrack& track, std::size_t message,
                        std::size_t count)
{
    const auto& messages = render.midiMessages;
    const ClickTrack::NoteGroup& ending = track.groups[messages[message].group];
    const ClickTrack::Note& note = ending.notes[messages[message].note];
    const double end = endOf(ending, note);
    for (std::size_t m = message + 1; m < count && messages[m].frame == messages[message].frame; ++m) {
        if (messages[m].order != startsGroup)
            continue;
        const ClickTrack::NoteGroup& starting = track.groups[messages[m].group];
        if (!(starting.position < end))
            continue;
        for (std::uint32_t n = 0; n < starting.noteCount; ++n) {
            if (starting.notes[n].noteNumber == note.noteNumber)
                return true;
        }
    }
    return false;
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

    // A synthesizer takes a note-off for whichever note of its key sounds: a
    // note still sounding when the next of its pitch starts (a dotted value's
    // click worked out a rounding error early, a swung note running into the
    // next click, a note longer than its step) ends just before that note-on,
    // and its own later note-off is not sent, or it would cut the new note.
    auto endSounding = [&](std::uint8_t pitch, double position) {
        for (std::size_t g = 0; g < track->groupCount; ++g) {
            ClickTrack::NoteGroup& group = track->groups[g];
            for (std::uint32_t n = 0; n < group.noteCount; ++n) {
                ClickTrack::Note& note = group.notes[n];
                if (!note.sounding || note.noteNumber != pitch)
                    continue;
                note.sounding = false;
                if (synth)
                    synth->sendNoteOff(pitch, channel, 0,
                                       (std::min(endOf(group, note), position) - sampleTime) / sampleRate + latency);
            }
        }
    };

    for (std::size_t m = 0; m < count; ++m) {
        const EngineRenderState::MIDIMessage& message = messages[m];
        ClickTrack::NoteGroup& group = track->groups[message.group];
        if (message.order != startsGroup) {
            ClickTrack::Note& note = group.notes[message.note];
            if (group.noteOnSent && !note.sounding)
                continue; // ended already by the next note of its pitch
            if (note.sounding && endedByALaterStart(render, *track, m, count))
                continue;
            note.sounding = false;
            if (synth)
                synth->sendNoteOff(note.noteNumber, channel, 0,
                                   (endOf(group, note) - sampleTime) / sampleRate + latency);
            continue;
        }
        group.noteOnSent = true;
        const float gain = subdivision.clickGain(render.random);
        track->calculatedVolume = gain;
        track->hasCalculatedVolume = true;
        const double delay = (group.position - sampleTime) / sampleRate + latency;
        const std::uint8_t level = midiValue(static_cast<double>(gain * 127.0f));
        for (std::uint32_t n = 0; n < group.noteCount; ++n) {
            auto& note = group.notes[n];
            endSounding(note.noteNumber, group.position);
            note.sounding = true;
            if (!synth)
                continue;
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

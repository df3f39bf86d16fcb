#include "core/midi/MIDIExporter.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "core/engine/SubdivisionManager.h"
#include "core/engine/render/ClickScheduler.h"
#include "core/midi/QVMidiWriter.h"
#include "core/storage/StorageFiles.h"
#include "platform/foundation/Console.h"

namespace tactivo {

namespace {

constexpr std::uint32_t cycleFrames = 512;
constexpr float ticksPerQuarter = 1024.0f;

std::int32_t toInt32(double value)
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<std::int32_t>(std::clamp(std::trunc(value),
                                                static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                                static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

std::int32_t clampToInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

struct FileMeter {
    std::int32_t numerator;
    std::int32_t denominator;
};

// The bar as a file's time signature: the segments summed over their common
// denominator, unreduced (2/8 + 2/8 + 3/8 is 7/8, 6/8 stays 6/8). The file
// holds a power-of-two denominator and a one-byte numerator; a bar that cannot
// be written so is given in whole quarter notes.
FileMeter barMeter(const Metronome& metronome)
{
    const std::vector<std::int64_t>& numerators = metronome.timeSignatureNumerators();
    const std::vector<std::int64_t>& denominators = metronome.timeSignatureDenominators();
    const FileMeter quarters{toInt32(metronome.timeSignatureResolvedWithDenominators()), 4};
    constexpr std::int64_t largestDenominator = std::int64_t{1} << 30;
    if (numerators.empty() || numerators.size() != denominators.size())
        return quarters;
    std::int64_t common = 1;
    for (std::int64_t denominator : denominators) {
        if (denominator <= 0 || denominator > largestDenominator ||
            !std::has_single_bit(static_cast<std::uint64_t>(denominator)))
            return quarters;
        common = std::max(common, denominator);
    }
    std::int64_t total = 0;
    for (std::size_t i = 0; i < numerators.size(); ++i) {
        if (numerators[i] < 0 || numerators[i] > largestDenominator)
            return quarters;
        total += numerators[i] * (common / denominators[i]);
        if (total > largestDenominator * largestDenominator)
            return quarters;
    }
    while (total > 255 && total % 2 == 0 && common > 1) {
        total /= 2;
        common /= 2;
    }
    if (total <= 0 || total > 255)
        return quarters;
    return {static_cast<std::int32_t>(total), static_cast<std::int32_t>(common)};
}

// Quarter notes in one beat of the tempo: the scheduler counts the tempo in
// notes of the first segment's denominator (an eighth of 7/8 at 140).
double quartersPerBeat(const Metronome& metronome)
{
    const std::vector<std::int64_t>& denominators = metronome.timeSignatureDenominators();
    if (denominators.empty() || denominators.front() <= 0)
        return 1.0;
    return 4.0 / static_cast<double>(denominators.front());
}

// From `sample` on, the clicks of one tempo: `tick` is where that sample
// falls in the file.
struct TempoSpan {
    double sample;
    double tick;
    float bpm;
    float ticksPerSample;
};

float ticksPerSampleAt(float bpm, float ticksPerBeat, double sampleRate)
{
    return bpm / 60.0f * ticksPerBeat / static_cast<float>(sampleRate);
}

// The span holding a click; clicks before the first bar belong to it.
const TempoSpan& spanOf(const std::vector<TempoSpan>& spans, double position)
{
    const auto after = std::upper_bound(spans.begin(), spans.end(), position,
                                        [](double value, const TempoSpan& span) { return value < span.sample; });
    return after == spans.begin() ? spans.front() : *(after - 1);
}

// The metronome's bar in ticks; 0 for a bar the scheduler cannot walk.
double barTicksOf(const Metronome& metronome, float ticksPerBeat)
{
    const std::vector<std::int64_t>& numerators = metronome.timeSignatureNumerators();
    const std::vector<std::int64_t>& denominators = metronome.timeSignatureDenominators();
    if (numerators.empty() || numerators.size() != denominators.size())
        return 0.0;
    double barTicks = 0.0;
    for (std::size_t i = 0; i < numerators.size(); ++i) {
        if (numerators[i] < 1 || denominators[i] < 1)
            return 0.0;
        barTicks += static_cast<double>(numerators[i]) * static_cast<double>(ticksPerBeat) *
                    static_cast<double>(denominators.front()) / static_cast<double>(denominators[i]);
    }
    return barTicks;
}

// One span per tempo of the run up to its last click: a tempo alteration
// changes the tempo where a bar starts. The bar's first sample is summed beat
// by beat as the scheduler sums it, so a downbeat click falls exactly on its
// bar's tick.
std::vector<TempoSpan> tempoSpans(const Metronome& metronome, const std::vector<float>& barTempi, double lastClick,
                                  float bpm, float ticksPerBeat, double sampleRate)
{
    std::vector<TempoSpan> spans{{0.0, 0.0, bpm, ticksPerSampleAt(bpm, ticksPerBeat, sampleRate)}};
    const std::vector<std::int64_t>& numerators = metronome.timeSignatureNumerators();
    const std::vector<std::int64_t>& denominators = metronome.timeSignatureDenominators();
    const double barTicks = barTicksOf(metronome, ticksPerBeat);
    if (!(barTicks > 0.0))
        return spans;
    double sample = 0.0;
    for (std::size_t bar = 1; bar < barTempi.size(); ++bar) {
        const double beatLength = ClickScheduler::beatLength(barTempi[bar - 1], sampleRate);
        for (std::size_t i = 0; i < numerators.size(); ++i) {
            const float ratio = static_cast<float>(denominators[i]) / static_cast<float>(denominators.front());
            const double length = beatLength / static_cast<double>(ratio);
            for (std::int64_t beat = 0; beat < numerators[i]; ++beat)
                sample += length;
        }
        if (sample > lastClick)
            break;
        if (barTempi[bar] != barTempi[bar - 1]) {
            spans.push_back({sample, barTicks * static_cast<double>(bar), barTempi[bar],
                             ticksPerSampleAt(barTempi[bar], ticksPerBeat, sampleRate)});
        }
    }
    return spans;
}

// Sample positions of one subdivision's clicks: its audio clicks and, for a
// MIDI subdivision, its note groups (their clicks live only there).
using Positions = std::vector<std::vector<double>>;

void collect(SubdivisionManager& manager, Positions& positions)
{
    EngineRenderState& render = manager.engine().renderState();
    const EngineProgram* program = render.program();
    if (!program)
        return;
    for (std::size_t i = 0; i < program->subdivisions.size() && i < positions.size(); ++i) {
        ClickTrack* track = render.trackOf(i);
        if (!track)
            continue;
        // Taken out as they come, as the mixer would: the tables hold one
        // stretch of clicks, not a whole export.
        for (std::size_t c = 0; c < track->clickCount; ++c)
            positions[i].push_back(track->clicks[c].position);
        for (std::size_t g = 0; g < track->groupCount; ++g)
            positions[i].push_back(track->groups[g].position);
        track->clickCount = 0;
        track->groupCount = 0;
    }
}

} // namespace

std::optional<std::vector<std::uint8_t>> MIDIExporter::exportWithManager(SubdivisionManager& manager,
                                                                         std::int64_t runTimeInMeasures,
                                                                         bool useChannel10, std::int32_t startingNote,
                                                                         std::int32_t noteIncrement)
{
    const Metronome metronome = manager.currentMetronome.get();
    const float bpm = metronome.bpm();
    const double sampleRate = manager.engine().sampleRate();
    Positions positions(metronome.subdivisions.size());

    const double beatQuarters = quartersPerBeat(metronome);
    // A metronome that never reaches the measure (no tempo, no bar) must not
    // keep the export running: stop at four times the expected length.
    const double barBeats =
        std::max(1.0, static_cast<double>(metronome.timeSignatureResolvedWithDenominators()) / beatQuarters);
    const double expectedSeconds = bpm > 0.0f && std::isfinite(bpm)
                                       ? static_cast<double>(std::max<std::int64_t>(runTimeInMeasures, 1)) * barBeats *
                                             60.0 / static_cast<double>(bpm)
                                       : 1.0;
    const double sampleLimit = std::min(expectedSeconds * 4.0 + 10.0, 24.0 * 3600.0) * sampleRate;

    // The tempo of each bar begun, count-off bars included, as the scheduler
    // decided it: a step of a tempo alteration waits in the state until the
    // next call commits it.
    std::vector<float> barTempi;
    auto noteTempo = [&manager, &barTempi] {
        const EngineRenderState& render = manager.engine().renderState();
        const MetronomeState& state = render.state;
        const float tempo =
            state.tempoVariationToCommitOnNextLoop != 0.0f ? state.tempoVariationToCommitOnNextLoop : render.bpm;
        const std::int64_t begun = state.countoffBarsPlayed + state.curMeasure + 1;
        while (static_cast<std::int64_t>(barTempi.size()) < begun)
            barTempi.push_back(tempo);
    };

    double t = 0.0;
    do {
        manager.scheduleClicks(cycleFrames, t);
        collect(manager, positions);
        noteTempo();
        t += cycleFrames;
    } while (manager.metronomeState().curMeasure < runTimeInMeasures && t < sampleLimit);

    QVMidiSequence sequence;
    QVMidiTrack tempoTrack;
    const FileMeter meter = barMeter(metronome);
    tempoTrack.addTimeSignature(meter.numerator, meter.denominator);
    // One beat of the tempo is its note's share of quarter notes, so the bars
    // of the file are the metronome's bars.
    const float ticksPerBeat = ticksPerQuarter * static_cast<float>(beatQuarters);
    double lastClick = -std::numeric_limits<double>::infinity();
    for (const std::vector<double>& clicks : positions) {
        for (double position : clicks)
            lastClick = std::max(lastClick, position);
    }
    const std::vector<TempoSpan> spans = tempoSpans(metronome, barTempi, lastClick, bpm, ticksPerBeat, sampleRate);
    // Where the exported bars end in the file; a run cut short by the sample
    // limit keeps what it placed.
    const MetronomeState state = manager.metronomeState();
    const double endTick =
        state.curMeasure >= std::max<std::int64_t>(runTimeInMeasures, 1)
            ? barTicksOf(metronome, ticksPerBeat) * static_cast<double>(state.countoffBarsPlayed + state.curMeasure)
            : std::numeric_limits<double>::infinity();
    // The tempo the clicks were placed at, fraction included: a tempo cut to
    // whole beats per minute would let a sequencer drift from the notes.
    tempoTrack.addTempoChange(0, static_cast<double>(bpm), beatQuarters);
    std::int64_t tempoTick = 0;
    for (std::size_t s = 1; s < spans.size(); ++s) {
        const auto tick = static_cast<std::int64_t>(std::llround(spans[s].tick));
        tempoTrack.addTempoChange(clampToInt32(tick - tempoTick), static_cast<double>(spans[s].bpm), beatQuarters);
        tempoTick = tick;
    }
    sequence.tracks.push_back(std::move(tempoTrack));

    std::mt19937 random{std::random_device{}()};

    for (std::size_t i = 0; i < metronome.subdivisions.size(); ++i) {
        const Subdivision& subdivision = metronome.subdivisions[i];
        QVMidiTrack track;
        track.channel = useChannel10 ? 9 : static_cast<std::int32_t>(i);
        std::vector<double>& clicks = positions[i];
        std::sort(clicks.begin(), clicks.end());
        // A click a beat ends on can be placed again by the next beat, a
        // rounding error away (a dotted value's click on a beat line): clicks
        // of one layer less than a sample apart sound as one, and are one note.
        clicks.erase(
            std::unique(clicks.begin(), clicks.end(), [](double kept, double next) { return next - kept < 1.0; }),
            clicks.end());
        std::vector<std::int64_t> clickTicks;
        for (double position : clicks) {
            const TempoSpan& span = spanOf(spans, position);
            const double ticks = std::ceil(
                span.tick + static_cast<double>(span.ticksPerSample * static_cast<float>(position - span.sample)));
            // The bar after the last is not exported, its first click
            // included when the last beat placed it a rounding error early.
            if (ticks >= endTick)
                break;
            clickTicks.push_back(static_cast<std::int64_t>(std::clamp(ticks, 0.0, 4.0e15)));
        }
        clicks.resize(clickTicks.size());

        const std::int64_t note = static_cast<std::int64_t>(startingNote) +
                                  static_cast<std::int64_t>(noteIncrement) * static_cast<std::int64_t>(i);
        if (!clicks.empty() && (note < 0 || note > 127)) {
            platform::Console::printLine("Note " + platform::formatNumber(note) +
                                         " is outside 0-127; no notes exported for subdivision " +
                                         platform::formatNumber(static_cast<std::int64_t>(i)));
            clicks.clear();
        }
        if (!clicks.empty()) {
            const float interval = subdivision.numerator == 0 ? 1.0f
                                                              : static_cast<float>(subdivision.denominator) /
                                                                    static_cast<float>(subdivision.numerator);
            const float full = interval * ticksPerBeat;
            const float half = full * 0.5f;

            // Absolute ticks, each delta from the previous event's: truncated
            // lengths never add up to drift against the click positions.
            std::int64_t last = 0;
            for (std::size_t k = 0; k < clicks.size(); ++k) {
                const TempoSpan& span = spanOf(spans, clicks[k]);
                const std::int64_t onTick = std::max(last, clickTicks[k]);
                track.addTimeCode(clampToInt32(onTick - last));

                float level = subdivision.volumeLevel;
                if (subdivision.isMuted) {
                    level = 0.0f;
                } else if (subdivision.volumeVariation) {
                    const auto r = static_cast<std::int64_t>(random() % 100);
                    if (r < subdivision.volumeVariationChance)
                        level = subdivision.minVolumeLevel +
                                (subdivision.volumeLevel - subdivision.minVolumeLevel) * static_cast<float>(r) / 100.0f;
                }
                track.addNoteOn(static_cast<std::int32_t>(note), toInt32(static_cast<double>(level * 127.0f)));

                // One click interval in samples at the click's tempo, less one:
                // an evenly spaced next click is not "early" by a rounding error.
                const double intervalSamples =
                    static_cast<double>(interval) * 60.0 / static_cast<double>(span.bpm) * sampleRate;
                const double shortNoteThreshold = intervalSamples - 1.0;
                const bool isLast = k + 1 == clicks.size();
                const float length = !isLast && clicks[k + 1] < clicks[k] + shortNoteThreshold ? half : full;
                std::int64_t lengthTicks = std::max<std::int64_t>(toInt32(static_cast<double>(length)), 0);
                // A next click sooner than half an interval (a layer starting
                // again at the bar line, a beat of a shorter segment) ends
                // the note, so that its own note-on stays on its click.
                if (!isLast && clicks[k + 1] < clicks[k] + intervalSamples * 0.5 - 1.0)
                    lengthTicks = std::max<std::int64_t>(clickTicks[k + 1] - onTick, 0);
                track.addTimeCode(clampToInt32(lengthTicks));
                track.addNoteOff(static_cast<std::int32_t>(note));
                last = onTick + lengthTicks;
            }
        }
        sequence.tracks.push_back(std::move(track));
    }

    QVMidiWriter writer;
    return writer.sequenceToData(sequence);
}

MIDIExportResult MIDIExporter::exportMIDI(SubdivisionManager& manager, const std::filesystem::path& toUrl,
                                          std::int64_t runTimeInMeasures, std::int64_t midiChannel,
                                          std::int64_t startNote, std::int64_t noteInterval,
                                          const std::function<void()>& callback)
{
    manager.setIsExporting(true);
    manager.setupMetronome();
    manager.setIsPlaying(true);
    auto data = exportWithManager(manager, runTimeInMeasures, midiChannel == 10, clampToInt32(startNote),
                                  clampToInt32(noteInterval));
    MIDIExportResult result;
    if (!data) {
        result.error = "the MIDI file could not be made";
    } else {
        // Whatever came to stand at the name since it was chosen is the
        // user's: never replaced, and a failed write leaves nothing there.
        switch (StorageFiles::writeAtomically(
            toUrl, std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), false, result.error)) {
        case StorageFiles::WriteResult::written:
            result.written = true;
            break;
        case StorageFiles::WriteResult::existed:
            result.error = std::generic_category().message(EEXIST);
            break;
        case StorageFiles::WriteResult::failed:
            break;
        }
    }
    if (!result.written)
        platform::Console::printLine("Error writing the MIDI export: " + result.error);
    manager.setIsPlaying(false);
    manager.setIsExporting(false);
    if (callback)
        callback();
    return result;
}

} // namespace tactivo

/*
 * Checks the Standard MIDI Files MIDIExporter writes by reading their bytes back with two small
 * parsers. One lists each track's channel events at absolute ticks; the other reads what a
 * sequencer would: the division, tempo map, meter and note-on ticks, with tempo-aware
 * tick-to-seconds conversion. Exports are run on a SubdivisionManager in manual drain mode, set
 * exporting and playing before exportWithManager. The checks cover the exact header and tempo
 * track, how a multi-group bar becomes one time signature, golden files, agreement with the clicks
 * the engine renders, and channels, notes, velocities and note lengths. The last cases cover
 * writing to disk through exportMIDI, including failures to write.
 */
#include "core/midi/MIDIExporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sys/resource.h>

#include "core/engine/SubdivisionManager.h"
#include "core/engine/render/ClickEngine.h"
#include "core/engine/render/EngineRenderState.h"
#include "platform/foundation/ConsoleCapture.h"
#include "tests/support/TemporaryFolder.h"

namespace tactivo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One channel event: its absolute tick, status byte and two data bytes.
struct Event {
    std::int64_t tick;
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
};

// The channel events of each track chunk, at absolute ticks.
std::vector<std::vector<Event>> readTracks(const Bytes& file)
{
    std::vector<std::vector<Event>> tracks;
    // Skips the 14-byte header: "MThd", a four-byte length of 6, and six bytes of format, track
    // count and division.
    std::size_t at = 14;
    while (at + 8 <= file.size()) {
        EXPECT_EQ(std::string(file.begin() + at, file.begin() + at + 4), "MTrk");
        // Chunk lengths are four bytes, most significant first.
        const std::size_t length = (std::size_t{file[at + 4]} << 24) | (std::size_t{file[at + 5]} << 16) |
                                   (std::size_t{file[at + 6]} << 8) | file[at + 7];
        std::size_t p = at + 8;
        const std::size_t end = p + length;
        std::vector<Event> events;
        std::int64_t tick = 0;
        while (p < end) {
            std::int64_t delta = 0;
            std::uint8_t byte;
            // Deltas are variable-length: seven bits a byte, with the high bit set on every byte
            // but the last. For example 0x88 0x00 is 8 << 7 = 1024 ticks.
            do {
                byte = file[p++];
                delta = (delta << 7) | (byte & 0x7F);
            } while (byte & 0x80);
            tick += delta;
            const std::uint8_t status = file[p++];
            // A meta event is skipped by its type and one-byte length.
            if (status == 0xFF) {
                const std::uint8_t size = file[p + 1];
                p += 2 + size;
                continue;
            }
            EXPECT_LT(status & 0xF0, 0xC0);
            events.push_back({tick, status, file[p], file[p + 1]});
            EXPECT_LT(file[p], 0x80);
            EXPECT_LT(file[p + 1], 0x80);
            p += 2;
        }
        tracks.push_back(events);
        at = end;
    }
    return tracks;
}

// What a sequencer reads from a file: its meter, its tempo map and each
// track's note-ons, which it places in time through that map.
struct ReadFile {
    std::int64_t division = 0;
    std::vector<std::pair<std::int64_t, std::uint32_t>> tempi; // tick, microseconds a quarter note
    std::vector<std::pair<std::uint8_t, std::uint8_t>> meters; // numerator, power of two of the denominator
    std::vector<std::vector<std::int64_t>> noteOns;            // per track, in ticks

    // Walks the tempo events in tick order, adding each stretch's quarter notes times the tempo in
    // force over it, then the rest up to tick. For example, division 1024 at 500000 µs gives tick
    // 2048 = 2 quarters = 1.0 s.
    double seconds(std::int64_t tick) const
    {
        double total = 0.0;
        std::int64_t from = 0;
        // 500000 µs a quarter (120 bpm) is the Standard MIDI File default when no tempo event has
        // come yet.
        double microseconds = 500000.0; // before the first tempo event
        for (const auto& [at, value] : tempi) {
            if (at > tick)
                break;
            total += static_cast<double>(at - from) / static_cast<double>(division) * microseconds / 1e6;
            from = at;
            microseconds = value;
        }
        return total + static_cast<double>(tick - from) / static_cast<double>(division) * microseconds / 1e6;
    }
};

// Uses at() for every read, so a malformed length throws instead of reading past the end.
ReadFile readFile(const Bytes& file)
{
    ReadFile read;
    // The division, in ticks a quarter note, is header bytes 12 and 13.
    read.division = (std::int64_t{file.at(12)} << 8) | file.at(13);
    std::size_t at = 14;
    while (at + 8 <= file.size()) {
        const std::size_t length = (std::size_t{file[at + 4]} << 24) | (std::size_t{file[at + 5]} << 16) |
                                   (std::size_t{file[at + 6]} << 8) | file[at + 7];
        std::size_t p = at + 8;
        const std::size_t end = p + length;
        std::vector<std::int64_t> noteOns;
        std::int64_t tick = 0;
        while (p < end) {
            std::int64_t delta = 0;
            std::uint8_t byte;
            do {
                byte = file.at(p++);
                delta = (delta << 7) | (byte & 0x7F);
            } while (byte & 0x80);
            tick += delta;
            const std::uint8_t status = file.at(p++);
            if (status == 0xFF) {
                const std::uint8_t type = file.at(p);
                const std::uint8_t size = file.at(p + 1);
                // Set tempo (0x51) holds three bytes of microseconds a quarter note.
                if (type == 0x51)
                    read.tempi.emplace_back(tick, (std::uint32_t{file.at(p + 2)} << 16) |
                                                      (std::uint32_t{file.at(p + 3)} << 8) | file.at(p + 4));
                // Time signature (0x58) begins with the numerator and the power of two of the
                // denominator.
                if (type == 0x58)
                    read.meters.emplace_back(file.at(p + 2), file.at(p + 3));
                p += 2 + size;
                continue;
            }
            // Any note-on counts, on any channel; note-offs and controllers are left out.
            if ((status & 0xF0) == 0x90)
                noteOns.push_back(tick);
            p += 2;
        }
        read.noteOns.push_back(noteOns);
        at = end;
    }
    // Tempo events gathered from several tracks are put in tick order. The stable sort keeps equal
    // ticks in file order, which seconds() relies on.
    std::stable_sort(read.tempi.begin(), read.tempi.end(),
                     [](const auto& lhs, const auto& rhs) { return lhs.first < rhs.first; });
    return read;
}

Subdivision layer(std::int64_t numerator, std::int64_t denominator)
{
    Subdivision subdivision;
    subdivision.numerator = numerator;
    subdivision.denominator = denominator;
    return subdivision;
}

struct ExportFixture : ::testing::Test {
    platform::ConsoleCapture console;

    // Prepares the manager as an export needs it: exporting on, the metronome set up, then
    // playing. Base note and increment set each track's note, and channel10 sets the channel. A
    // failed export records a test failure and returns no bytes.
    Bytes run(double sampleRate, float bpm, std::vector<Subdivision> layers, std::int64_t measures,
              bool channel10 = false, std::int32_t note = 60, std::int32_t increment = 12,
              std::vector<std::int64_t> numerators = {4}, std::vector<std::int64_t> denominators = {4})
    {
        SubdivisionManager manager(SubdivisionManager::EventDrainMode::manual, sampleRate);
        Metronome metronome = Metronome::defaultMetronome();
        metronome.setTempo(bpm);
        metronome.setTimeSignatureNumerators(std::move(numerators));
        metronome.setTimeSignatureDenominators(std::move(denominators));
        metronome.subdivisions = std::move(layers);
        manager.currentMetronome = metronome;
        manager.setIsExporting(true);
        manager.setupMetronome();
        manager.setIsPlaying(true);
        auto data = MIDIExporter::exportWithManager(manager, measures, channel10, note, increment);
        EXPECT_TRUE(data.has_value());
        return data.value_or(Bytes{});
    }
};

TEST_F(ExportFixture, OneClickPerBeatIsAWholeFileOfQuarterNotes)
{
    // 120 bpm at 32768 Hz: 1/16 tick a sample, exactly; a beat is 16384 samples.
    const Bytes file = run(32768.0, 120.0f, {layer(1, 1)}, 1);
    // Format 1, two tracks, division 0x0400 = 1024 ticks a quarter.
    Bytes expected{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x04, 0x00};
    // 19 bytes: the time signature (8), tempo (7) and end of track (4).
    expected.insert(expected.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 19});
    // 4/4 as numerator 4 and power 2, then 24 MIDI clocks a click and eight 32nd notes a quarter.
    expected.insert(expected.end(), {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
    // 0x07A120 = 500000 µs a quarter, 120 bpm.
    expected.insert(expected.end(), {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
    expected.insert(expected.end(), {0x00, 0xFF, 0x2F, 0x00});
    const auto tracks = readTracks(file);
    ASSERT_EQ(tracks.size(), 2u);
    ASSERT_GE(tracks[1].size(), 8u);
    Bytes notes;
    // The note count comes from the reader, so this checks each note's bytes rather than how many
    // notes there are. The length byte below assumes the track fits in one byte.
    for (std::size_t k = 0; k < tracks[1].size() / 2; ++k) {
        // delta 0 (first) or 0 after the previous full-length note-off, note 60, velocity 127
        notes.insert(notes.end(), {0x00, 0x90, 60, 127, 0x88, 0x00, 0x80, 60, 0x64});
    }
    expected.insert(expected.end(), {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(notes.size() + 4)});
    expected.insert(expected.end(), notes.begin(), notes.end());
    expected.insert(expected.end(), {0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ(file, expected);
}

TEST_F(ExportFixture, TheTimeSignatureIsTheMeterOfTheWholeBar)
{
    struct Case {
        std::vector<std::int64_t> numerators;
        std::vector<std::int64_t> denominators;
        std::uint8_t numerator;
        std::uint8_t power;
    };
    // The groups are summed over their largest denominator: 2+2+3/8 is 7/8 (power 3); 3/4 + 3/8 is
    // 6/8 + 3/8 = 9/8; and 1/4 + 1/64 is 16/64 + 1/64 = 17/64 (power 6).
    const Case cases[] = {
        {{4}, {4}, 4, 2},
        {{2, 2, 3}, {8, 8, 8}, 7, 3},
        {{6}, {8}, 6, 3},
        {{3, 3}, {4, 8}, 9, 3},
        {{3}, {2}, 3, 1},
        {{5}, {16}, 5, 4},
        {{1, 1}, {4, 64}, 17, 6},
        // One byte holds the numerator: halved while it can be.
        {{200, 200}, {4, 4}, 200, 1},
        // No power of two to write it over: whole quarter notes.
        {{4}, {3}, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.numerators) + " over " + ::testing::PrintToString(c.denominators));
        const Bytes file = run(32768.0, 120.0f, {layer(1, 1)}, 1, false, 60, 12, c.numerators, c.denominators);
        ASSERT_GE(file.size(), 30u);
        // Byte 22 is the first event of the tempo track: 14 header bytes plus 8 for the track
        // chunk's header.
        EXPECT_EQ(Bytes(file.begin() + 22, file.begin() + 30),
                  (Bytes{0x00, 0xFF, 0x58, 0x04, c.numerator, c.power, 0x18, 0x08}));
    }
}

// Files of quarter-note meters as they were written before the eighth-note
// meters were mended: the mend must leave every byte of them.
struct GoldenCase {
    const char* file;
    double sampleRate;
    float bpm;
    std::vector<Subdivision> layers;
    std::vector<std::int64_t> numerators;
    std::vector<std::int64_t> denominators;
    std::int64_t measures;
    // Microseconds a quarter note the tempo event holds now, where the file
    // was written with the tempo cut to whole beats per minute.
    std::uint32_t fractionalTempo = 0;
};

std::vector<GoldenCase> goldenCases()
{
    // standard.subdivisions[0] serves below as the downbeat layer.
    const Metronome standard = Metronome::defaultMetronome();
    Subdivision swung = layer(2, 1);
    swung.swings = true;
    swung.swingPercentage = 0.66f;
    swung.sequenceLengthInSubdivisions = 8;
    Subdivision late = layer(4, 1);
    late.offsetIncrement = 1;
    late.offsetNumerator = 8;
    late.offsetDenominator = 1;
    late.volumeLevel = 0.7f;
    return {
        {"quarters-4-4.mid", 48000.0, 120.0f, standard.subdivisions, {4}, {4}, 4},
        {"quarters-3-4.mid", 44100.0, 97.0f, {standard.subdivisions[0], layer(3, 1), swung}, {3}, {4}, 3},
        {"quarters-3-4-and-3-8.mid", 48000.0, 133.0f, {standard.subdivisions[0], layer(1, 1), late}, {3, 3}, {4, 8}, 2},
        // Its notes were on the 101.5 grid already; the tempo said 101 (594059).
        {"quarters-5-4-fractional-tempo.mid", 48000.0, 101.5f, standard.subdivisions, {5}, {4}, 2, 591133},
    };
}

TEST_F(ExportFixture, QuarterNoteMetersKeepEveryByte)
{
    for (const GoldenCase& c : goldenCases()) {
        SCOPED_TRACE(c.file);
        const Bytes file = run(c.sampleRate, c.bpm, c.layers, c.measures, false, 60, 12, c.numerators, c.denominators);
        std::ifstream in(std::filesystem::path(TACTIVO_FIXTURES_DIR) / "midi" / c.file, std::ios::binary);
        ASSERT_TRUE(in.good());
        Bytes golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (c.fractionalTempo != 0) {
            // Only the first set-tempo event is patched; these files carry one.
            const Bytes setTempo{0xFF, 0x51, 0x03};
            const auto event = std::search(golden.begin(), golden.end(), setTempo.begin(), setTempo.end());
            ASSERT_TRUE(event != golden.end() && golden.end() - event >= 6);
            // The three bytes after 0xFF 0x51 0x03 are the tempo, most significant first.
            event[3] = static_cast<std::uint8_t>(c.fractionalTempo >> 16);
            event[4] = static_cast<std::uint8_t>(c.fractionalTempo >> 8);
            event[5] = static_cast<std::uint8_t>(c.fractionalTempo);
        }
        EXPECT_EQ(file, golden);
    }
}

Subdivision preset(const char* name, std::int64_t numerator, std::int64_t denominator)
{
    // Marks the layer as a named preset, as a preset file's layers are.
    Subdivision subdivision = layer(numerator, denominator);
    subdivision.isFromPreset = true;
    subdivision.presetName = name;
    return subdivision;
}

// What the Add Subdivision screen adds: each of its common note values
// (quarter, eighth, sixteenth, the two triplets, half, whole and the three
// dotted values), every beat, and saved presets of the kinds a preset file
// holds (a step sequence with rests, swing, an offset, a sequence cut at each
// bar as older files have it, MIDI notes).
std::vector<Subdivision> addSubdivisionLayers()
{
    std::vector<Subdivision> layers = {layer(1, 1), layer(2, 1), layer(4, 1), layer(3, 2), layer(3, 1),
                                       layer(1, 2), layer(1, 4), layer(2, 3), layer(4, 3), layer(1, 3)};
    layers.push_back(Subdivision::everyBeat());
    Subdivision rests = preset("Dotted pulse", 2, 3);
    rests.isSequenced = true;
    rests.sequencerData = {{0, true}, {1, false}, {2, true}};
    rests.sequenceLengthInSubdivisions = 3;
    layers.push_back(rests);
    Subdivision swung = preset("Shuffle", 2, 1);
    swung.swings = true;
    swung.swingPercentage = 0.66f;
    swung.sequenceLengthInSubdivisions = 8;
    layers.push_back(swung);
    Subdivision late = preset("Late sixteenths", 4, 1);
    late.offsetIncrement = 1;
    late.offsetNumerator = 8;
    late.offsetDenominator = 1;
    layers.push_back(late);
    Subdivision cut = preset("Dotted eighths, each bar", 4, 3);
    cut.sequenceRepeatType = MetronomePresetType::cutoff;
    layers.push_back(cut);
    Subdivision midi = preset("Dotted half notes", 1, 3);
    midi.midiProperties.useMIDI = true;
    midi.midiProperties.midiNotes[0] = {MIDINote(40, 0, 100, 1)};
    layers.push_back(midi);
    return layers;
}

Metronome meterMetronome(float bpm, std::vector<std::int64_t> numerators, std::vector<std::int64_t> denominators)
{
    Metronome metronome = Metronome::defaultMetronome();
    metronome.setTempo(bpm);
    metronome.setTimeSignatureNumerators(std::move(numerators));
    metronome.setTimeSignatureDenominators(std::move(denominators));
    // The downbeat marks each group's start.
    metronome.subdivisions = {metronome.subdivisions[0]};
    for (Subdivision& added : addSubdivisionLayers()) {
        // As the screen's Add gives them: sequences a bar long.
        if (added.sequenceLengthInSubdivisions == 0)
            added.setSubdivisionSequenceLengthsBasedOnMeter(metronome.timeSignatureResolvedWithDenominators());
        metronome.subdivisions.push_back(std::move(added));
    }
    return metronome;
}

// The exported file and, per layer, the times in seconds at which the engine rendered that layer's
// clicks.
struct ExportAndClicks {
    Bytes file;
    std::vector<std::vector<double>> clickSeconds; // per layer, as the engine places the clicks it plays
};

// The export, and beside it the same metronome run through the engine as an
// audio export runs it.
ExportAndClicks exportAndPlay(const Metronome& metronome, double sampleRate, std::int64_t measures)
{
    ExportAndClicks run;
    {
        SubdivisionManager manager(SubdivisionManager::EventDrainMode::manual, sampleRate);
        manager.currentMetronome = metronome;
        manager.setIsExporting(true);
        manager.setupMetronome();
        manager.setIsPlaying(true);
        // Base note 60 with increment 1 gives each layer its own note.
        run.file = MIDIExporter::exportWithManager(manager, measures, false, 60, 1).value_or(Bytes{});
    }
    SubdivisionManager manager(SubdivisionManager::EventDrainMode::manual, sampleRate);
    manager.currentMetronome = metronome;
    manager.setIsExporting(true);
    manager.setupMetronome();
    manager.setIsPlaying(true);
    // Sets drop exact repeats and keep positions sorted, as the note-on ticks are.
    std::vector<std::set<double>> positions(metronome.subdivisions.size());
    // Renders 512-sample blocks until the manager has played the requested number of measures.
    for (double t = 0.0; manager.metronomeState().curMeasure < measures; t += 512.0) {
        manager.scheduleClicks(512, t);
        for (std::size_t i = 0; i < positions.size(); ++i) {
            // Collects both single clicks and click groups. Emptying the track after each block
            // keeps a click from being read again in the next block.
            ClickTrack* track = manager.engine().renderState().trackOf(i);
            for (std::size_t c = 0; track && c < track->clickCount; ++c)
                positions[i].insert(track->clicks[c].position);
            for (std::size_t g = 0; track && g < track->groupCount; ++g)
                positions[i].insert(track->groups[g].position);
            if (track)
                track->empty();
        }
    }
    // Where the bar after the last would start.
    const double end = manager.metronomeState().currentBeatSamplePosition;
    for (const auto& layerPositions : positions) {
        run.clickSeconds.emplace_back();
        // Starting at -2 lets a click at sample 0 pass the one-sample gap test.
        double previous = -2.0;
        for (double position : layerPositions) {
            // A click a beat ends on can be placed again by the next beat, a
            // rounding error away: the two sound as one. The last beat can so
            // place the first click of the bar after the last.
            if (position - previous >= 1.0 && end - position >= 1.0)
                run.clickSeconds.back().push_back(position / sampleRate);
            previous = position;
        }
    }
    return run;
}

TEST_F(ExportFixture, ASequencerPlacesTheClicksAndBarsWhereTheEnginePlaysThem)
{
    struct Case {
        const char* name;
        // Each case pairs a metronome and bar count with the first tempo and number of tempo
        // events the file should hold. Tempi are truncated to whole microseconds: 97 bpm is
        // 60,000,000 / 97 = 618556.7, written 618556. In eighth-note meters the tempo counts
        // eighths, so 140 becomes 857142, a quarter at 70 bpm.
        Metronome metronome;
        std::int64_t measures;
        std::uint32_t firstTempo; // microseconds a quarter note
        std::size_t tempi;        // tempo events
    };
    auto ramp = [](Metronome metronome, float increment, std::int64_t barsBetween, std::int64_t countoff) {
        metronome.tempoVariationIncrement = increment;
        metronome.tempoVariationBarsBetweenIncrements = barsBetween;
        metronome.countoffLength = countoff;
        return metronome;
    };
    const Case cases[] = {
        {"4/4", meterMetronome(120.0f, {4}, {4}), 4, 500000, 1},
        {"3/4", meterMetronome(97.0f, {3}, {4}), 3, 618556, 1},
        {"6/8", meterMetronome(140.0f, {6}, {8}), 3, 857142, 1},
        {"2+2+3/8", meterMetronome(140.0f, {2, 2, 3}, {8, 8, 8}), 4, 857142, 1},
        {"12/8", meterMetronome(140.0f, {12}, {8}), 2, 857142, 1},
        {"4/4, +2 every bar", ramp(meterMetronome(100.0f, {4}, {4}), 2.0f, 1, 0), 12, 600000, 12},
        {"2+2+3/8, +2 every bar", ramp(meterMetronome(140.0f, {2, 2, 3}, {8, 8, 8}), 2.0f, 1, 0), 12, 857142, 12},
        {"3/4 after a count-off bar, -3 every second bar", ramp(meterMetronome(150.0f, {3}, {4}), -3.0f, 2, 1), 8,
         400000, 4},
        // Fractional tempi, as typed or from Link: the tempo event holds them
        // to the microsecond.
        {"4/4 at 99.5", meterMetronome(99.5f, {4}, {4}), 16, 603015, 1},
        {"3/4 at 120.25", meterMetronome(120.25f, {3}, {4}), 8, 498960, 1},
        {"6/8 at 120.25", meterMetronome(120.25f, {6}, {8}), 8, 997920, 1},
        {"4/4, +0.5 every bar", ramp(meterMetronome(99.0f, {4}, {4}), 0.5f, 1, 0), 12, 606060, 12},
        {"12/8 after a count-off bar, +0.5 every bar", ramp(meterMetronome(140.5f, {12}, {8}), 0.5f, 1, 1), 6, 854092,
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExportAndClicks run = exportAndPlay(c.metronome, 48000.0, c.measures);
        const ReadFile file = readFile(run.file);
        ASSERT_EQ(file.division, 1024);
        ASSERT_EQ(file.meters.size(), 1u);
        ASSERT_EQ(file.tempi.size(), c.tempi);
        EXPECT_EQ(file.tempi.front(), std::make_pair(std::int64_t{0}, c.firstTempo));

        // The file's bar, 4 x 1024 x numerator / denominator ticks, is the metronome's.
        const std::int64_t barTicks = (4 * 1024 * file.meters[0].first) >> file.meters[0].second;
        std::vector<std::int64_t> groupStarts;
        std::int64_t barLength = 0;
        for (std::size_t i = 0; i < c.metronome.timeSignatureNumerators().size(); ++i) {
            groupStarts.push_back(barLength);
            // The same bar length from the metronome's own groups: 2+2+3/8 is 1024 + 1024 + 1536 =
            // 3584, with groups starting at 0, 1024 and 2048.
            barLength += c.metronome.timeSignatureNumerators()[i] * 4096 / c.metronome.timeSignatureDenominators()[i];
        }
        EXPECT_EQ(barTicks, barLength);
        // A tempo changes on a bar line.
        for (const auto& tempo : file.tempi)
            EXPECT_EQ(tempo.first % barTicks, 0) << "tempo event at tick " << tempo.first;

        // Track 0 is the tempo track, so layer i is track i + 1 and the downbeat layer is track 1.
        ASSERT_EQ(file.noteOns.size(), 1 + c.metronome.subdivisions.size());
        // The downbeat sounds at the start of each group of each bar (and on
        // every beat of a count-off).
        const std::vector<std::int64_t>& downbeats = file.noteOns[1];
        for (std::int64_t bar = 0; bar < c.measures + c.metronome.countoffLength; ++bar) {
            for (std::int64_t start : groupStarts) {
                const std::int64_t expected = bar * barTicks + start;
                // A note-on within one tick either side of the group start counts.
                const auto found = std::lower_bound(downbeats.begin(), downbeats.end(), expected - 1);
                EXPECT_TRUE(found != downbeats.end() && *found <= expected + 1)
                    << "no downbeat at tick " << expected << " (bar " << bar << ")";
            }
        }

        // The tick where the bar after the last, count-off included, would start.
        const std::int64_t end = (c.measures + c.metronome.countoffLength) * barTicks;
        // Each layer on its own, so a failure names every layer it touches.
        for (std::size_t i = 0; i < run.clickSeconds.size(); ++i) {
            const std::vector<std::int64_t>& notes = file.noteOns[i + 1];
            const std::vector<double>& clicks = run.clickSeconds[i];
            if (notes.empty() || clicks.empty()) {
                ADD_FAILURE() << "layer " << i << ": " << notes.size() << " notes, " << clicks.size() << " clicks";
                continue;
            }
            EXPECT_LT(notes.back(), end) << "layer " << i << ": a note past the exported bars";
            EXPECT_EQ(notes.size(), clicks.size()) << "layer " << i;
            for (std::size_t k = 0; k < std::min(notes.size(), clicks.size()); ++k) {
                // A tick is under a millisecond at these tempi.
                if (std::fabs(file.seconds(notes[k]) - clicks[k]) > 0.001) {
                    ADD_FAILURE() << "layer " << i << ", click " << k << " at " << clicks[k] << " s, its note at tick "
                                  << notes[k] << ", " << file.seconds(notes[k]) << " s";
                    // Only the first mismatch of a layer is reported, so one drift does not flood
                    // the output.
                    break;
                }
            }
        }
    }
}

TEST_F(ExportFixture, TripletsDoNotDriftFromTheirClicks)
{
    // Triplets at 120 bpm, 48 kHz: a third of a beat is 341.33 ticks. Truncated
    // lengths added to untruncated positions lost a tick a beat.
    const auto tracks = readTracks(run(48000.0, 120.0f, {layer(3, 1)}, 16));
    ASSERT_EQ(tracks.size(), 2u);
    std::vector<std::int64_t> onsets;
    for (const auto& event : tracks[1])
        if ((event.status & 0xF0) == 0x90)
            onsets.push_back(event.tick);
    // Three clicks a beat, four beats a bar, over 16 bars.
    ASSERT_GE(onsets.size(), 3u * 4u * 16u);
    for (std::size_t k = 0; k < onsets.size(); ++k) {
        // Click k belongs at k × 1024 / 3 ticks; one tick of rounding is allowed.
        const double exact = static_cast<double>(k) * 1024.0 / 3.0;
        EXPECT_NEAR(static_cast<double>(onsets[k]), exact, 1.0) << "click " << k;
    }
}

TEST_F(ExportFixture, MIDISubdivisionsExportTheirClicks)
{
    Subdivision midi = layer(2, 1);
    midi.midiProperties.useMIDI = true;
    midi.midiProperties.midiNotes[0] = {MIDINote(40, 0, 100, 1)};
    midi.midiProperties.midiNotes[1] = {MIDINote(41, 0, 100, 1)};
    const auto tracks = readTracks(run(48000.0, 100.0f, {layer(1, 1), midi}, 2));
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_GE(tracks[2].size(), 2 * 2 * tracks[1].size() / 2 - 2);
    // Two clicks a beat against the downbeat layer's one, so twice the events.
    EXPECT_EQ(tracks[2].size(), 2 * tracks[1].size());
}

struct ChannelCase {
    bool channel10;
    std::int32_t note;
    std::int32_t increment;
    // channels holds the expected channel nibble of each track, so 9 for channel 10.
    std::vector<std::uint8_t> channels; // per subdivision track
    std::vector<int> notes;             // -1: the track has no notes
};

TEST_F(ExportFixture, ChannelsAndNotesPerSubdivision)
{
    // Layer i gets note + i × increment. With channel10 every track is on nibble 9, otherwise on
    // channel i. A base of -1 leaves the first track empty, and 0 and 1 follow.
    const ChannelCase cases[] = {
        {false, 60, 12, {0, 1, 2}, {60, 72, 84}},
        {true, 60, 12, {9, 9, 9}, {60, 72, 84}},
        {false, 60, 0, {0, 1, 2}, {60, 60, 60}},
        // 60 + 2 x 40 = 140 is no note: that track stays empty rather than
        // writing a byte that reads as a status byte.
        {false, 60, 40, {0, 1, 2}, {60, 100, -1}},
        {false, -1, 1, {0, 1, 2}, {-1, 0, 1}},
    };
    for (const auto& c : cases) {
        const auto tracks = readTracks(
            run(48000.0, 120.0f, {layer(1, 1), layer(1, 1), layer(1, 1)}, 1, c.channel10, c.note, c.increment));
        ASSERT_EQ(tracks.size(), 4u);
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& events = tracks[i + 1];
            if (c.notes[i] < 0) {
                EXPECT_TRUE(events.empty()) << "track " << i;
                continue;
            }
            ASSERT_FALSE(events.empty()) << "track " << i;
            for (const auto& event : events) {
                // Every event is checked, note-offs as well as note-ons.
                EXPECT_EQ(event.status & 0x0F, c.channels[i]);
                EXPECT_EQ(event.data1, c.notes[i]);
            }
        }
    }
}

TEST_F(ExportFixture, VelocityFollowsTheVolume)
{
    Subdivision muted = layer(1, 1);
    muted.isMuted = true;
    Subdivision half = layer(1, 1);
    half.volumeLevel = 0.5f;
    const auto tracks = readTracks(run(48000.0, 120.0f, {muted, half, layer(1, 1)}, 1));
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(tracks[1].front().data2, 0);
    // 127 × 0.5 = 63.5, written 63. The muted layer keeps its notes at velocity 0.
    EXPECT_EQ(tracks[2].front().data2, 63);
    EXPECT_EQ(tracks[3].front().data2, 127);
}

TEST_F(ExportFixture, HalfLengthNotesWhenTheNextClickComesEarly)
{
    Subdivision swung = layer(2, 1);
    swung.swings = true;
    swung.swingPercentage = 0.75f; // the off-beat a quarter of an interval (128 ticks) late
    swung.sequenceLengthInSubdivisions = 8;
    const auto tracks = readTracks(run(48000.0, 120.0f, {swung}, 1));
    ASSERT_EQ(tracks.size(), 2u);
    // The on-beat note's partner comes later than one interval: full length
    // (512 ticks); the off-beat note's next comes sooner: half length (256).
    const auto& events = tracks[1];
    ASSERT_GE(events.size(), 6u);
    // Two clicks a beat make the interval 512 ticks; the off-beat is 128 late, at 640.
    EXPECT_EQ(events[2].tick - events[0].tick, 640);
    EXPECT_EQ(events[1].tick - events[0].tick, 512);
    // The next on-beat is 1024 - 640 = 384 ticks away, less than 512, so the off-beat's note is
    // halved to 256.
    EXPECT_EQ(events[3].tick - events[2].tick, 256);
    EXPECT_EQ(events[4].tick - events[0].tick, 1024);
}

TEST_F(ExportFixture, AMetronomeWithoutSubdivisionsHasTheTempoTrackOnly)
{
    const Bytes file = run(48000.0, 120.0f, {}, 2);
    // The low byte of the header's track count: one track.
    EXPECT_EQ(file[11], 1);
    EXPECT_EQ(readTracks(file).size(), 1u);
}

TEST(MIDIExport, WritesTheFileAndCallsBackOnce)
{
    platform::ConsoleCapture console;
    testing::TemporaryFolder folder("midi-export");
    SubdivisionManager manager(SubdivisionManager::EventDrainMode::manual, 48000.0);
    Metronome metronome = Metronome::defaultMetronome();
    metronome.subdivisions = {layer(1, 1)};
    manager.currentMetronome = metronome;
    int calls = 0;
    const auto file = folder.path() / "Tactivo MIDI.mid";
    // The callback runs once per call, and the manager is left not exporting and not playing.
    const MIDIExportResult result = MIDIExporter::exportMIDI(manager, file, 2, 10, 60, 12, [&] { ++calls; });
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(manager.isExporting());
    EXPECT_FALSE(manager.metronomeState().isPlaying);
    std::ifstream in(file, std::ios::binary);
    const Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto tracks = readTracks(written);
    ASSERT_EQ(tracks.size(), 2u);
    // The first event is a note-on with channel nibble 9.
    EXPECT_EQ(tracks[1].front().status, 0x99);
}

// Makes writes past a few bytes fail (EFBIG) while it lives, as a full disk
// would, without a file system of the test's own.
struct FileSizeLimit {
    // Saves the current limit, lowers only the soft limit, and ignores SIGXFSZ. A write past the
    // limit then fails with EFBIG instead of the signal ending the process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the saved limit and the previous handler, so later writes in the process are
    // unaffected.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }
    rlimit saved{};
    void (*oldHandler)(int) = nullptr;
};

TEST(MIDIExport, AFileThatCannotBeWrittenIsReportedAndWhatStandsAtTheNameIsKept)
{
    enum class AtTheName { nothing, file, folder };
    struct Case {
        const char* name;
        std::filesystem::path (*target)(const std::filesystem::path& folder);
        AtTheName atTheName;
        bool diskFull;
        const char* reason;
    };
    const Case cases[] = {
        {"a missing folder", [](const std::filesystem::path& f) { return f / "missing" / "Tactivo MIDI.mid"; },
         AtTheName::nothing, false, "No such file or directory"},
        {"a file where the exports folder should be",
         [](const std::filesystem::path& f) {
             // A file named exports makes its path unusable as a folder.
             std::ofstream(f / "exports") << "not a folder";
             return f / "exports" / "Tactivo MIDI.mid";
         },
         AtTheName::nothing, false, "Not a directory"},
        {"a folder of the system's",
         [](const std::filesystem::path&) { return std::filesystem::path("/proc/Tactivo MIDI.mid"); },
         AtTheName::nothing, false, ""},
        {"a full disk", [](const std::filesystem::path& f) { return f / "Tactivo MIDI.mid"; }, AtTheName::nothing, true,
         "File too large"},
        // Came to stand at the chosen name before the export was written.
        {"another export at the name", [](const std::filesystem::path& f) { return f / "Tactivo MIDI.mid"; },
         AtTheName::file, false, "File exists"},
        {"a folder at the name", [](const std::filesystem::path& f) { return f / "Tactivo MIDI.mid"; },
         AtTheName::folder, false, "File exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ConsoleCapture console;
        testing::TemporaryFolder folder("midi-export");
        SubdivisionManager manager(SubdivisionManager::EventDrainMode::manual, 48000.0);
        Metronome metronome = Metronome::defaultMetronome();
        metronome.subdivisions = {layer(1, 1)};
        manager.currentMetronome = metronome;
        const std::filesystem::path target = c.target(folder.path());
        // Something placed at the target before the export; it must be kept untouched.
        if (c.atTheName == AtTheName::file)
            std::ofstream(target) << "a 7/8 click track";
        if (c.atTheName == AtTheName::folder)
            std::filesystem::create_directory(target);
        int calls = 0;
        MIDIExportResult result;
        {
            std::optional<FileSizeLimit> limit;
            // 8 bytes is less than the 14-byte header, so the first write already fails.
            if (c.diskFull)
                limit.emplace(8);
            result = MIDIExporter::exportMIDI(manager, target, 2, 10, 60, 12, [&] { ++calls; });
        }
        EXPECT_FALSE(result.written);
        EXPECT_FALSE(result.error.empty());
        // The error holds the system's reason text for each case.
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
        // The callback also runs once when the write fails.
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(manager.isExporting());
        // Nothing there that a share sheet could offer as this export, and
        // what stood there before is as it was.
        std::error_code error;
        switch (c.atTheName) {
        case AtTheName::nothing:
            // Nothing at the target, not even the part of a file a full disk let through.
            EXPECT_FALSE(std::filesystem::exists(target, error));
            break;
        case AtTheName::file: {
            std::ifstream in(target);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                      "a 7/8 click track");
            break;
        }
        case AtTheName::folder:
            EXPECT_TRUE(std::filesystem::is_directory(target, error));
            break;
        }
        const auto lines = console.lines();
        ASSERT_FALSE(lines.empty());
        // The last printed line is the error, behind a fixed prefix.
        EXPECT_EQ(lines.back(), "Error writing the MIDI export: " + result.error);
    }
}

} // namespace
} // namespace tactivo

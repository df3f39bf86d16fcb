/*
 * Tests the MIDI export form: the choices it offers, the single export action it dispatches, and
 * how its run time is stored. The fixture opens views over a UserDefaults file in a temporary
 * folder and records dispatches. Picking a run time, channel, start note or interval dispatches
 * nothing; only Export sends sendMIDIExportCommand with measures, channel, note number and
 * interval. The run time is stored under "exportLengthInMeasures" and shared with the audio export
 * form, while the other choices start afresh on each open. A final test feeds the export action to
 * MIDIExporter and parses the written file.
 */
#include "app/editors/MIDIExportView.h"

#include "app/editors/AudioExportView.h"
#include "app/editors/FormControls.h"
#include "app/editors/NavigationHeader.h"
#include "app/editors/PickerWithKeyboard.h"
#include "app/store/RouteTypes.h"
#include "app/store/TactivoActions.h"
#include "core/engine/SubdivisionManager.h"
#include "core/midi/MIDIExporter.h"
#include "core/model/Metronome.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/editors/RecordingDispatch.h"
#include "tests/platform/ui/UserEvents.h"
#include "tests/support/MainQueueRunner.h"
#include "tests/support/TemporaryFolder.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tactivo {
namespace {

namespace user = platform::user;

// Expected actions are compared by their descriptions, so this builds the string that Export
// should produce.
std::string midiExport(std::int64_t measures, std::int64_t channel, std::int64_t note, std::int64_t interval)
{
    return TactivoActions::sendMIDIExportCommand(measures, channel, note, interval).description();
}

class MIDIExportViewTest : public ::testing::Test {
protected:
    std::unique_ptr<MIDIExportView> open()
    {
        auto view = std::make_unique<MIDIExportView>(recorder.function(), 16, store);
        view->resize(400, 600);
        view->show();
        return view;
    }

    std::unique_ptr<AudioExportView> openAudio()
    {
        auto view =
            std::make_unique<AudioExportView>(recorder.function(), AudioExportLengthType::measures, 16, 60, store);
        view->resize(400, 600);
        view->show();
        return view;
    }

    // Opens the picker, selects row `to` in its first column and confirms with Done. For the run
    // time, row r means r + 1 measures, so 0 is 1 and 999 is 1000.
    static void choose(PickerWithKeyboard* row, int to)
    {
        row->open();
        row->popup()->columns().at(0)->selectRow(to);
        user::click(row->popup()->doneButton());
    }

    // Returns the one description Export dispatched. Zero or several dispatches give a string that
    // matches no expected action, so they fail the comparison.
    std::string exported(MIDIExportView& view)
    {
        recorder.descriptions.clear();
        user::click(view.exportButton());
        return recorder.descriptions.size() == 1 ? recorder.descriptions.front() : "not one action";
    }

    testing::MainQueueRunner runner;
    testing::TemporaryFolder folder{"midi-export"};
    // Lives in the per-test temporary folder, so each test starts with empty settings. Every view
    // opened in one test shares it, which carries the length between them.
    std::shared_ptr<platform::UserDefaults> store = std::make_shared<platform::UserDefaults>(folder / "group.plist");
    testing::RecordingDispatch recorder;
};

TEST_F(MIDIExportViewTest, TheStartNotesRunFromC2ToB6)
{
    const auto& choices = midiStartNoteChoices();
    // Sixty semitones from C 2 (note 24) to B 6 (note 83); index 36 is C 5, note 60.
    ASSERT_EQ(choices.size(), 60u);
    EXPECT_EQ(choices.front().label, "C 2");
    EXPECT_EQ(choices.front().noteNumber, 24);
    EXPECT_EQ(choices[1].label, "C# 2");
    EXPECT_EQ(choices[36].label, "C 5");
    EXPECT_EQ(choices[36].noteNumber, 60);
    EXPECT_EQ(choices.back().label, "B 6");
    EXPECT_EQ(choices.back().noteNumber, 83);
    for (std::size_t index = 1; index < choices.size(); ++index)
        EXPECT_EQ(choices[index].noteNumber, choices[index - 1].noteNumber + 1);
}

TEST_F(MIDIExportViewTest, FreshSettingsExportSixteenMeasuresOnEveryChannelFromC5)
{
    auto view = open();
    EXPECT_EQ(view->header()->titleLabel()->text(), "MIDI export");
    EXPECT_EQ(view->header()->trailingButton()->text(), "Close");
    EXPECT_EQ(view->lengthSection()->footerLabel()->text(), "Export a MIDI track of the current metronome");
    EXPECT_EQ(view->runTimeRow()->titleLabel()->text(), "Run time");
    EXPECT_EQ(view->runTimeRow()->valueLabel()->text(), "16 measures");
    EXPECT_EQ(view->runTimeRow()->labels(), QStringList{"Measures"});
    EXPECT_EQ(view->channelControl()->segment(0)->text(), "1-16");
    EXPECT_EQ(view->channelControl()->segment(1)->text(), "10");
    EXPECT_TRUE(view->channelControl()->segment(0)->isChecked());
    EXPECT_EQ(view->startNoteRow()->titleLabel()->text(), "Start note");
    EXPECT_EQ(view->startNoteRow()->valueLabel()->text(), "C 5");
    EXPECT_TRUE(view->startNoteRow()->labels().isEmpty());
    ASSERT_EQ(view->intervalControl()->count(), 3);
    EXPECT_EQ(view->intervalControl()->segment(0)->text(), "Same note");
    EXPECT_EQ(view->intervalControl()->segment(1)->text(), "Half step");
    EXPECT_EQ(view->intervalControl()->segment(2)->text(), "Octave");
    EXPECT_TRUE(view->intervalControl()->segment(0)->isChecked());
    EXPECT_TRUE(recorder.descriptions.empty());

    // Fresh settings export 16 measures, channel 0 (the "1-16" segment), note 60 and interval 0.
    EXPECT_EQ(exported(*view), midiExport(16, 0, 60, 0));
    recorder.descriptions.clear();
    user::click(view->header()->trailingButton());
    EXPECT_EQ(recorder.descriptions,
              std::vector<std::string>{TactivoActions::route(RouteTypes::dismiss()).description()});
}

TEST_F(MIDIExportViewTest, EachChoiceSendsItsNumber)
{
    auto view = open();
    struct Case {
        const char* name;
        std::function<void()> choose;
        std::string action;
        QString shown;
    };
    // Each case changes one choice on top of the ones before.
    const std::vector<Case> cases{
        {"channel 10", [&] { user::click(view->channelControl()->segment(1)); }, midiExport(16, 10, 60, 0), ""},
        {"channels 1-16", [&] { user::click(view->channelControl()->segment(0)); }, midiExport(16, 0, 60, 0), ""},
        {"A 4", [&] { choose(view->startNoteRow(), 33); }, midiExport(16, 0, 57, 0), "A 4"},
        {"C 2", [&] { choose(view->startNoteRow(), 0); }, midiExport(16, 0, 24, 0), "C 2"},
        {"B 6", [&] { choose(view->startNoteRow(), 59); }, midiExport(16, 0, 83, 0), "B 6"},
        {"half step", [&] { user::click(view->intervalControl()->segment(1)); }, midiExport(16, 0, 83, 1), ""},
        {"octave", [&] { user::click(view->intervalControl()->segment(2)); }, midiExport(16, 0, 83, 12), ""},
        {"same note", [&] { user::click(view->intervalControl()->segment(0)); }, midiExport(16, 0, 83, 0), ""},
        {"first run time", [&] { choose(view->runTimeRow(), 0); }, midiExport(1, 0, 83, 0), ""},
        {"last run time", [&] { choose(view->runTimeRow(), 999); }, midiExport(1000, 0, 83, 0), ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        recorder.descriptions.clear();
        test.choose();
        // Choosing dispatches nothing; only Export does.
        EXPECT_TRUE(recorder.descriptions.empty());
        // Cases that leave the start note alone have an empty `shown` and skip this check.
        if (!test.shown.isEmpty()) {
            EXPECT_EQ(view->startNoteRow()->valueLabel()->text(), test.shown);
        }
        EXPECT_EQ(exported(*view), test.action);
    }
    EXPECT_TRUE(view->intervalControl()->segment(0)->isChecked());
    EXPECT_EQ(view->runTimeRow()->valueLabel()->text(), "1000 measures");
}

TEST_F(MIDIExportViewTest, EveryStartNoteRowSendsItsNoteNumber)
{
    auto view = open();
    // Walks all sixty rows; each one shows its label, stays selected in the popup and exports 24 +
    // row.
    for (int row = 0; row < 60; ++row) {
        SCOPED_TRACE(row);
        choose(view->startNoteRow(), row);
        EXPECT_EQ(view->startNoteRow()->valueLabel()->text(), midiStartNoteChoices()[std::size_t(row)].label);
        EXPECT_EQ(view->startNoteRow()->popup()->selectedRows(), std::vector<int>{row});
        EXPECT_EQ(exported(*view), midiExport(16, 0, 24 + row, 0));
    }
}

TEST_F(MIDIExportViewTest, ReopeningKeepsTheLengthAndStartsTheOtherChoicesAfresh)
{
    {
        // The first view lives in its own block, so it is destroyed before the second one is
        // opened.
        auto view = open();
        choose(view->runTimeRow(), 4);
        user::click(view->channelControl()->segment(1));
        choose(view->startNoteRow(), 59);
        user::click(view->intervalControl()->segment(2));
        EXPECT_EQ(exported(*view), midiExport(5, 10, 83, 12));
    }
    // Only the run time (row 4, so 5 measures) came back from the store; channel, start note and
    // interval are back at 0, 60 and 0.
    auto view = open();
    EXPECT_EQ(view->runTimeRow()->valueLabel()->text(), "5 measures");
    EXPECT_TRUE(view->channelControl()->segment(0)->isChecked());
    EXPECT_EQ(view->startNoteRow()->valueLabel()->text(), "C 5");
    EXPECT_TRUE(view->intervalControl()->segment(0)->isChecked());
    EXPECT_EQ(exported(*view), midiExport(5, 0, 60, 0));
}

TEST_F(MIDIExportViewTest, TheLengthIsSharedWithTheAudioExportForm)
{
    auto midi = open();
    auto audio = openAudio();
    // Row 0 is one measure, and the audio form writes the label in the singular.
    choose(midi->runTimeRow(), 0);
    EXPECT_EQ(audio->measuresRow()->valueLabel()->text(), "1 measure");
    // Audio row 41 is 42 measures, and the open MIDI form shows it and exports it.
    choose(audio->measuresRow(), 41);
    EXPECT_EQ(midi->runTimeRow()->valueLabel()->text(), "42 measures");
    EXPECT_EQ(exported(*midi), midiExport(42, 0, 60, 0));
    midi.reset();
    audio.reset();
    // With both forms closed, a new view reads the 42 back from the store.
    EXPECT_EQ(open()->runTimeRow()->valueLabel()->text(), "42 measures");
}

TEST_F(MIDIExportViewTest, AStoredCountOutsideTheListIsShownAndSentClamped)
{
    struct Case {
        platform::PropertyList stored;
        QString text;
        std::int64_t sent;
    };
    // 0 and -7 clamp up to 1, while 1001 and 2^40 clamp down to 1000. A string that is not a
    // number falls back to 16. The selected popup row is always sent - 1.
    for (const Case& test :
         {Case{std::int64_t{0}, "1 measure", 1}, Case{std::int64_t{-7}, "1 measure", 1},
          Case{std::int64_t{1001}, "1000 measures", 1000}, Case{std::int64_t{1} << 40, "1000 measures", 1000},
          Case{std::string("many"), "16 measures", 16}}) {
        SCOPED_TRACE(test.text.toStdString());
        // Written before open(), since the view reads the stored length when it is built.
        store->set("exportLengthInMeasures", test.stored);
        auto view = open();
        EXPECT_EQ(view->runTimeRow()->valueLabel()->text(), test.text);
        EXPECT_EQ(view->runTimeRow()->popup()->selectedRows(), std::vector<int>{static_cast<int>(test.sent - 1)});
        EXPECT_EQ(exported(*view), midiExport(test.sent, 0, 60, 0));
    }
}

TEST_F(MIDIExportViewTest, ApplyDispatchesNothing)
{
    auto view = open();
    // apply() re-reads the store and refreshes the label, still without dispatching.
    store->set("exportLengthInMeasures", platform::PropertyList(std::int64_t{9}));
    view->apply();
    EXPECT_EQ(view->runTimeRow()->valueLabel()->text(), "9 measures");
    EXPECT_TRUE(recorder.descriptions.empty());
}

// The note events of one track chunk: status and note number.
struct NoteEvent {
    std::uint8_t status;
    std::uint8_t note;
};

// Reads every track of a Standard MIDI File, checking as it goes that each
// byte after a channel status is a data byte (below 128).
std::vector<std::vector<NoteEvent>> readNoteTracks(const std::vector<std::uint8_t>& file)
{
    // The header chunk is 14 bytes: four for "MThd", four for its length and six of data. Each
    // track chunk then starts with "MTrk" and a four-byte big-endian length.
    std::vector<std::vector<NoteEvent>> tracks;
    EXPECT_GE(file.size(), 14u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + std::min<std::size_t>(4, file.size())), "MThd");
    std::size_t at = 14;
    while (at + 8 <= file.size()) {
        EXPECT_EQ(std::string(file.begin() + at, file.begin() + at + 4), "MTrk");
        const std::size_t length = (std::size_t{file[at + 4]} << 24) | (std::size_t{file[at + 5]} << 16) |
                                   (std::size_t{file[at + 6]} << 8) | file[at + 7];
        std::size_t p = at + 8;
        // The end is capped at the file size, so a length larger than the data cannot carry the
        // scan past the file.
        const std::size_t end = std::min(p + length, file.size());
        std::vector<NoteEvent> events;
        while (p < end) {
            // A delta time is a variable-length number: each byte with the top bit set continues
            // it, and the loop stops after the first byte without that bit.
            while (p < end && (file[p++] & 0x80)) {
            } // the delta time
            if (p >= end)
                break;
            const std::uint8_t status = file[p++];
            // A meta event is FF, a type byte and a one-byte length, so the scan skips 2 + length
            // bytes past the status.
            if (status == 0xFF) {
                p += 2 + std::size_t{file[p + 1]};
                continue;
            }
            // Running status is not followed here, so a file that leaves out repeated status bytes
            // fails this check.
            EXPECT_GE(status, 0x80) << "a data byte where a status belongs";
            // Program change (Cx) and channel pressure (Dx) take one data byte; the other channel
            // messages take two.
            const std::size_t dataBytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            for (std::size_t i = 0; i < dataBytes && p + i < end; ++i)
                EXPECT_LT(file[p + i], 0x80) << "status " << int(status);
            // Note on (9x) and note off (8x) are kept with their first data byte, the note number.
            if ((status & 0xF0) == 0x90 || (status & 0xF0) == 0x80)
                events.push_back({status, file[p]});
            p += dataBytes;
        }
        tracks.push_back(events);
        at = end;
    }
    return tracks;
}

// Export as the engine does it with the action's numbers, over a metronome of
// twenty layers, one click a beat each.
TEST_F(MIDIExportViewTest, TheHighestStartNoteOverTwentyLayersMakesAValidFile)
{
    platform::ConsoleCapture console;
    SubdivisionManager manager(SubdivisionManager::EventDrainMode::manual, 48000.0);
    Metronome metronome = Metronome::defaultMetronome();
    // Twenty every-beat layers, each given its own ID.
    metronome.subdivisions.assign(20, Subdivision::everyBeat());
    for (std::size_t i = 0; i < metronome.subdivisions.size(); ++i)
        metronome.subdivisions[i].subdivisionID = "layer-" + std::to_string(i);
    manager.currentMetronome = metronome;
    const auto file = folder / "Tactivo MIDI.mid";
    std::vector<std::string> sent;
    // Stands in for the engine: it records each action and runs MIDIExporter with the fields of an
    // export command, expecting it to report the file as written.
    const DispatchFunction engine = [&](const TactivoActions& action) {
        sent.push_back(action.description());
        if (const auto* command = action.as<TactivoActions::SendMIDIExportCommand>()) {
            EXPECT_TRUE(MIDIExporter::exportMIDI(manager, file, command->runTimeInMeasures, command->midiChannel,
                                                 command->startingNote, command->noteInterval, [] {})
                            .written);
        }
    };

    struct Case {
        const char* name;
        int intervalSegment;
        int channelSegment;
        int step;
    };
    for (const Case& test : {Case{"octaves", 2, 0, 12}, Case{"half steps", 1, 0, 1}, Case{"channel 10", 1, 1, 1}}) {
        SCOPED_TRACE(test.name);
        MIDIExportView view(engine, 1, store);
        view.resize(400, 600);
        view.show();
        // Row 59 is B 6, note 83, the highest start note.
        choose(view.startNoteRow(), 59);
        user::click(view.intervalControl()->segment(test.intervalSegment));
        user::click(view.channelControl()->segment(test.channelSegment));
        sent.clear();
        // An export never replaces one that stands at its name.
        std::filesystem::remove(file);
        // The view dispatches to `engine`, so this click writes the file.
        user::click(view.exportButton());
        ASSERT_EQ(sent.size(), 1u);

        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto tracks = readNoteTracks(written);
        // The first track carries the tempo, so layer i is read from track i + 1.
        ASSERT_EQ(tracks.size(), 21u) << "the tempo track and one a layer";
        for (std::size_t i = 0; i < 20; ++i) {
            SCOPED_TRACE(i);
            // Layer i starts at 83 + step × i. With octaves that gives 83, 95, 107 and 119, then
            // 131 for layer 4, so layers 4 to 19 must have no notes; with half steps the top is
            // 102.
            const int note = 83 + test.step * static_cast<int>(i);
            const auto& events = tracks[i + 1];
            if (note > 127) {
                EXPECT_TRUE(events.empty()) << "a note past 127 is left out";
                continue;
            }
            ASSERT_FALSE(events.empty());
            for (const NoteEvent& event : events) {
                // The low nibble is the channel. Choosing "10" puts every layer on 9. Otherwise
                // layer i uses i mod 16, so layers 16 to 19 reuse channels 0 to 3.
                EXPECT_EQ(event.status & 0x0F, test.channelSegment == 1 ? 9u : i % 16)
                    << "status " << int(event.status);
                EXPECT_EQ(event.note, note);
            }
        }
    }
}

} // namespace
} // namespace tactivo

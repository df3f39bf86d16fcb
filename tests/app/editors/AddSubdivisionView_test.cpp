/*
 * Tests the add-subdivision screen over a real subdivision manager. The fixture reads presets from
 * an in-memory table on a serial queue, feeds preset and sample listings through published lists,
 * and records every action the screen dispatches. Tests click rows, turn the custom wheels or pick
 * sounds, then press Add or Cancel and check the added record, the dismiss route that follows, the
 * console output and which rows are checked. A listing shows up on the screen only after the read
 * queue goes idle and the main queue runs, and savePresets does both in that order.
 */
#include "app/editors/AddSubdivisionView.h"

#include "app/editors/AddSubdivisionItemView.h"
#include "app/editors/EditorLook.h"
#include "app/editors/FormControls.h"
#include "app/editors/NavigationHeader.h"
#include "app/editors/PickerWithKeyboard.h"
#include "app/screens/common/Look.h"
#include "app/store/TactivoActions.h"
#include "core/engine/SubdivisionManager.h"
#include "core/model/Metronome.h"
#include "core/model/MetronomeSoundTypes.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/AppearanceService.h"
#include "tests/support/MainQueueRunner.h"
#include "tests/support/TemporaryFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tactivo {
namespace {

using Type = AddSubdivisionType;
using FileList = AddSubdivisionView::FileList;

// A record occupying the given MIDI channel, used to fill the current metronome.
Subdivision onChannel(int channel)
{
    Subdivision subdivision;
    subdivision.midiProperties.midiChannel = static_cast<std::uint8_t>(channel);
    return subdivision;
}

// Every field is set away from a new record's value, so tests can see which ones survive adding;
// the numerator varies so presets can otherwise match.
Subdivision savedPreset(std::string name, std::int64_t numerator = 3)
{
    Subdivision preset;
    preset.isFromPreset = true;
    preset.presetName = std::move(name);
    preset.numerator = numerator;
    preset.denominator = 2;
    preset.volumeLevel = 0.25f;
    preset.probability = 70;
    preset.isSequenced = true;
    preset.sequencerData = {{0, true}, {2, true}};
    preset.sequenceLengthInSubdivisions = 3;
    preset.offsetIncrement = 1;
    preset.sampleName = {"Its own sound"};
    preset.midiProperties.midiChannel = 9;
    preset.midiProperties.programNumber = 12;
    preset.color = 0xFF336699;
    return preset;
}

// The file sits at /presets/<name> in the top-level presets folder; the fixture's reader looks up
// only the file name part of the URL.
FilesystemRepresentation listedFile(const std::string& filename)
{
    FilesystemRepresentation file;
    file.filename = filename;
    file.url = "/presets/" + filename;
    file.subdirectories = {"presets"};
    return file;
}

// The screen over a real subdivision manager, a preset loader whose reads
// come from a table, and a samples list the test sets.
struct Fixture {
    testing::MainQueueRunner mainQueue;
    std::shared_ptr<SubdivisionManager> manager =
        std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
    platform::Published<FileList> presetFiles;
    // Keyed by file name alone, so same-named files in different folders read the same preset.
    std::map<std::string, Subdivision> stored; // file name -> preset
    std::shared_ptr<platform::DispatchQueue> reads = platform::DispatchQueue::makeSerial("preset reads");
    platform::Published<FileList> samples;
    std::vector<TactivoActions> actions;
    std::unique_ptr<AddSubdivisionView> screen;
    platform::ConsoleCapture console;

    explicit Fixture(std::vector<Subdivision> current = {}, std::vector<std::string> sound = {"Clave"})
    {
        Metronome metronome;
        metronome.subdivisions = std::move(current);
        manager->currentMetronome.set(std::move(metronome));
        FilesystemRepresentationListDownloader::Options options;
        // Names not in the table read as nullopt.
        options.read = [this](const std::filesystem::path& url) -> std::optional<Subdivision> {
            const auto found = stored.find(url.filename().string());
            return found == stored.end() ? std::nullopt : std::optional<Subdivision>(found->second);
        };
        // Reads run on the fixture's own serial queue, so tests can wait for them with
        // waitUntilIdle.
        options.queue = reads.get();
        options.inCloud = [] { return false; };
        auto loader = std::make_shared<FilesystemRepresentationListDownloader>(presetFiles, nullptr, options);
        screen = std::make_unique<AddSubdivisionView>(
            manager, loader, AddSubdivisionView::Samples{&samples, nullptr},
            [this](const TactivoActions& action) { actions.push_back(action); }, std::move(sound));
        screen->resize(400, 900);
    }

    void savePresets(const std::vector<std::pair<std::string, Subdivision>>& files)
    {
        FileList list;
        for (const auto& [filename, preset] : files) {
            // The table is filled before the listing is published, so the reads the listing
            // triggers find every preset.
            stored[filename] = preset;
            list.push_back(listedFile(filename));
        }
        presetFiles.set(list);
        // Reads must finish before the main queue runs, or there is nothing yet to hand to the
        // screen.
        reads->waitUntilIdle();
        mainQueue->runPending();
    }

    std::vector<std::string> descriptions() const
    {
        std::vector<std::string> result;
        // Only action names are kept, not full descriptions.
        for (const auto& action : actions)
            result.push_back(std::string(TactivoActions::name(action.kind())));
        return result;
    }

    // The record of the one addSubdivision sent.
    Subdivision added() const
    {
        // Returns the first AddSubdivision; without one, ADD_FAILURE records a non-fatal failure
        // and a new record is returned so the test goes on.
        for (const auto& action : actions)
            if (const auto* add = action.as<TactivoActions::AddSubdivision>())
                return add->subdivision;
        ADD_FAILURE() << "nothing added";
        return Subdivision();
    }

    // Add is the header's trailing button; Cancel is the leading one.
    void pressAdd() { screen->header()->trailingButton()->click(); }

    // Turns the custom wheels to the rows of the values, then Done or Cancel.
    void turnWheels(int numerator, int denominator, bool done)
    {
        PickerWithKeyboard* field = screen->customField();
        field->open();
        // Rows are zero-based, so value n is row n − 1.
        field->popup()->columns()[0]->selectRow(numerator - 1);
        field->popup()->columns()[1]->selectRow(denominator - 1);
        (done ? field->popup()->doneButton() : field->popup()->cancelButton())->click();
    }

    std::vector<QString> presetTitles() const
    {
        std::vector<QString> titles;
        for (auto* row : screen->presetRows())
            titles.push_back(row->model().title);
        return titles;
    }

    // Titles of every chosen row on the screen.
    std::vector<QString> chosen() const
    {
        std::vector<QString> result;
        // Rows are gathered in screen order: custom, common, presets, then every beat.
        std::vector<AddSubdivisionItemView*> rows{screen->customRow()};
        rows.insert(rows.end(), screen->commonRows().begin(), screen->commonRows().end());
        rows.insert(rows.end(), screen->presetRows().begin(), screen->presetRows().end());
        rows.push_back(screen->everyBeatRow());
        for (auto* row : rows)
            if (row->model().isChosen)
                result.push_back(row->model().title);
        return result;
    }

    AddSubdivisionItemView* commonRow(const QString& title) const
    {
        for (auto* row : screen->commonRows())
            if (row->model().title == title)
                return row;
        // No row with that title gives nullptr.
        return nullptr;
    }
};

TEST(AddSubdivisionView, AddSendsTheRecordOfTheChosenKindWithTheSoundAndAFreeChannelThenDismisses)
{
    struct Case {
        std::string name;
        std::function<void(Fixture&)> choose;
        std::int64_t numerator;
        std::int64_t denominator;
        bool everyBeat;
    };
    // Expected fractions count per beat: an eighth is 2 over 1, a dotted half 1 over 3; every beat
    // keeps the quarter's 1 over 1 and only sets isEveryBeat.
    const std::vector<Case> cases{
        {"as opened: a quarter", [](Fixture&) {}, 1, 1, false},
        {"Eighth", [](Fixture& f) { f.commonRow("Eighth")->click(); }, 2, 1, false},
        {"Dotted half", [](Fixture& f) { f.commonRow("Dotted half")->click(); }, 1, 3, false},
        {"custom wheels", [](Fixture& f) { f.turnWheels(3, 2, true); }, 3, 2, false},
        {"every beat", [](Fixture& f) { f.screen->everyBeatRow()->click(); }, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Channels 0, 1 and 3 are taken, so the lowest free one is 2, the channel each case
        // expects.
        Fixture fixture({onChannel(0), onChannel(1), onChannel(3)}, {"Woodblock"});
        c.choose(fixture);
        // Choosing a row dispatches nothing; only Add does.
        EXPECT_TRUE(fixture.actions.empty());
        fixture.pressAdd();
        EXPECT_EQ(fixture.descriptions(), (std::vector<std::string>{"addSubdivision", "route"}));
        ASSERT_EQ(fixture.actions.size(), 2u);
        EXPECT_EQ(fixture.actions[1].as<TactivoActions::Route>()->type.kind(), RouteTypes::Kind::dismiss);
        const Subdivision added = fixture.added();
        EXPECT_EQ(added.numerator, c.numerator);
        EXPECT_EQ(added.denominator, c.denominator);
        EXPECT_EQ(added.isEveryBeat, c.everyBeat);
        EXPECT_EQ(added.sampleName, (std::vector<std::string>{"Woodblock"}));
        EXPECT_EQ(added.midiProperties.midiChannel, 2);
        EXPECT_EQ(added.sequenceLengthInSubdivisions, 0);
        EXPECT_EQ(fixture.console.lines(), (std::vector<std::string>{"Setting channel 2"}));
        // Everything else as a new record has it.
        Subdivision expected;
        expected.subdivisionID = added.subdivisionID;
        expected.numerator = c.numerator;
        expected.denominator = c.denominator;
        expected.isEveryBeat = c.everyBeat;
        expected.sampleName = added.sampleName;
        expected.midiProperties.midiChannel = 2;
        EXPECT_EQ(added, expected);
    }
}

TEST(AddSubdivisionView, APresetKeepsEveryFieldButTheIdentifierSoundAndChannel)
{
    Fixture fixture({onChannel(0)}, {"Cowbell"});
    // Channel 0 is taken, so both adds expect channel 1.
    fixture.savePresets({{"Shuffle.preset", savedPreset("Shuffle")}});
    ASSERT_EQ(fixture.screen->presetRows().size(), 1u);
    fixture.screen->presetRows()[0]->click();
    fixture.pressAdd();
    fixture.screen->presetRows()[0]->click();
    fixture.pressAdd();

    std::vector<Subdivision> added;
    for (const auto& action : fixture.actions)
        if (const auto* add = action.as<TactivoActions::AddSubdivision>())
            added.push_back(add->subdivision);
    ASSERT_EQ(added.size(), 2u);
    // Two adds of the same preset must give two identifiers.
    EXPECT_NE(added[0].subdivisionID, added[1].subdivisionID);
    // The shown preset's item holds the record as it was read from the file.
    const Subdivision held = std::get<Subdivision>(*fixture.screen->shownPresets().front().metronomeItem);
    for (const Subdivision& record : added) {
        EXPECT_NE(record.subdivisionID, held.subdivisionID);
        // Everything but identifier, sound and channel is the preset's own.
        Subdivision expected = held;
        expected.subdivisionID = record.subdivisionID;
        expected.sampleName = {"Cowbell"};
        expected.midiProperties.midiChannel = 1;
        EXPECT_EQ(record, expected);
    }
}

TEST(AddSubdivisionView, WithEverySixteenChannelsTakenTheChannelStaysAsItWas)
{
    std::vector<Subdivision> full;
    // Channels 0 through 15 are all taken.
    for (int channel = 0; channel < 16; ++channel)
        full.push_back(onChannel(channel));
    Fixture fixture(full);
    fixture.savePresets({{"Shuffle.preset", savedPreset("Shuffle")}});
    fixture.pressAdd();
    fixture.screen->presetRows()[0]->click();
    fixture.pressAdd();
    std::vector<int> channels;
    for (const auto& action : fixture.actions)
        if (const auto* add = action.as<TactivoActions::AddSubdivision>())
            channels.push_back(add->subdivision.midiProperties.midiChannel);
    // With no free channel each record keeps its own: 0 for the new quarter, 9 from the preset.
    EXPECT_EQ(channels, (std::vector<int>{0, 9}));
    EXPECT_EQ(fixture.console.lines(), (std::vector<std::string>{"No unused", "No unused"}));
}

TEST(AddSubdivisionView, CancelOnlyDismisses)
{
    Fixture fixture;
    // Choosing Half and then cancelling dispatches only the dismiss route, no add.
    fixture.commonRow("Half")->click();
    fixture.screen->header()->leadingButton()->click();
    EXPECT_EQ(fixture.descriptions(), (std::vector<std::string>{"route"}));
    EXPECT_EQ(fixture.actions[0].as<TactivoActions::Route>()->type.kind(), RouteTypes::Kind::dismiss);
}

TEST(AddSubdivisionView, TheCustomWheelsSelectOnDoneEvenUnchangedAndNotOnCancel)
{
    Fixture fixture;
    // Opened, the screen has Quarter chosen and the custom row shows no fraction.
    EXPECT_EQ(fixture.chosen(), (std::vector<QString>{"Quarter"}));
    EXPECT_EQ(fixture.screen->customRow()->model().suplementaryLabel, std::nullopt);

    fixture.turnWheels(7, 5, false);
    EXPECT_EQ(fixture.screen->selection(), Type{CommonSubdivisions::Quarter});
    // Cancel leaves both the selection and the stored fraction, 1 over 1, unchanged.
    EXPECT_EQ(fixture.screen->customSubdivisionState(), (SubdivisionFraction{1, 1}));
    // Reopened, the wheels stand at the fraction again.
    QCoreApplication::processEvents();
    // Rows 0 and 0 are the fraction 1 over 1.
    EXPECT_EQ(fixture.screen->customField()->popup()->selectedRows(), (std::vector<int>{0, 0}));

    // Done with the wheels where they were still selects the custom kind.
    fixture.turnWheels(1, 1, true);
    // Done on unchanged wheels still selects the custom row and shows its fraction.
    EXPECT_EQ(fixture.chosen(), (std::vector<QString>{"Custom Subdivision"}));
    EXPECT_EQ(fixture.screen->customRow()->model().suplementaryLabel, std::optional<QString>("1/1"));

    fixture.turnWheels(3, 2, true);
    EXPECT_EQ(fixture.screen->customRow()->model().suplementaryLabel, std::optional<QString>("3/2"));
    EXPECT_EQ(fixture.chosen(), (std::vector<QString>{"Custom Subdivision"}));
}

TEST(AddSubdivisionView, TheCustomFractionOutlivesOtherChoicesButShowsOnlyWhileChosen)
{
    Fixture fixture;
    fixture.turnWheels(5, 4, true);
    fixture.commonRow("Eighth")->click();
    EXPECT_EQ(fixture.chosen(), (std::vector<QString>{"Eighth"}));
    EXPECT_EQ(fixture.screen->customRow()->model().suplementaryLabel, std::nullopt);
    // Choosing Eighth hides the label but keeps 5 over 4.
    EXPECT_EQ(fixture.screen->customSubdivisionState(), (SubdivisionFraction{5, 4}));
    // The wheels reopen at 5 and 4.
    EXPECT_EQ(fixture.screen->customField()->popup()->selectedRows(), (std::vector<int>{4, 3}));

    fixture.screen->everyBeatRow()->click();
    EXPECT_EQ(fixture.chosen(), (std::vector<QString>{"Every beat"}));
    fixture.commonRow("Eighth")->click();
    fixture.pressAdd();
    // The last choice, Eighth, is what is added: neither the kept 5 over 4 nor every beat.
    EXPECT_EQ(fixture.added().numerator, 2);
    EXPECT_EQ(fixture.added().denominator, 1);
}

TEST(AddSubdivisionView, PresetRowsSortByCodePointsKeepingEqualNamesInLoadedOrder)
{
    Fixture fixture;
    // Titles come from file names without extension, since every preset is named x; code-point
    // order puts capitals first and É, U+00C9, after the ASCII letters.
    fixture.savePresets({{"b.preset", savedPreset("x", 1)},
                         {"Dup.preset", savedPreset("x", 2)},
                         {"\xC3\x89tude.preset", savedPreset("x", 3)},
                         {"a.preset", savedPreset("x", 4)},
                         {"Zed.preset", savedPreset("x", 5)},
                         {"etude.preset", savedPreset("x", 6)},
                         {"B.preset", savedPreset("x", 7)}});
    // The same name from a sub-folder, loaded after the first.
    FileList list = fixture.presetFiles.get();
    FilesystemRepresentation nested = listedFile("Dup.preset");
    nested.url = "/presets/Folder/Dup.preset";
    nested.subdirectories = {"presets", "Folder"};
    list.push_back(nested);
    // Publishing the extended list triggers fresh reads, waited for the same way savePresets does.
    fixture.presetFiles.set(list);
    fixture.reads->waitUntilIdle();
    fixture.mainQueue->runPending();

    EXPECT_EQ(fixture.presetTitles(),
              (std::vector<QString>{"B", "Dup", "Dup", "Zed", "a", "b", "etude", QString::fromUtf8("\xC3\x89tude")}));
    const auto& presets = fixture.screen->shownPresets();
    ASSERT_EQ(presets.size(), 8u);
    // The two Dup rows keep loaded order: the top-level one has no subdirectory, the nested one
    // names Folder.
    EXPECT_EQ(presets[1].subdirectory(), std::nullopt);
    EXPECT_EQ(presets[2].subdirectory(), std::optional<std::string>("Folder"));
}

TEST(AddSubdivisionView, ExactlyOneRowIsCheckedAndAPresetRowByTheWholeRecord)
{
    Fixture fixture;
    Subdivision first = savedPreset("x", 3);
    Subdivision second = first;
    // The two presets differ only in volume, so choosing must tell whole records apart.
    second.volumeLevel = 0.5f;
    fixture.savePresets({{"One.preset", first}, {"Two.preset", second}});
    fixture.screen->presetRows()[1]->click();
    EXPECT_EQ(fixture.chosen(), (std::vector<QString>{"Two"}));
    fixture.screen->presetRows()[0]->click();
    EXPECT_EQ(fixture.chosen(), (std::vector<QString>{"One"}));

    // A new listing reloads the rows: the chosen preset is still chosen, by its record.
    fixture.savePresets({{"One.preset", first}, {"Two.preset", second}, {"Three.preset", first}});
    // Three holds the same record as One, yet only One is reported chosen, so exactly one row
    // stays checked.
    EXPECT_EQ(fixture.chosen(), (std::vector<QString>{"One"}));
    fixture.commonRow("Whole")->click();
    EXPECT_EQ(fixture.chosen(), (std::vector<QString>{"Whole"}));

    // No presets: the section shows no row, the rest works.
    fixture.savePresets({});
    EXPECT_TRUE(fixture.screen->presetRows().empty());
    // With no presets the section's first row is hidden, not just empty.
    EXPECT_FALSE(fixture.screen->presetSection()->row(0)->isVisibleTo(fixture.screen.get()));
}

TEST(AddSubdivisionView, ImportedSoundsComeFirstUnderTheirFileNames)
{
    Fixture fixture({}, {"Clave"});
    FilesystemRepresentation sample;
    sample.filename = "Snare hit.wav";
    fixture.samples.set({sample});
    QComboBox* picker = fixture.screen->soundPicker();
    const auto builtIn = MetronomeSoundTypes::readableSoundStrings();
    // The picker lists each imported sample plus each built-in sound.
    ASSERT_EQ(picker->count(), static_cast<int>(builtIn.size()) + 1);
    EXPECT_EQ(picker->itemText(0), "Snare hit.wav");
    EXPECT_EQ(picker->itemText(1).toStdString(), builtIn[0]);
    // The current text is the sound given to the constructor.
    EXPECT_EQ(picker->currentText(), "Clave");

    // Emitting activated stands in for the user picking the first entry.
    emit picker->activated(0);
    EXPECT_EQ(fixture.screen->selectedSoundTypes(), (std::vector<std::string>{"Snare hit.wav"}));
    // A new list of imports does not choose for the user.
    FilesystemRepresentation other;
    other.filename = "Kick.aif";
    // The new list puts Kick first, yet the chosen sound stays Snare.
    fixture.samples.set({other, sample});
    EXPECT_EQ(fixture.screen->selectedSoundTypes(), (std::vector<std::string>{"Snare hit.wav"}));
    EXPECT_EQ(picker->currentText(), "Snare hit.wav");
    fixture.pressAdd();
    EXPECT_EQ(fixture.added().sampleName, (std::vector<std::string>{"Snare hit.wav"}));
    // Add still gives exactly two actions: the add and the route.
    EXPECT_TRUE(fixture.actions.size() == 2u);
}

TEST(AddSubdivisionView, TextsAreTheScreens)
{
    Fixture fixture;
    EXPECT_EQ(fixture.screen->header()->titleLabel()->text(), "Add Subdivision");
    EXPECT_EQ(fixture.screen->header()->leadingButton()->text(), "Cancel");
    EXPECT_EQ(fixture.screen->header()->trailingButton()->text(), "Add");
    EXPECT_EQ(fixture.screen->commonSection()->headerLabel()->text(), "COMMON SUBDIVISIONS");
    EXPECT_EQ(fixture.screen->presetSection()->headerLabel()->text(), "PRESET SUBDIVISIONS");
    EXPECT_EQ(fixture.screen->everyBeatSection()->footerLabel()->text(),
              "\"Every beat\" will place a subdivision on each beat regardless of the time signature.  For example, "
              "in 4/4 + 4/8, this subdivision will play 4 times in the first segment and 4 times in the second "
              "whereas a quarter note would only play 2 times in the second segment.");
    std::vector<QString> common;
    for (auto* row : fixture.screen->commonRows())
        common.push_back(row->model().title);
    EXPECT_EQ(common, (std::vector<QString>{"Quarter", "Eighth", "Sixteenth", "Quarter triplet", "Eighth triplet",
                                            "Half", "Whole", "Dotted quarter", "Dotted eighth", "Dotted half"}));
    EXPECT_EQ(fixture.screen->customRow()->model().title, "Custom Subdivision");
    EXPECT_EQ(fixture.screen->everyBeatRow()->model().title, "Every beat");
}

TEST(AddSubdivisionView, APresetImageNamedLikeAPathFallsBackToTheGlyph)
{
    Fixture fixture;
    // Every row's icon must equal this one image.
    const QImage glyph = *Look::noteValueImage(1, 1, std::nullopt).image;
    std::vector<std::pair<std::string, Subdivision>> files;
    // A real image outside the resources, named by its path.
    testing::TemporaryFolder folder;
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString((folder / "red.png").string())));
    // A real image's path, a path with no file behind it, a relative path, a hidden name and an
    // empty name; none is loaded as the row's image.
    const std::vector<std::string> names{(folder / "red.png").string(), (folder / "red").string(), "../../etc/passwd",
                                         ".hidden", ""};
    for (const std::string& name : names) {
        Subdivision preset = savedPreset("x");
        preset.presetImage = name;
        // P0, P1 and so on give each preset its own file.
        files.emplace_back("P" + std::to_string(files.size()) + ".preset", preset);
    }
    fixture.savePresets(files);
    ASSERT_EQ(fixture.screen->presetRows().size(), files.size());
    for (auto* row : fixture.screen->presetRows()) {
        SCOPED_TRACE(row->model().imageName.value_or("none"));
        EXPECT_EQ(row->icon(), glyph);
    }
}

QColor probe(AddSubdivisionItemView& row, QPoint at)
{
    // grab paints the row into a pixmap, so its pixels can be read without showing it.
    return row.grab().toImage().pixelColor(at);
}

TEST(AddSubdivisionView, InTheDarkEveryIconHasACircleBehindItAndInTheLightNone)
{
    testing::MainQueueRunner mainQueue;
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ::setenv("TACTIVO_APPEARANCE", dark ? "dark" : "light", 1);
        platform::AppearanceService::shared().refresh();
        for (const SubdivisionFraction fraction : {SubdivisionFraction{1, 1}, SubdivisionFraction{7, 5}}) {
            AddSubdivisionItemView row;
            // Filling the background makes the pixel outside the circle show the row's own colour.
            row.setAutoFillBackground(true);
            row.resize(300, AddSubdivisionItemView::rowHeight);
            row.apply({"Row", std::nullopt, fraction, std::nullopt, false});
            // Inside the padded frame, left of the icon: the circle's, or the row's background.
            const QRectF padded = row.paddedIconFrame();
            // Three points in from the padded frame's left edge at its vertical centre, inside a
            // circle drawn there.
            const QPoint inCircle(static_cast<int>(padded.left()) + 3, static_cast<int>(padded.center().y()));
            // Near the padded frame's top-left corner, outside any circle inscribed in it.
            const QPoint outside(static_cast<int>(padded.left()) + 1, static_cast<int>(padded.top()) + 1);
            const QColor circle = probe(row, inCircle);
            const QColor background = probe(row, outside);
            if (dark)
                EXPECT_NE(circle, background) << circle.name().toStdString();
            else
                EXPECT_EQ(circle, background) << circle.name().toStdString();
        }
    }
    ::unsetenv("TACTIVO_APPEARANCE");
    platform::AppearanceService::shared().refresh();
}

TEST(AddSubdivisionView, AClickAnywhereOnARowChoosesIt)
{
    Fixture fixture;
    // The screen is shown before events are sent to one of its rows.
    fixture.screen->show();
    AddSubdivisionItemView* row = fixture.commonRow("Sixteenth");
    // Between the title and the right edge, where nothing is drawn.
    const QPoint empty(row->width() - 60, row->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, empty, row->mapToGlobal(empty), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, empty, row->mapToGlobal(empty), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // Press and release go straight to the row, with no click on its title.
    QApplication::sendEvent(row, &press);
    QApplication::sendEvent(row, &release);
    EXPECT_EQ(fixture.chosen(), (std::vector<QString>{"Sixteenth"}));
}

} // namespace
} // namespace tactivo

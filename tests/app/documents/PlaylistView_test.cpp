/*
 * Checks the playlist editor (PlaylistView), its SongPicker and the PlaylistScreenWrapper host.
 * The base fixture writes four metronome files and builds editors over an in-memory
 * PlaylistDocument, recording every action. settle() runs saves, the background queue and the main
 * queue in turns, so work handed between them finishes before the checks. PlaylistClicksTest sends
 * raw mouse events to a shown editor in edit mode, and PlaylistHostTest opens hosts on a
 * navigation stack over a real property-list file. Together they cover arrows and selection, load
 * order, path resolution, edits and saves, and reloads after the file changed, vanished or became
 * unreadable.
 */
#include "app/documents/PlaylistView.h"

#include "app/store/RouteTypes.h"
#include "core/storage/StorageFiles.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/PropertyListReader.h"
#include "platform/foundation/PropertyListWriter.h"
#include "platform/ui/NavigationController.h"
#include "tests/app/documents/SavedTestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using Kind = TactivoActions::Kind;
using FileType = FilesystemRepresentation::FileType;

PlaylistSong song(const std::string& name, std::optional<std::string> folder = std::nullopt)
{
    // A folder of nullopt puts the song at the top of the metronomes folder; a value names one
    // subfolder.
    return PlaylistSong(name, std::move(folder));
}

// The url joins "/store", each folder and the file, so {"metronomes", "Slow"} and
// "Lullaby.metronome" give /store/metronomes/Slow/Lullaby.metronome. No file is made there: these
// entries only feed picker labels, songFor and addSong.
FilesystemRepresentation metronomeEntry(const std::vector<std::string>& folders, const std::string& file)
{
    FilesystemRepresentation entry;
    entry.filename = file;
    entry.baseURL = "/store";
    entry.subdirectories = folders;
    fs::path url = entry.baseURL;
    for (const auto& folder : folders)
        url /= folder;
    entry.url = url / file;
    return entry;
}

// Where the playlist lives, and everything the editor is handed.
class PlaylistEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Opener, Ballad and Closer go at the top of the metronomes folder and Lullaby, at tempo
        // 60, goes in Slow. Songs with any other name have no file and fail to load.
        for (const char* name : {"Opener", "Ballad", "Closer"})
            testing::writeMetronome(testing::metronomesFolder() / (std::string(name) + ".metronome"),
                                    testing::namedMetronome(name));
        testing::writeMetronome(testing::metronomesFolder() / "Slow" / "Lullaby.metronome",
                                testing::namedMetronome("Lullaby", 60.0f));
    }

    std::unique_ptr<PlaylistView> makeEditor(std::vector<PlaylistSong> songs)
    {
        // Nothing is read from this path, because the playlist is set directly; saves do write to
        // it.
        auto document = std::make_shared<PlaylistDocument>(folder / "Gig.playlist");
        document->playlist = Playlist("Gig", std::move(songs));
        return std::make_unique<PlaylistView>(state, document, metronomes, recorder.dispatch());
    }

    void settle()
    {
        // Several rounds are needed because a load or save can post from one queue to another and
        // back, and a restart after a load comes on a later main-queue turn.
        for (int round = 0; round < 4; ++round) {
            PlaylistDocument::waitForSaves();
            platform::DispatchQueue::global(platform::QualityOfService::background).waitUntilIdle();
            main->runPending();
        }
    }

    // The name of each metronome made current, as "stop,location,<name>".
    std::vector<std::string> loads() const
    {
        std::vector<std::string> result;
        std::string pending;
        // A stop sets pending to "stop" and a location adds ",location", so a SetMetronome for
        // Closer after both gives "stop,location,Closer". Any other action, such as an alert, is
        // kept as its description.
        for (const auto& action : recorder.actions) {
            if (action.kind() == Kind::sendMetronomeStopCommand)
                pending = "stop";
            else if (action.kind() == Kind::setCurrentMetronomeLocation)
                pending += ",location";
            else if (const auto* set = action.as<TactivoActions::SetMetronome>())
                result.push_back(pending + "," + set->metronome.metronomeName);
            else
                result.push_back(action.description());
        }
        return result;
    }

    static std::vector<std::string> highlighted(const PlaylistView& editor)
    {
        std::vector<std::string> names;
        // Each highlighted row is given as text@index, such as "Ballad@2".
        for (PlaylistSongRow* row : editor.rows())
            if (row->highlighted())
                names.push_back(row->text().toStdString() + "@" + std::to_string(row->index()));
        return names;
    }

    tactivo::testing::TemporaryFolder folder;
    testing::MainQueueRunner main;
    testing::ActionRecorder recorder;
    std::shared_ptr<PlaylistTransportSource> state = std::make_shared<PlaylistTransportSource>();
    std::shared_ptr<FilesystemEntriesSource> metronomes = std::make_shared<FilesystemEntriesSource>();
};

TEST_F(PlaylistEditorTest, ArrowsAndMovesFollowTheSelection)
{
    const std::vector<PlaylistSong> three{song("Opener"), song("Ballad"), song("Closer")};
    struct Case {
        std::string name;
        std::vector<PlaylistSong> songs;
        std::optional<PlaylistSong> select; // loaded before the arrows are read
        bool deleteSelected = false;
        bool previousOffered;
        bool nextOffered;
        // What each move loads ("" for nothing) and the selection afterwards.
        std::string nextLoads;
        std::string nextSelected;
        std::string previousLoads;
        std::string previousSelected;
    };
    // Each case gives the playlist, the song selected first, whether that song is then deleted,
    // which arrows are offered, and, for each move, what loads and what ends up selected. "one
    // song" reloads the only song though neither arrow is offered. In "duplicates" the Ballad
    // selection sits at its first position, so previous is not offered. "none" and "deleted" move
    // to Opener without loading it.
    const std::vector<Case> cases{
        {"none", three, std::nullopt, false, false, true, "", "Opener", "", "Opener"},
        {"first", three, song("Opener"), false, false, true, "Ballad", "Ballad", "Opener", "Opener"},
        {"middle", three, song("Ballad"), false, true, true, "Closer", "Closer", "Opener", "Opener"},
        {"last", three, song("Closer"), false, true, false, "Opener", "Opener", "Ballad", "Ballad"},
        {"deleted", three, song("Ballad"), true, false, true, "", "Opener", "", "Opener"},
        {"duplicates",
         {song("Ballad"), song("Opener"), song("Ballad")},
         song("Ballad"),
         false,
         false,
         true,
         "Opener",
         "Opener",
         "Ballad",
         "Ballad"},
        {"one song", {song("Opener")}, song("Opener"), false, false, false, "Opener", "Opener", "Opener", "Opener"},
        {"missing first file",
         {song("Gone"), song("Ballad")},
         song("Gone"),
         false,
         false,
         true,
         "",
         "Gone",
         "",
         "Gone"},
        {"empty", {}, std::nullopt, false, false, false, "", "", "", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new editor is made for each direction, so the first move does not shape the second.
        for (bool next : {true, false}) {
            auto editor = makeEditor(test.songs);
            if (test.select) {
                editor->selectSong(*test.select);
                settle();
            }
            if (test.deleteSelected) {
                const auto& songs = editor->songs();
                // deleteSongs takes positions, so the first position of the selected song is
                // looked up.
                editor->deleteSongs({int(std::find(songs.begin(), songs.end(), *test.select) - songs.begin())});
                settle();
            }
            EXPECT_EQ(editor->hasPrevSong(), test.previousOffered);
            EXPECT_EQ(editor->hasNextSong(), test.nextOffered);
            EXPECT_EQ(editor->controls()->previousButton()->isEnabled(), test.previousOffered);
            EXPECT_EQ(editor->controls()->nextButton()->isEnabled(), test.nextOffered);
            // Cleared so loads() sees only the move's actions.
            recorder.actions.clear();
            next ? editor->selectNextSong() : editor->selectPrevSong();
            settle();
            const std::string& expectedLoad = next ? test.nextLoads : test.previousLoads;
            // A move loads at most one song, always as a stop, then a location, then a
            // SetMetronome.
            EXPECT_EQ(loads(), expectedLoad.empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{"stop,location," + expectedLoad})
                << (next ? "next" : "previous");
            const std::string& expectedSelection = next ? test.nextSelected : test.previousSelected;
            EXPECT_EQ(editor->selectedSong() ? editor->selectedSong()->songName() : "", expectedSelection);
            // The panel's title follows the selection.
            EXPECT_EQ(editor->controls()->titleLabel()->text().toStdString(), expectedSelection);
        }
    }
}

TEST_F(PlaylistEditorTest, SongsWhoseMetronomeIsGoneAreNamedAndTheArrowsMovePastThem)
{
    enum class Move { tap, next, previous };
    // Builds the description of the alert that a skipped or tapped missing song dispatches.
    const auto notLoaded = [](const std::string& title, const std::string& message) {
        return TactivoActions::route(RouteTypes::showAlert(title, message)).description();
    };
    struct Case {
        std::string name;
        std::vector<PlaylistSong> songs;
        PlaylistSong selected;
        Move move;
        PlaylistSong tapped; // for a tap
        std::vector<std::string> loads;
        std::string selectedAfter;
    };
    const std::string goneAlone =
        notLoaded("Song not loaded", "\"Gone\" could not be loaded: its metronome may have been renamed or deleted.");
    // In "next past two", the move from Opener at 2 skips Lost in Slow at 3, wraps, skips Gone at
    // 0 and loads Closer at 1. One alert then names both skipped songs in the order met, with the
    // folder before its song as "Slow/Lost". "tap" keeps Opener selected. In "previous with none
    // left to load" the move comes back round to Opener itself and loads nothing.
    const std::vector<Case> cases{
        {"tap", {song("Opener"), song("Gone")}, song("Opener"), Move::tap, song("Gone"), {goneAlone}, "Opener"},
        {"next past one",
         {song("Opener"), song("Gone"), song("Closer")},
         song("Opener"),
         Move::next,
         song(""),
         {"stop,location,Closer", goneAlone},
         "Closer"},
        {"next past two, round the end",
         {song("Gone"), song("Closer"), song("Opener"), song("Lost", "Slow")},
         song("Opener"),
         Move::next,
         song(""),
         {"stop,location,Closer",
          notLoaded("Songs not loaded", "\"Slow/Lost\", \"Gone\" could not be loaded: their metronomes may have "
                                        "been renamed or deleted.")},
         "Closer"},
        {"previous past one",
         {song("Opener"), song("Gone"), song("Closer")},
         song("Closer"),
         Move::previous,
         song(""),
         {"stop,location,Opener", goneAlone},
         "Opener"},
        {"previous with none left to load",
         {song("Gone"), song("Opener")},
         song("Opener"),
         Move::previous,
         song(""),
         {goneAlone},
         "Opener"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto editor = makeEditor(test.songs);
        // The starting song loads first; clearing the actions afterwards leaves only the move's.
        editor->selectSong(test.selected);
        settle();
        recorder.actions.clear();
        switch (test.move) {
        case Move::tap:
            editor->selectSong(test.tapped);
            break;
        case Move::next:
            editor->selectNextSong();
            break;
        case Move::previous:
            editor->selectPrevSong();
            break;
        }
        settle();
        EXPECT_EQ(loads(), test.loads);
        EXPECT_EQ(editor->selectedSong() ? editor->selectedSong()->songName() : "", test.selectedAfter);
    }
}

TEST_F(PlaylistEditorTest, EqualSongsHighlightTogetherAndADeletedSelectionHighlightsNone)
{
    auto editor = makeEditor({song("Ballad"), song("Opener"), song("Ballad")});
    // Clicking the third row highlights both Ballads, because rows are matched to the selected
    // song and not to its position.
    editor->rows()[2]->click();
    settle();
    EXPECT_EQ(highlighted(*editor), (std::vector<std::string>{"Ballad@0", "Ballad@2"}));
    // Both Ballads go, so the selection has no row left to highlight.
    editor->deleteSongs({0, 2});
    settle();
    EXPECT_TRUE(highlighted(*editor).empty());
    EXPECT_EQ(editor->controls()->titleLabel()->text(), "Ballad") << "the panel keeps the deleted song's name";
}

TEST_F(PlaylistEditorTest, SelectingStopsLoadsAndRestartsOnALaterTurnOnlyWhenItWasPlaying)
{
    for (bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "stopped");
        // The state is set to stopped or playing at tempo 120 before the editors are built.
        state->set(PlaylistTransportState{{4}, {4}, 0, playing, 120.0f});
        // This editor only supplies the document; the view made below records the order.
        auto editor = makeEditor({song("Opener"), song("Lullaby", "Slow")});
        recorder.actions.clear();
        // A turn of the main queue begun by the new metronome: the start must come after it.
        std::vector<std::string> order;
        // Records action names in order. On SetMetronome it sets the state as the store would
        // (stopped, at Lullaby's tempo of 60) and posts a main-queue task, so an expected start
        // must come after that task.
        DispatchFunction dispatch = [&](const TactivoActions& action) {
            order.push_back(std::string(TactivoActions::names[std::size_t(action.kind())]));
            if (action.kind() == Kind::setMetronome) {
                state->set(PlaylistTransportState{{4}, {4}, 0, false, 60.0f});
                platform::DispatchQueue::main().async([&order] { order.push_back("later turn"); });
            }
            recorder.actions.push_back(action);
        };
        // A second view over the same document, sending its actions to the ordered dispatch.
        auto recording = std::make_unique<PlaylistView>(state, editor->document(), metronomes, dispatch);
        recording->selectSong(song("Lullaby", "Slow"));
        settle();
        std::vector<std::string> expected{"sendMetronomeStopCommand", "setCurrentMetronomeLocation", "setMetronome",
                                          "later turn"};
        if (playing)
            expected.push_back("sendMetronomeStartCommand");
        EXPECT_EQ(order, expected);
        // Action 1 is the location, and it carries the song's file inside the Slow subfolder.
        EXPECT_EQ(recorder.actions[1].as<TactivoActions::SetCurrentMetronomeLocation>()->url,
                  std::optional<fs::path>(testing::metronomesFolder() / "Slow" / "Lullaby.metronome"));
        if (playing) {
            EXPECT_EQ(recorder.actions.back().description(),
                      TactivoActions::sendMetronomeStartCommand(MetronomeInputType::none).description());
        }
    }
}

TEST_F(PlaylistEditorTest, TheFirstSongLoadsOnceAndTheSelectionOutlivesNewDocuments)
{
    auto editor = makeEditor({song("Opener"), song("Ballad")});
    // firstLoad holds until loadFirstSong runs, and that call loads Opener once.
    EXPECT_TRUE(editor->firstLoad());
    editor->loadFirstSong();
    settle();
    EXPECT_EQ(loads(), std::vector<std::string>{"stop,location,Opener"});
    EXPECT_FALSE(editor->firstLoad());
    // Selects Ballad, which must outlive the new document.
    editor->rows()[1]->click();
    settle();
    recorder.actions.clear();

    // A reread document with one song more, as a reload would hand the editor.
    auto reloaded = std::make_shared<PlaylistDocument>(folder / "Gig.playlist");
    reloaded->playlist = Playlist("Gig", {song("Opener"), song("Ballad"), song("Closer")});
    editor->setDocument(reloaded);
    // firstLoad is already false, so this second call dispatches nothing.
    editor->loadFirstSong();
    settle();
    EXPECT_TRUE(recorder.actions.empty());
    EXPECT_EQ(editor->selectedSong(), song("Ballad"));
    EXPECT_EQ(highlighted(*editor), std::vector<std::string>{"Ballad@1"});

    // An empty playlist loads nothing, yet it still clears firstLoad.
    auto empty = makeEditor({});
    recorder.actions.clear();
    empty->loadFirstSong();
    settle();
    EXPECT_TRUE(recorder.actions.empty());
    EXPECT_FALSE(empty->firstLoad());
}

TEST_F(PlaylistEditorTest, PickerLabelsShowEveryFolderWhileTheSongKeepsTheFirstOnly)
{
    struct Case {
        FilesystemRepresentation entry;
        QString label;
        PlaylistSong song;
    };
    // A label joins each folder below "metronomes" with "/" and drops only the ".metronome" ending
    // ("Two.Dots"). songFor keeps only the first folder, so A/B/Deep becomes Deep in A.
    const std::vector<Case> cases{
        {metronomeEntry({"metronomes"}, "Opener.metronome"), "Opener", song("Opener")},
        {metronomeEntry({"metronomes", "Slow"}, "Lullaby.metronome"), "Slow/Lullaby", song("Lullaby", "Slow")},
        {metronomeEntry({"metronomes", "A", "B"}, "Deep.metronome"), "A/B/Deep", song("Deep", "A")},
        {metronomeEntry({"metronomes"}, "Two.Dots.metronome"), "Two.Dots", song("Two.Dots")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label.toStdString());
        EXPECT_EQ(PlaylistView::songPickerLabel(test.entry), test.label);
        EXPECT_EQ(PlaylistView::songFor(test.entry), test.song);
    }

    // A song two folders deep is kept with the outer folder, where no such file lies.
    testing::writeMetronome(testing::metronomesFolder() / "A" / "B" / "Deep.metronome",
                            testing::namedMetronome("Deep"));
    // The picker lists these two entries, Slow/Lullaby and then A/B/Deep.
    metronomes->set({cases[1].entry, cases[2].entry});
    auto editor = makeEditor({});
    auto stack = std::make_shared<platform::NavigationController>(std::make_shared<platform::ViewController>());
    // Rebuilt with a Navigation whose second member pushes screens onto the stack; the first
    // member is left empty.
    editor = std::make_unique<PlaylistView>(
        state, editor->document(), metronomes, recorder.dispatch(),
        PlaylistView::Navigation{
            {}, [&](std::shared_ptr<platform::ViewController> screen) { stack->pushViewController(screen, false); }});
    // Add pushes a SongPicker onto the stack.
    editor->addButton()->click();
    auto picker = std::dynamic_pointer_cast<SongPicker>(stack->topViewController());
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->rows().size(), 2u);
    EXPECT_EQ(picker->rows()[1]->text(), "A/B/Deep");
    // Picking adds Deep in A and pops the picker.
    picker->rows()[1]->click();
    settle();
    EXPECT_EQ(stack->viewControllers().size(), 1u) << "a choice closes the picker";
    editor->addButton()->click();
    std::dynamic_pointer_cast<SongPicker>(stack->topViewController())->rows()[1]->click();
    settle();
    EXPECT_EQ(editor->songs(), (std::vector<PlaylistSong>{song("Deep", "A"), song("Deep", "A")}))
        << "an equal song is added again";
    recorder.actions.clear();
    // The song resolves to A/Deep.metronome, which does not exist, so only an alert comes and
    // nothing is selected.
    editor->rows()[0]->click();
    settle();
    EXPECT_EQ(recorder.kinds(), std::vector<Kind>{Kind::route}) << "only the alert that it could not be loaded";
    EXPECT_EQ(editor->selectedSong(), std::nullopt);
}

TEST_F(PlaylistEditorTest, EscapeOnTheSongPickerGoesBackAsItsBackDoes)
{
    metronomes->set({metronomeEntry({"metronomes"}, "Opener.metronome")});
    // Declared before the editor so the push callback can capture it, and set only afterwards,
    // since the stack's root wraps the editor.
    std::shared_ptr<platform::NavigationController> stack;
    auto* editor = new PlaylistView(state, makeEditor({})->document(), metronomes, recorder.dispatch(),
                                    PlaylistView::Navigation{{}, [&](std::shared_ptr<platform::ViewController> screen) {
                                                                 stack->pushViewController(screen, false);
                                                             }});
    stack = std::make_shared<platform::NavigationController>(std::make_shared<platform::ViewController>(editor));
    QWidget* window = stack->view();
    window->resize(400, 600);
    // Shown and made active so the key click is delivered to the focused widget.
    window->show();
    QApplication::setActiveWindow(window);
    // As a click on Add leaves it: the button has the keyboard.
    editor->addButton()->setFocus();
    editor->addButton()->click();
    ASSERT_EQ(stack->viewControllers().size(), 2u);

    // Escape is sent to the window, and the picker must close as its back action does, adding
    // nothing.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(stack->viewControllers().size(), 1u) << "Escape left the picker open";
    EXPECT_TRUE(editor->songs().empty()) << "Escape added a song";
}

TEST_F(PlaylistEditorTest, ASubFolderFromTheFileResolvesOnlyAsOnePlainNameInsideTheMetronomesFolder)
{
    const fs::path store = testing::metronomesFolder();
    tactivo::testing::TemporaryFolder outside;
    testing::writeMetronome(outside / "Bait.metronome", testing::namedMetronome("Bait"));
    testing::writeMetronome(outside / "Hidden" / "Bait.metronome", testing::namedMetronome("Bait"));
    // A folder link inside the store that leads outside, and a metronome file link to a file
    // outside.
    fs::create_directory_symlink(outside.path(), store / "Link");
    fs::create_symlink(outside / "Bait.metronome", store / "Sneaky.metronome");
    // The path from the store to the outside folder, used to build names that climb out.
    const std::string relative = fs::relative(outside.path(), store).string();
    // Names that try to leave the store: parent and current folder names, an empty folder,
    // relative paths out, a NUL inside "Slow", backslash separators, a dot-prefixed folder, the
    // folder link, the file link, a climb in the song name, and an absolute path.
    const std::vector<PlaylistSong> hostile{
        song("Bait", ".."),
        song("Bait", "."),
        song("Bait", ""),
        song("Bait", "../" + relative),
        song("Bait", relative),
        song("Bait", std::string("Slow\0x", 6)),
        song("Bait", "Slow\\..\\.."),
        song("Bait", ".Hidden"),
        song("Bait", "Link"),
        song("Sneaky"),
        song("../" + relative + "/Bait"),
        song("Bait", outside.path().string()),
    };
    // A name is made a file name first: whatever it holds, the file lies in the folder.
    const auto before = [&] {
        // Lists every path under the store's parent and under the outside folder, sorted, so any
        // file or folder that gets made shows up.
        std::vector<std::string> entries;
        for (const fs::path& root : {store.parent_path(), outside.path()})
            for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
                entries.push_back(it->path().string());
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    const std::vector<std::string> listing = before();
    for (const PlaylistSong& test : hostile) {
        SCOPED_TRACE(test.songName() + " in " + test.subdirectory().value_or("(top)"));
        const std::optional<fs::path> url = PlaylistView::songFileURL(test, false);
        // With no folder, any URL returned lies directly in the store, whatever the name holds.
        // The Sneaky file link and every song with a folder get no URL.
        if (url && test.subdirectory() == std::nullopt && test.songName() != "Sneaky")
            EXPECT_EQ(url->parent_path(), store);
        else
            EXPECT_EQ(url, std::nullopt);
        auto editor = makeEditor({test});
        recorder.actions.clear();
        // Each song fails to load and dispatches only an alert.
        editor->selectSong(test);
        settle();
        EXPECT_EQ(recorder.kinds(), std::vector<Kind>{Kind::route}) << "only the alert that it could not be loaded";
    }
    EXPECT_EQ(before(), listing) << "nothing was made inside or outside the store";

    // A plain missing folder is made, empty, and the song does not load.
    auto editor = makeEditor({song("Ballad", "New Set")});
    // "New Set" holds no file, so selecting the song makes the folder and alerts.
    recorder.actions.clear();
    editor->selectSong(song("Ballad", "New Set"));
    settle();
    EXPECT_EQ(recorder.kinds(), std::vector<Kind>{Kind::route});
    EXPECT_TRUE(fs::is_directory(store / "New Set"));
    EXPECT_TRUE(fs::is_empty(store / "New Set"));
    // An ordinary song in an existing subfolder resolves to its file.
    EXPECT_EQ(PlaylistView::songFileURL(song("Lullaby", "Slow"), false), store / "Slow" / "Lullaby.metronome");
}

TEST_F(PlaylistEditorTest, EditsAssignAPlaylistWithTheSameNameAndSaveIt)
{
    // The file is made first so each save writes over an existing file.
    testing::writeFile(folder / "Gig.playlist", "");
    auto editor = makeEditor({song("Opener"), song("Ballad"), song("Closer")});
    struct Step {
        std::function<void()> edit;
        std::vector<std::string> songs;
    };
    // moveSongs counts the destination in the list before removal. Moving 0 and 2 to 2 in Opener,
    // Ballad, Closer takes out Opener and Closer; one of them lay before 2, so they go back in at
    // 1, giving Ballad, Opener, Closer.
    const std::vector<Step> steps{
        {[&] { editor->moveSongs({0}, 3); }, {"Ballad", "Closer", "Opener"}},
        {[&] { editor->moveSongs({2}, 0); }, {"Opener", "Ballad", "Closer"}},
        {[&] {
             editor->moveSongs({0, 2}, 2);
         },
         {"Ballad", "Opener", "Closer"}},
        {[&] {
             editor->deleteSongs({0, 2});
         },
         {"Opener"}},
        {[&] { editor->addSong(metronomeEntry({"metronomes"}, "Closer.metronome")); }, {"Opener", "Closer"}},
    };
    for (const Step& step : steps) {
        step.edit();
        std::vector<std::string> shown;
        for (PlaylistSongRow* row : editor->rows())
            shown.push_back(row->text().toStdString());
        EXPECT_EQ(shown, step.songs) << "the editor redraws at once";
        // Waits for the background save, then decodes what it wrote.
        PlaylistDocument::waitForSaves();
        const auto saved = Playlist::decode(platform::PropertyListReader::read([&] {
            std::ifstream in(folder / "Gig.playlist", std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }()));
        EXPECT_EQ(saved.playlistName, "Gig");
        std::vector<std::string> names;
        for (const auto& entry : saved.songs)
            names.push_back(entry.songName());
        EXPECT_EQ(names, step.songs);
    }
    // The editor's title shows the playlist name.
    EXPECT_EQ(editor->titleLabel()->text(), "Gig");
}

// Clicks as the window hands them on: each to whatever widget of the editor
// lies under the point when it arrives.
class PlaylistClicksTest : public PlaylistEditorTest {
protected:
    // Writes the file so saves succeed, shows the editor at 400 by 600 so rows have real geometry,
    // settles, then enters edit mode.
    std::unique_ptr<PlaylistView> editingEditor(std::vector<PlaylistSong> songs)
    {
        testing::writeFile(folder / "Gig.playlist", "");
        auto editor = makeEditor(std::move(songs));
        editor->resize(400, 600);
        editor->show();
        settle();
        editor->setEditing(true);
        return editor;
    }

    static void send(QWidget& window, QEvent::Type type, QPoint at)
    {
        // childAt finds the deepest child under the point, as the window's own delivery would. A
        // failed ASSERT returns from this helper only.
        QWidget* target = window.childAt(at);
        ASSERT_NE(target, nullptr);
        const QPoint local = target->mapFrom(&window, at);
        // A press or a double click holds the left button; a release has none held.
        QMouseEvent event(type, local, target->mapToGlobal(local), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    // Lets the event loop run: the main queue and what went with deleteLater.
    void turn()
    {
        settle();
        // The queue runner does not run deferred deletes, so widgets freed with deleteLater go
        // here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A double click as Qt delivers one: press, release, double click,
    // release. Apart, the event loop runs after each; in one batch (a busy
    // main thread) not at all.
    void doubleClick(QWidget& window, QPoint at, bool oneBatch)
    {
        const QEvent::Type order[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                      QEvent::MouseButtonRelease};
        for (QEvent::Type type : order) {
            send(window, type, at);
            if (!oneBatch)
                turn();
        }
        turn();
    }

    static std::vector<std::string> names(const PlaylistView& editor)
    {
        std::vector<std::string> result;
        for (const PlaylistSong& entry : editor.songs())
            result.push_back(entry.songName());
        return result;
    }

    std::vector<std::string> savedNames()
    {
        std::ifstream in(folder / "Gig.playlist", std::ios::binary);
        const Playlist saved =
            Playlist::decode(platform::PropertyListReader::read(std::string(std::istreambuf_iterator<char>(in), {})));
        std::vector<std::string> result;
        for (const PlaylistSong& entry : saved.songs)
            result.push_back(entry.songName());
        return result;
    }
};

TEST_F(PlaylistClicksTest, ADoubleClickOnAMinusRemovesTheSongItWasPressedOnAndNoOther)
{
    struct Case {
        std::vector<std::string> songs;
        std::size_t row;
        std::vector<std::string> left;
    };
    // In each case only the song under the minus goes: with Opener twice, row 0 removes just the
    // first Opener.
    const Case cases[] = {
        {{"Opener", "Ballad", "Closer", "Opener"}, 0, {"Ballad", "Closer", "Opener"}},
        {{"Opener", "Ballad", "Closer", "Opener"}, 2, {"Opener", "Ballad", "Opener"}},
        // The row shows an equal song after the first removal: still only one goes.
        {{"Ballad", "Ballad", "Closer"}, 0, {"Ballad", "Closer"}},
    };
    for (bool oneBatch : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(oneBatch ? "one batch, " : "apart, ") + "row " + std::to_string(c.row));
            std::vector<PlaylistSong> songs;
            for (const std::string& name : c.songs)
                songs.push_back(song(name));
            auto editor = editingEditor(std::move(songs));
            // x 22 at half the row height hits the row's minus; mapTo turns it into a point in the
            // editor.
            const QPoint minus =
                editor->rows().at(c.row)->mapTo(editor.get(), QPoint(22, PlaylistSongRow::rowHeight / 2));
            doubleClick(*editor, minus, oneBatch);
            EXPECT_EQ(names(*editor), c.left);
            PlaylistDocument::waitForSaves();
            // The save matches what the editor shows.
            EXPECT_EQ(savedNames(), c.left);
        }
    }
}

TEST_F(PlaylistClicksTest, APressWhoseRowShowsAnotherSongByItsReleaseRemovesOrMovesNothing)
{
    for (bool grip : {false, true}) {
        SCOPED_TRACE(grip ? "the grip" : "the minus");
        auto editor = editingEditor({song("Opener"), song("Ballad"), song("Closer")});
        // x 22 is the minus; 20 from the right edge is the grip.
        const int x = grip ? editor->rows().at(0)->width() - 20 : 22;
        const QPoint at = editor->rows().at(0)->mapTo(editor.get(), QPoint(x, PlaylistSongRow::rowHeight / 2));
        send(*editor, QEvent::MouseButtonPress, at);
        // Another program's version arrives while the button is held.
        auto reloaded = std::make_shared<PlaylistDocument>(folder / "Gig.playlist");
        reloaded->playlist = Playlist("Gig", {song("Ballad"), song("Closer"), song("Opener")});
        editor->setDocument(reloaded);
        // For the grip the release lands near the bottom of row 2, as a drag would end; for the
        // minus it comes where the press was.
        const QPoint below = editor->rows().at(2)->mapTo(editor.get(), QPoint(x, PlaylistSongRow::rowHeight - 2));
        send(*editor, QEvent::MouseButtonRelease, grip ? below : at);
        turn();
        // The press began on Opener, which the reload moved, so neither a removal nor a move
        // follows.
        EXPECT_EQ(names(*editor), (std::vector<std::string>{"Ballad", "Closer", "Opener"}));
    }
}

TEST_F(PlaylistClicksTest, ASongsMenuDeletesTheSongItWasOpenedOnOnceThoughAClickReachesItAfterItClosed)
{
    auto editor = editingEditor({song("Opener"), song("Ballad"), song("Closer")});
    PlaylistSongRow* row = editor->rows().at(1);
    const QPoint centre = row->rect().center();
    // A context-menu request at the centre of row 1, Ballad; the row opens a QMenu child with one
    // action.
    QContextMenuEvent request(QContextMenuEvent::Mouse, centre, row->mapToGlobal(centre));
    QApplication::sendEvent(row, &request);
    QMenu* menu = row->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    const QPoint entry = menu->actionGeometry(menu->actions().front()).center();
    // A busy main thread reads the second click before the closed menu is freed.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        // The events go straight to the menu. The first release triggers the action and closes the
        // menu, and the double click and last release still arrive.
        QMouseEvent event(type, entry, menu->mapToGlobal(entry), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(menu, &event);
    }
    // Ballad alone is removed.
    EXPECT_EQ(names(*editor), (std::vector<std::string>{"Opener", "Closer"}));
    // Frees the closed menu.
    turn();

    // A menu left open while another program's version arrived deletes
    // nothing: the song it names no longer stands where it was opened.
    row = editor->rows().at(0);
    QApplication::sendEvent(row, &request);
    menu = nullptr;
    // Other menus may remain children of the row; the visible one is the one just opened.
    for (QMenu* candidate : row->findChildren<QMenu*>())
        if (candidate->isVisible())
            menu = candidate;
    ASSERT_NE(menu, nullptr);
    // Row 0 held Opener when the menu opened, and the reload puts Closer there.
    auto reloaded = std::make_shared<PlaylistDocument>(folder / "Gig.playlist");
    reloaded->playlist = Playlist("Gig", {song("Closer"), song("Opener")});
    editor->setDocument(reloaded);
    menu->actions().front()->trigger();
    EXPECT_EQ(names(*editor), (std::vector<std::string>{"Closer", "Opener"}));
}

// The host on a navigation stack, over a real playlist file.
class PlaylistHostTest : public PlaylistEditorTest {
protected:
    // Writes an XML property list for an empty playlist named Gig, with the keys playlist_name and
    // songs.
    void SetUp() override
    {
        PlaylistEditorTest::SetUp();
        testing::writeFile(url, R"(<?xml version="1.0"?><plist version="1.0"><dict>
<key>playlist_name</key><string>Gig</string><key>songs</key><array/></dict></plist>)");
    }

    std::shared_ptr<PlaylistScreenWrapper> open(const fs::path& file)
    {
        // Pushes without animation and asks for the view so the host builds it; its editor exists
        // only after a settle.
        auto host = std::make_shared<PlaylistScreenWrapper>(file, state, metronomes, recorder.dispatch());
        stack->pushViewController(host, false);
        host->view();
        return host;
    }

    // Gig with Opener, Ballad and Closer, opened and settled.
    std::shared_ptr<PlaylistScreenWrapper> openGig()
    {
        // Writes Gig with its three songs as an XML property list.
        testing::writeFile(url, platform::PropertyListWriter::xmlData(
                                    Playlist("Gig", {song("Opener"), song("Ballad"), song("Closer")}).encode()));
        auto host = open(url);
        settle();
        return host;
    }

    std::vector<std::string> fileSongs()
    {
        std::ifstream in(url, std::ios::binary);
        const Playlist saved =
            Playlist::decode(platform::PropertyListReader::read(std::string(std::istreambuf_iterator<char>(in), {})));
        std::vector<std::string> names;
        for (const auto& entry : saved.songs)
            names.push_back(entry.songName());
        return names;
    }

    static std::vector<std::string> names(const std::vector<PlaylistSong>& songs)
    {
        std::vector<std::string> result;
        for (const auto& entry : songs)
            result.push_back(entry.songName());
        return result;
    }

    fs::path url = folder / "Gig.playlist";
    std::shared_ptr<platform::NavigationController> stack =
        std::make_shared<platform::NavigationController>(std::make_shared<platform::ViewController>());
};

TEST_F(PlaylistHostTest, ABlankHostShowsTheEditorOnceLoadedAndEverySaveReloadsIt)
{
    // Collects console output to check the two loading lines.
    platform::ConsoleCapture console;
    auto host = open(url);
    // Nothing is shown until the load posts back.
    EXPECT_EQ(host->editor(), nullptr);
    settle();
    ASSERT_NE(host->editor(), nullptr);
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Loading: " + StorageFiles::fileURLString(url),
                                                         "Loaded playlist: " + StorageFiles::fileURLString(url)}));
    PlaylistView* editor = host->editor();
    const auto first = host->playlistDocument();

    // Another playlist's save reloads this one too, keeping the editor.
    auto other = std::make_shared<PlaylistDocument>(folder / "Other.playlist");
    // Saving another playlist still gives this host a new document while keeping the same editor.
    other->playlist = Playlist("Other", {});
    other->saveInBackground();
    settle();
    EXPECT_NE(host->playlistDocument(), first);
    EXPECT_EQ(host->editor(), editor);

    fs::create_directories(folder / "Not A Playlist");
    // A directory without the playlist ending leaves the host blank.
    auto blank = open(folder / "Not A Playlist");
    settle();
    EXPECT_EQ(blank->editor(), nullptr);
}

TEST_F(PlaylistHostTest, ReloadsReadBeforeTheLatestEditAreIgnoredSoNoEditIsLost)
{
    auto host = open(url);
    settle();
    PlaylistView* editor = host->editor();
    ASSERT_NE(editor, nullptr);
    // Each add starts a save of the whole list.
    const auto add = [&](const std::string& name) {
        editor->addSong(metronomeEntry({"metronomes"}, name + ".metronome"));
    };

    // The first save's reload reads the file before the second edit lands on screen.
    add("Opener");
    // Lets the first save finish and its reload read the file before Ballad is added.
    PlaylistDocument::waitForSaves();
    main->runPending();
    platform::DispatchQueue::global(platform::QualityOfService::background).waitUntilIdle();
    add("Ballad");
    main->runPending();
    add("Closer");
    settle();
    // The stale reload replaced neither Ballad nor Closer, in the editor or in the file.
    EXPECT_EQ(names(editor->songs()), (std::vector<std::string>{"Opener", "Ballad", "Closer"}));
    EXPECT_EQ(fileSongs(), (std::vector<std::string>{"Opener", "Ballad", "Closer"}));

    // Ten quick edits, the queues let run at different points between them.
    std::vector<std::string> expected = names(editor->songs());
    // Saves, the main queue and the background queue run at different edits, which varies how they
    // interleave.
    for (int edit = 0; edit < 10; ++edit) {
        add("Song " + std::to_string(edit));
        expected.push_back("Song " + std::to_string(edit));
        if (edit % 3 == 0)
            PlaylistDocument::waitForSaves();
        if (edit % 2 == 0)
            main->runPending();
        if (edit % 4 == 1)
            platform::DispatchQueue::global(platform::QualityOfService::background).waitUntilIdle();
    }
    settle();
    EXPECT_EQ(names(editor->songs()), expected);
    EXPECT_EQ(fileSongs(), expected);
}

TEST_F(PlaylistHostTest, AnEditOverAVersionAnotherProgramWroteIsRefusedAndTheNewVersionShown)
{
    const auto writeSongs = [&](const std::vector<std::string>& songs) {
        std::vector<PlaylistSong> list;
        for (const auto& name : songs)
            list.push_back(song(name));
        testing::writeFile(url, platform::PropertyListWriter::xmlData(Playlist("Gig", list).encode()));
    };
    writeSongs({"Opener", "Ballad", "Closer"});
    auto host = open(url);
    settle();
    PlaylistView* editor = host->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(names(editor->songs()), (std::vector<std::string>{"Opener", "Ballad", "Closer"}));

    writeSongs({"Ballad", "Opener", "Lullaby"}); // another program
    recorder.actions.clear();
    // Deletes Ballad from the shown version. The save is refused, and the file's version comes on
    // screen.
    editor->deleteSongs({1});
    settle();
    EXPECT_EQ(fileSongs(), (std::vector<std::string>{"Ballad", "Opener", "Lullaby"}));
    EXPECT_EQ(names(editor->songs()), (std::vector<std::string>{"Ballad", "Opener", "Lullaby"}));
    // The refusal is reported with exactly one alert.
    ASSERT_EQ(recorder.actions.size(), 1u);
    EXPECT_EQ(recorder.actions[0].description(),
              TactivoActions::route(RouteTypes::showAlert("Playlist changed elsewhere",
                                                          "\"Gig\" was changed by another program. Your last change "
                                                          "was not saved; the playlist now shows the other version."))
                  .description());

    // Shown, the new version is what the next edit changes.
    editor->deleteSongs({2});
    settle();
    // The next delete works on the shown version, so Lullaby at 2 goes.
    EXPECT_EQ(fileSongs(), (std::vector<std::string>{"Ballad", "Opener"}));
    EXPECT_EQ(recorder.actions.size(), 1u);
}

TEST_F(PlaylistHostTest, APlaylistDeletedElsewhereIsSaidOnceAndClosedWithWhatWasOpenedFromIt)
{
    auto host = openGig();
    PlaylistView* editor = host->editor();
    ASSERT_NE(editor, nullptr);
    // Opens the picker so that closing has more than the host to remove.
    editor->openSongPicker();
    auto picker = std::dynamic_pointer_cast<SongPicker>(stack->topViewController());
    ASSERT_NE(picker, nullptr);

    fs::remove(url); // another program
    recorder.actions.clear();
    editor->deleteSongs({0});
    // Two deletes over the missing file still give a single alert.
    editor->deleteSongs({0});
    settle();
    EXPECT_FALSE(fs::exists(url)) << "a playlist deleted elsewhere is not made again";
    ASSERT_EQ(recorder.actions.size(), 1u);
    EXPECT_EQ(recorder.actions[0].description(),
              TactivoActions::route(RouteTypes::showAlert("Playlist deleted elsewhere",
                                                          "\"Gig\" was deleted or moved while it was open. Your "
                                                          "changes since then were not saved, and the playlist has "
                                                          "been closed."))
                  .description());
    // Both host and picker are gone, and only the root stays.
    EXPECT_EQ(stack->viewControllers().size(), 1u);

    // Whatever is still under way says nothing more.
    editor->deleteSongs({0});
    // The editor still exists after closing, and its edits neither save nor alert.
    settle();
    EXPECT_EQ(recorder.actions.size(), 1u);
    EXPECT_FALSE(fs::exists(url));
}

// An edit whose save fails (a failing disk here; a full disk the same) says
// why, and stays shown; the next edit that saves writes it too.
TEST_F(PlaylistHostTest, AnEditThatCannotBeSavedSaysWhyAndStaysShown)
{
    auto host = openGig();
    PlaylistView* editor = host->editor();
    ASSERT_NE(editor, nullptr);

    // Reading this process's memory from address 0 fails, as a failing disk does.
    fs::rename(url, folder / "kept");
    // The playlist is kept aside, and the link now standing at its url makes the save fail.
    fs::create_symlink("/proc/self/mem", url);
    recorder.actions.clear();
    editor->deleteSongs({0});
    settle();
    // One alert carries the system's error text.
    ASSERT_EQ(recorder.actions.size(), 1u);
    EXPECT_EQ(recorder.actions[0].description(),
              TactivoActions::route(RouteTypes::showAlert("Error", "Error saving this file: Input/output error"))
                  .description());
    // The editor stays, with the edit still shown.
    EXPECT_EQ(host->editor(), editor);
    EXPECT_EQ(names(editor->songs()), (std::vector<std::string>{"Ballad", "Closer"}));

    // With the kept file back, the next delete saves both deletions, leaving only Closer, and no
    // new alert comes.
    fs::remove(url);
    fs::rename(folder / "kept", url);
    editor->deleteSongs({0});
    settle();
    EXPECT_EQ(fileSongs(), std::vector<std::string>{"Closer"});
    EXPECT_EQ(recorder.actions.size(), 1u);
}

// Opening a playlist that cannot be read (a failing disk, no playlist in the
// file, no file) says so, as opening a metronome does, and the screen goes
// instead of staying blank. A reload that cannot read the file keeps what is
// shown and says nothing.
TEST_F(PlaylistHostTest, AnOpeningThatCannotReadThePlaylistSaysSoAndGoesWhileAFailedReloadKeepsTheEditor)
{
    // Reading this process's memory from address 0 fails, as a failing disk does.
    fs::create_symlink("/proc/self/mem", folder / "Unreadable.playlist");
    // A file that is not a property list.
    testing::writeFile(folder / "Text.playlist", "not a property list");
    // A directory with the playlist ending.
    fs::create_directories(folder / "Folder.playlist");
    // Each case fails with one alert that names the file without its ending, and the host is
    // popped.
    for (const std::string name : {"Unreadable", "Text", "Missing", "Folder"}) {
        SCOPED_TRACE(name);
        recorder.actions.clear();
        auto host = open(folder / (name + ".playlist"));
        settle();
        EXPECT_EQ(host->editor(), nullptr);
        ASSERT_EQ(recorder.actions.size(), 1u);
        EXPECT_EQ(recorder.actions[0].description(),
                  TactivoActions::route(RouteTypes::showAlert("Error", "There was an error opening \"" + name +
                                                                           "\": it is not a readable playlist"))
                      .description());
        EXPECT_EQ(stack->viewControllers().size(), 1u);
    }

    auto host = open(url);
    settle();
    PlaylistView* editor = host->editor();
    ASSERT_NE(editor, nullptr);
    const auto shown = host->playlistDocument();
    fs::rename(url, folder / "kept");
    // The shown playlist's url now leads to the failing link.
    fs::create_symlink("/proc/self/mem", url);
    recorder.actions.clear();
    // Another playlist's save triggers a reload of this one, and that reload cannot read the file.
    auto other = std::make_shared<PlaylistDocument>(folder / "Other.playlist");
    other->playlist = Playlist("Other", {});
    other->saveInBackground();
    settle();
    // The editor, the document and the stack stay as they were, and nothing is said.
    EXPECT_EQ(host->editor(), editor);
    EXPECT_EQ(host->playlistDocument(), shown);
    EXPECT_EQ(recorder.actions.size(), 0u);
    EXPECT_EQ(stack->viewControllers().size(), 2u);
}

} // namespace
} // namespace tactivo

/*
 * Tests the import of opened files: single items, .metronomes packages, presets, playlists and
 * sounds copied from an outside folder into the local store, chosen by extension and reported
 * through routes. ImportTest calls the static importFile directly and settles, returning what was
 * dispatched; routes strips the wrapper from route actions. Other tests go through the importFile
 * action, OpenedFileImports or a forked copy of the tactivo program. Together they check batching
 * into one alert, stopping between items, name cutting and numbering, and refusal of pipes, huge
 * files, hidden names and undecodable sounds. The last test calls
 * ImportNameReservation::fittingName directly.
 */
#include "tests/app/effects/FileSystemTestSupport.h"
#include "tests/app/effects/PrivateMounts.h"

#include "app/effects/ImportNameReservation.h"
#include "app/effects/OpenedFileImports.h"

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <climits>
#include <future>
#include <map>
#include <thread>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using testing::FileSystemTest;
using testing::PrivateMounts;

// Route payloads in the form routes leaves them: one for an import that yields one metronome, the
// next for one that yields several.
const std::string importedOne =
    R"(showAlert(title: "Metronome imported", message: "Your metronome file has been imported into Tactivo in the \"Imported\" folder"))";
const std::string importedMany =
    R"(showAlert(title: "Metronomes imported", message: "Your metronomes file has been imported into Tactivo in the \"Imported\" folder"))";

class ImportTest : public FileSystemTest {
protected:
    // The actions an import dispatches, without the library's own follow-ups.
    std::vector<std::string> import(const fs::path& url)
    {
        // Cleared first so only this import's actions are returned; settle waits for the
        // background writes before the caller looks at the folder.
        dispatched.clear();
        FileSystemMiddleware::importFile(url, dispatchFunction());
        settle();
        return dispatched;
    }

    std::vector<std::string> routes(const std::vector<std::string>& actions)
    {
        std::vector<std::string> result;
        for (const std::string& action : actions) {
            // "route(type: " is 12 characters, and the extra 1 drops the closing parenthesis:
            // "route(type: savedScreen)" has 24 characters, and substr(12, 11) gives
            // "savedScreen".
            if (action.starts_with("route(type: "))
                result.push_back(action.substr(12, action.size() - 13));
        }
        return result;
    }

    // Pairs the name decoded from each stored item with its file name, so a test sees both the
    // name written inside and the one on disk.
    std::vector<std::string> importedNames()
    {
        std::vector<std::string> names;
        for (const std::string& entry : tree(local / "metronomes" / "Imported"))
            names.push_back(
                MetronomeFileSystemInterface::convertFileToMetronome(local / "metronomes" / "Imported" / entry).name() +
                " in " + entry);
        return names;
    }

    // Writes into the outside folder, not the store, so tests can check that the opened file is
    // left untouched.
    fs::path incoming(const std::string& name, const std::string& bytes)
    {
        const fs::path url = outside / name;
        writeBytes(url, bytes);
        return url;
    }
};

TEST_F(ImportTest, SameNamesInOneImportAreAllKeptUnderReservedNames)
{
    const fs::path package = incoming(
        "Set.metronomes",
        packageBytes({metronomeNamed("Groove", 90), metronomeNamed("Groove", 100), metronomeNamed("Groove", 110)}));
    EXPECT_EQ(routes(import(package)), (std::vector<std::string>{"savedScreen", importedMany}));
    // The order comes from the sort in tree: a space sorts before a dot, so "Groove (2).metronome"
    // and "Groove (3).metronome" come before "Groove.metronome".
    EXPECT_EQ(importedNames(),
              (std::vector<std::string>{"Groove (2) in Groove (2).metronome", "Groove (3) in Groove (3).metronome",
                                        "Groove in Groove.metronome"}));
    // Read back in name order; the tempos 90, 100, 110 show that the numbers follow package order.
    std::vector<float> tempos;
    for (const char* file : {"Groove.metronome", "Groove (2).metronome", "Groove (3).metronome"})
        tempos.push_back(
            MetronomeFileSystemInterface::convertFileToMetronome(local / "metronomes" / "Imported" / file).bpm());
    EXPECT_EQ(tempos, (std::vector<float>{90, 100, 110}));

    // The next opened file of the batch sees these and never replaces them.
    import(incoming("Groove.metronome", itemBytes(metronomeNamed("Groove", 120))));
    EXPECT_EQ(importedNames().size(), 4u);
    EXPECT_EQ(
        MetronomeFileSystemInterface::convertFileToMetronome(local / "metronomes" / "Imported" / "Groove (4).metronome")
            .bpm(),
        120.0f);
}

TEST_F(ImportTest, ExtensionsDecideWhatIsReadAndWhatTheUserIsShown)
{
    Subdivision preset;
    preset.setName("Shuffle");
    struct Case {
        const char* label;
        std::string file;
        std::string bytes;
        std::vector<std::string> routes;
        std::string stored;
    };
    // Item type follows the extension: a package inside a .metronome file is still read as several
    // items, and matching is case-sensitive, so .METRONOME is refused. A preset shows no route at
    // all and a playlist only savedScreen.
    const std::vector<Case> cases{
        {"one metronome",
         "One.metronome",
         itemBytes(metronomeNamed("One")),
         {"savedScreen", importedOne},
         "metronomes/Imported/One.metronome"},
        {"a package named .metronome",
         "Two.metronome",
         packageBytes({metronomeNamed("A"), metronomeNamed("B")}),
         {"savedScreen", importedMany},
         "metronomes/Imported/B.metronome"},
        {"package of one",
         "Single.metronomes",
         packageBytes({metronomeNamed("Solo")}),
         {"savedScreen", importedOne},
         "metronomes/Imported/Solo.metronome"},
        {"preset", "Shuffle.preset", itemBytes(preset), {}, "presets/Shuffle.preset"},
        {"playlist", "Gig.playlist", itemBytes(Playlist("Gig", {})), {"savedScreen"}, "playlists/Gig.playlist"},
        {"sound",
         "Cowbell.wav",
         readBytes(fs::path(TACTIVO_BUILD_RESOURCES_DIR) / "sounds" / "1.wav"),
         {R"(showAlert(title: "Sound imported", message: "Your sound file has been imported into Tactivo."))"},
         "sounds/Cowbell.wav"},
        {"capitals",
         "Loud.METRONOME",
         itemBytes(metronomeNamed("Loud")),
         {R"(showAlert(title: "Error", message: "Unsure of file type -- please check the extension"))"},
         ""},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.label);
        const fs::path url = incoming(entry.file, entry.bytes);
        EXPECT_EQ(routes(import(url)), entry.routes);
        if (!entry.stored.empty()) {
            EXPECT_TRUE(fs::exists(local / entry.stored));
        }
        // The opened file is left where it was.
        EXPECT_EQ(readBytes(url), entry.bytes);
    }
    // The refused capitals file leaves no Loud folder under metronomes; tree also returns an empty
    // list when that folder is absent.
    EXPECT_EQ(tree(local / "metronomes" / "Loud"), std::vector<std::string>{});
}

TEST_F(ImportTest, UnreadableFilesShowTheErrorWithTheOpenedFileAndStoreNothing)
{
    const std::vector<std::string> before = tree(local);
    const fs::path bad = incoming("Bad.preset", "<plist><dict><key>x</key>");
    // A plist cut off mid-dict is reported as badData carrying the opened file's URL.
    EXPECT_EQ(routes(import(bad)),
              std::vector<std::string>{
                  "showAlert(title: \"Error\", message: \"There was an error importing this file: badData(url: " +
                  StorageFiles::fileURLString(bad) + ")\")"});
    const fs::path missing = outside / "Missing.metronome";
    const auto shown = routes(import(missing));
    ASSERT_EQ(shown.size(), 1u);
    // For a missing file only the start of the message is checked.
    EXPECT_TRUE(
        shown[0].starts_with(R"(showAlert(title: "Error", message: "There was an error importing this file: )"));
    EXPECT_EQ(tree(local), before);
}

TEST_F(ImportTest, PipesDevicesAndOversizedFilesAreRefusedWithoutWaiting)
{
    const fs::path pipe = outside / "Pipe.metronome";
    // A FIFO with no writer, a file one byte over maximumItemFileSize made by resize_file, a
    // directory with an item extension, and a path under /dev each stand for a read that must not
    // be attempted.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path huge = outside / "Huge.metronome";
    writeBytes(huge, "");
    fs::resize_file(huge, FileSystemGuards::maximumItemFileSize + 1);
    const fs::path folderNamedLikeAFile = outside / "Folder.playlist";
    fs::create_directories(folderNamedLikeAFile);

    for (const fs::path& url : {pipe, huge, folderNamedLikeAFile, fs::path("/dev/zero.wav")}) {
        SCOPED_TRACE(url.string());
        // A read that waited for a writer would never finish.
        auto done = std::async(std::launch::async, [url] {
            std::vector<std::string> result;
            FileSystemMiddleware::importFile(
                url, [&result](const TactivoActions& action) { result.push_back(action.description()); });
            return result;
        });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const std::vector<std::string> shown = done.get();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].starts_with(
            R"(route(type: showAlert(title: "Error", message: "There was an error importing this file: )"))
            << shown[0];
    }
    // No refused file causes the Imported folder to be created.
    EXPECT_FALSE(fs::exists(local / "metronomes" / "Imported"));
}

TEST_F(ImportTest, ImportActionStopsTheMetronomeAndImportsLaterOnTheMainQueue)
{
    const fs::path url = incoming("Later.metronome", itemBytes(metronomeNamed("Later")));
    dispatch(TactivoActions::importFile(url));
    // The action is answered at once with a stop command and a "Handle:" console line, but the
    // file is only written once settle runs the main queue and the import.
    EXPECT_EQ(dispatched, (std::vector<std::string>{"importFile(url: " + StorageFiles::fileURLString(url) + ")",
                                                    "sendMetronomeStopCommand"}));
    const auto lines = console.lines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Handle: " + StorageFiles::fileURLString(url) + " of type: metronome"),
        lines.end());
    EXPECT_FALSE(fs::exists(local / "metronomes" / "Imported" / "Later.metronome"));
    settle();
    EXPECT_TRUE(fs::exists(local / "metronomes" / "Imported" / "Later.metronome"));
}

TEST_F(ImportTest, WithoutATemporaryFolderImportsAndSharesFailWithAnAlert)
{
    TACTIVO_IN_PRIVATE_MOUNTS();
    // TMPDIR and /tmp both read-only: no private folder can be made.
    const fs::path url = incoming("Groove.metronome", itemBytes(metronomeNamed("Groove")));
    // The sandbox stays writable so the store still works and only the temporary paths fail.
    ASSERT_TRUE(PrivateMounts::keepWritable(folder.path()));
    ASSERT_TRUE(PrivateMounts::makeReadOnly(folder / "tmp"));
    ASSERT_TRUE(PrivateMounts::makeReadOnly("/tmp"));

    EXPECT_EQ(
        routes(import(url)),
        std::vector<std::string>{
            R"(showAlert(title: "Error", message: "There was an error importing this file: No temporary folder: Read-only file system"))"});
    dispatched.clear();
    // The action path fails the same way, with one alert and nothing stored.
    dispatch(TactivoActions::importFile(url));
    settle();
    EXPECT_EQ(routes(dispatched).size(), 1u);
    EXPECT_FALSE(fs::exists(local / "metronomes" / "Imported" / "Groove.metronome"));

    dispatched.clear();
    // Export needs a temporary folder too, and reports it with its own title text; the std::any
    // argument is empty.
    dispatch(TactivoActions::exportMetronomeItem(metronomeNamed("Groove"), std::any()));
    EXPECT_EQ(
        routes(dispatched),
        std::vector<std::string>{
            R"(showAlert(title: "Error", message: "Error exporting this file: No temporary folder: Read-only file system"))"});
}

TEST_F(ImportTest, NamesAreCutToWhatTheFileSystemTakesAndHiddenNamesAreRefused)
{
    const std::string longName(400, 'a');
    std::string accented;
    for (int i = 0; i < 200; ++i)
        accented += "\xC3\xA9"; // é, two bytes
    const std::string huge(1 << 20, 'z');
    // Room for the name once ".metronome" is added, so the longest stored file name is exactly
    // NAME_MAX bytes.
    const std::string cutLong(NAME_MAX - std::string_view(".metronome").size(), 'a');
    const std::string cutAccented = accented.substr(0, 244); // 122 whole characters
    const std::string error = R"(showAlert(title: "Error", message: "There was an error importing this file: )";
    struct Case {
        const char* label;
        std::vector<Metronome> package;
        std::vector<std::string> routes;
        std::vector<std::string> stored; // names inside Imported, each its file's own name
    };
    const std::vector<Case> cases{
        {"400 characters", {metronomeNamed(longName)}, {"savedScreen", importedOne}, {cutLong}},
        {"two bytes each, cut between characters",
         {metronomeNamed(accented)},
         {"savedScreen", importedOne},
         {cutAccented}},
        {"a megabyte", {metronomeNamed(huge)}, {"savedScreen", importedOne}, {huge.substr(0, cutLong.size())}},
        {"the same long name twice keeps the number whole",
         {metronomeNamed(longName), metronomeNamed(longName)},
         {"savedScreen", importedMany},
         {cutLong, cutLong.substr(0, cutLong.size() - 4) + " (2)"}},
        {"dot", {metronomeNamed(".")}, {error + R"(The name \".\" would make a hidden file"))"}, {}},
        {"dot dot", {metronomeNamed("..")}, {error + R"(The name \"..\" would make a hidden file"))"}, {}},
        {"hidden", {metronomeNamed(".hidden")}, {error + R"(The name \".hidden\" would make a hidden file"))"}, {}},
        {"empty", {metronomeNamed("")}, {error + R"(The name \"\" would make a hidden file"))"}, {}},
        {"only what was written counts",
         {metronomeNamed(".hidden"), metronomeNamed("Shown")},
         {"savedScreen", importedOne},
         {"Shown"}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.label);
        // Cleared per case so names reserved by an earlier case do not add numbers to this one.
        fs::remove_all(local / "metronomes");
        EXPECT_EQ(routes(import(incoming("In.metronomes", packageBytes(entry.package)))), entry.routes);
        std::vector<std::string> stored;
        for (const std::string& file : tree(local / "metronomes" / "Imported")) {
            const fs::path path = local / "metronomes" / "Imported" / file;
            EXPECT_LE(file.size(), static_cast<std::size_t>(NAME_MAX));
            const std::string name = MetronomeFileSystemInterface::convertFileToMetronome(path).name();
            // Each stored file name must be its decoded name plus the extension, checking that
            // cutting changes both together.
            EXPECT_EQ(name + ".metronome", file);
            stored.push_back(name);
        }
        std::sort(stored.begin(), stored.end());
        std::vector<std::string> expected = entry.stored;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(stored, expected);
    }
}

TEST_F(ImportTest, SoundsAreKeptOnlyWhenTheyDecode)
{
    const std::string sound = readBytes(fs::path(TACTIVO_BUILD_RESOURCES_DIR) / "sounds" / "1.wav");
    struct Case {
        const char* file;
        std::string bytes;
        bool kept;
    };
    // A text file named .wav, an empty .mp3 and a 12-byte header are refused because they do not
    // decode; the hidden name is refused even with valid sound data. Every case shows exactly one
    // alert.
    const std::vector<Case> cases{
        {"passwd.wav", "root:x:0:0:root:/root:/bin/bash\n", false},
        {"Empty.mp3", "", false},
        {"Header only.wav", sound.substr(0, 12), false},
        {".hidden.wav", sound, false},
        {"Click.wav", sound, true},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.file);
        const auto shown = routes(import(incoming(entry.file, entry.bytes)));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].starts_with(R"(showAlert(title: "Sound imported")"), entry.kept) << shown[0];
        EXPECT_EQ(fs::exists(local / "sounds" / entry.file), entry.kept);
    }
    // Only the decodable, shown name remains in the sounds folder.
    EXPECT_EQ(tree(local / "sounds"), std::vector<std::string>{"Click.wav"});
}

TEST_F(ImportTest, OpenedFilesOfOneBatchEndInOneAlertThatSumsThemUp)
{
    std::vector<fs::path> urls;
    for (int i = 0; i < 12; ++i)
        urls.push_back(incoming("M" + std::to_string(i) + ".metronome", itemBytes(metronomeNamed("Same"))));
    urls.push_back(incoming("List.playlist", itemBytes(Playlist("List", {}))));
    for (const char* missing : {"Gone 1.metronome", "Gone 2.preset", "Gone 3.playlist", "Gone 4.wav", "Gone 5.wav"})
        urls.push_back(outside / missing);
    urls.push_back(incoming("Notes.txt", "text"));
    for (const fs::path& url : urls)
        dispatch(TactivoActions::importFile(url));
    // The store goes on at once: nothing is read on the main thread.
    EXPECT_EQ(std::count(dispatched.begin(), dispatched.end(), "sendMetronomeStopCommand"), 1);
    dispatched.clear();
    settle();
    // There are 12 metronomes, 1 playlist, 5 missing files and 1 .txt, so 13 of 19 are imported.
    // The 6 not imported list the first three and then "and 3 more".
    EXPECT_EQ(
        routes(dispatched),
        (std::vector<std::string>{
            "savedScreen",
            R"(showAlert(title: "Some files not imported", message: "13 of 19 files imported into Tactivo. Not imported: Gone 1.metronome, Gone 2.preset, Gone 3.playlist and 3 more."))"}));
    EXPECT_EQ(tree(local / "metronomes" / "Imported").size(), 12u);
    // All twelve carry the name Same, so reservation numbers them up to Same (12).
    EXPECT_TRUE(fs::exists(local / "metronomes" / "Imported" / "Same (12).metronome"));

    // A later file is a batch of its own, told as before.
    dispatched.clear();
    dispatch(TactivoActions::importFile(incoming("Solo.metronome", itemBytes(metronomeNamed("Solo")))));
    settle();
    EXPECT_EQ(routes(dispatched), (std::vector<std::string>{"savedScreen", importedOne}));
}

TEST_F(ImportTest, FilesOpenedWhileABatchIsImportedMakeABatchAndAnAlertOfTheirOwn)
{
    // Long enough to be still at work when the later launch comes.
    std::vector<Metronome> many;
    for (int i = 0; i < 100; ++i)
        many.push_back(metronomeNamed("Take " + std::to_string(i)));
    dispatch(TactivoActions::importFile(incoming("Many.metronomes", packageBytes(many))));
    // Starts the first batch, then busy-waits until its first file appears, so the next dispatches
    // arrive mid-import.
    mainQueue->runPending();
    while (tree(local / "metronomes" / "Imported").empty())
        std::this_thread::yield();

    // A later launch, while the first is still being written.
    for (const char* missing : {"Gone 1.metronome", "Gone 2.preset"})
        dispatch(TactivoActions::importFile(outside / missing));
    // One stop command per batch: the package and the two missing files started separate batches.
    EXPECT_EQ(std::count(dispatched.begin(), dispatched.end(), "sendMetronomeStopCommand"), 2);
    dispatched.clear();
    settle();
    // Each batch gets its own alert in order. The later one imported nothing, so it is titled
    // "Error" and reads 0 of 2.
    EXPECT_EQ(
        routes(dispatched),
        (std::vector<std::string>{
            "savedScreen", importedMany,
            R"(showAlert(title: "Error", message: "0 of 2 files imported into Tactivo. Not imported: Gone 1.metronome, Gone 2.preset."))"}));
    EXPECT_EQ(tree(local / "metronomes" / "Imported").size(), 100u);
}

TEST_F(ImportTest, StoppingFinishesTheWriteInHandAndDropsTheRest)
{
    std::vector<Metronome> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back(metronomeNamed("Take"));
    const fs::path package = incoming("Many.metronomes", packageBytes(many));
    const fs::path later = incoming("Later.metronome", itemBytes(metronomeNamed("Later")));
    const fs::path imported = local / "metronomes" / "Imported";
    {
        // Leaving this scope destroys the imports while the package is still being written.
        OpenedFileImports imports;
        imports.add(package, dispatchFunction());
        imports.add(later, dispatchFunction());
        mainQueue->runPending();
        while (tree(imported).empty())
            std::this_thread::yield();
    }
    const std::vector<std::string> written = tree(imported);
    EXPECT_LT(written.size(), 3000u);
    for (const std::string& file : written) {
        SCOPED_TRACE(file);
        // A name starting with a dot would be a write that never finished.
        EXPECT_FALSE(file.starts_with(".")) << "a write left half done";
        EXPECT_EQ(MetronomeFileSystemInterface::convertFileToMetronome(imported / file).name() + ".metronome", file);
    }
    // The file queued behind the package is dropped, not imported.
    EXPECT_FALSE(fs::exists(imported / "Later.metronome"));
    mainQueue->runPending();
    // A stopped batch sends no route, even once the main queue runs.
    EXPECT_EQ(routes(dispatched), std::vector<std::string>{});
}

TEST_F(ImportTest, AProgramAskedToQuitStopsItsImportBetweenTwoItems)
{
    // readlink does not add a terminator; the zeroed buffer and the size minus one leave room for
    // it.
    char self[PATH_MAX] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const fs::path program = fs::path(self).parent_path() / "tactivo";
    ASSERT_TRUE(fs::exists(program)) << "build the tactivo target first";
    std::vector<Metronome> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back(metronomeNamed("Take"));
    const fs::path package = incoming("Many.metronomes", packageBytes(many));
    const fs::path home = folder / "home";
    const fs::path store = home / "group";
    const fs::path runtime = home / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);

    // Made before the fork: the child only runs the program.
    const std::map<std::string, std::string> overrides = {
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"TACTIVO_GROUP_CONTAINER", store.string()},
        {"DISPLAY", ":9999"},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"TACTIVO_AUDIO", "null"},
        {"TACTIVO_MIDI", "null"},
    };
    std::vector<std::string> variables;
    // Copies the current environment except the overridden names and TACTIVO_CLOUD_CONTAINER, so
    // the child gets only the sandbox paths and no cloud variable.
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        if (!overrides.contains(name) && name != "TACTIVO_CLOUD_CONTAINER")
            variables.push_back(variable);
    }
    for (const auto& [name, value] : overrides)
        variables.push_back(name + "=" + value);
    // These pointers point into the strings in variables, which must stay alive until execve runs.
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string programPath = program.string();
    std::string packagePath = package.string();
    char* arguments[] = {programPath.data(), packagePath.data(), nullptr};

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // In the child, _exit with 127 ends it if execve fails, skipping the parent's exit handlers
    // and gtest teardown.
    if (child == 0) {
        ::execve(programPath.c_str(), arguments, environment.data());
        ::_exit(127);
    }
    // The limits only tell a program that never imports or never ends from a slow one.
    auto written = [&] {
        std::size_t count = 0;
        std::error_code error;
        // Counts only .metronome files whose parent folder is Imported, anywhere under the child's
        // store.
        for (auto entry = fs::recursive_directory_iterator(store, error); !error && entry != fs::end(entry);
             entry.increment(error))
            count += entry->path().extension() == ".metronome" && entry->path().parent_path().filename() == "Imported";
        return count;
    };
    const auto importingBy = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Polls every 5 ms for the first written item, which shows that the import has started before
    // SIGTERM is sent.
    while (written() == 0 && std::chrono::steady_clock::now() < importingBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(written(), 0u) << "the program never began the import";
    ::kill(child, SIGTERM);
    int status = 0;
    const auto endedBy = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // WNOHANG polling keeps the time limit in force; on timeout the child is killed and reaped so
    // no process is left behind.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > endedBy) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the program did not end";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A clean exit with status 0 and fewer than 3000 items show that the import stopped between
    // items on the quit request.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(written(), 3000u) << "the import went on after the program was asked to quit";
}

TEST(ImportNameReservationTest, LongRunsOfOneNameGoOnFromTheLastNameGiven)
{
    EXPECT_EQ(ImportNameReservation::fittingName("Short", MetronomeItemType::metronome, NAME_MAX), "Short");
    // With a limit of 20 and ".metronome" taking 10 bytes, 10 remain, so the base is cut from
    // "abcdef" to "abcde" and " (12)" stays whole.
    EXPECT_EQ(ImportNameReservation::fittingName("abcdef (12)", MetronomeItemType::metronome, 20), "abcde (12)");
    EXPECT_EQ(ImportNameReservation::fittingName("ab/cd/ef", MetronomeItemType::metronome, 14), "ab/cd");
    // Limit 12 leaves 2 bytes after the extension; "a" plus the two-byte character needs 3, so the
    // whole character is dropped instead of half of it.
    EXPECT_EQ(ImportNameReservation::fittingName("a\xC3\xA9", MetronomeItemType::metronome, 12), "a");
}

} // namespace
} // namespace tactivo

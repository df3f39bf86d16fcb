/*
 * Tests the file-system middleware against a private store tree: typed names and deletions must
 * stay inside the store, and saves, renames, duplicates and deletes must write, refuse or alert as
 * expected. Exports go to a private temporary folder, the tracker fills the saved-item lists, and
 * migrations run between the local and cloud stores. Tests drive work through dispatch, handler or
 * the middleware's static calls. They then read what came back: descriptions of actions the
 * middleware dispatched, routes shown directly through the router, action kinds passed on to the
 * next middleware, and the files on disk.
 */
#include "tests/app/effects/FileSystemTestSupport.h"

#include "app/effects/DocumentTracker.h"
#include "app/store/SharedDefaults.h"
#include "core/storage/ItemFileReader.h"
#include "platform/foundation/PropertyListReader.h"
#include "tests/app/effects/CaseFoldingFolder.h"
#include "tests/app/effects/PrivateMounts.h"
#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using testing::FileSystemTest;

// Keeps the text before the first "(", the case name: "route(type: dismiss)" gives "route". With
// no "(", find returns npos and the whole description is kept.
std::string caseName(const std::string& description)
{
    return description.substr(0, description.find('('));
}

class FileSystemMiddlewareTest : public FileSystemTest {
protected:
    std::vector<std::string> dispatchedCases() const
    {
        std::vector<std::string> cases;
        for (const std::string& description : dispatched)
            cases.push_back(caseName(description));
        return cases;
    }

    // Keeps whole descriptions that mention showAlert anywhere, so route actions wrapping an alert
    // are counted with their message.
    std::vector<std::string> dispatchedAlerts() const
    {
        std::vector<std::string> alerts;
        for (const std::string& action : dispatched)
            if (action.find("showAlert") != std::string::npos)
                alerts.push_back(action);
        return alerts;
    }

    // A saved metronome file, as the library writes it.
    fs::path saveMetronome(const std::string& name, std::optional<std::string> subdirectory = std::nullopt)
    {
        // Writes the item's bytes straight to its place, without going through the middleware, so
        // a test starts from a file already on disk.
        FileSystemItem entry = fileEntry(metronomeNamed(name), Directory::metronomes, subdirectory);
        const fs::path url = *entry.url();
        writeBytes(url, itemBytes(*entry.item()));
        return url;
    }

    // Renames "Keep" to "KEEP", a metronome and a playlist, with "Overwrite"
    // answered if asked: the item stays, alone in its folder under one of the
    // two spellings, with the new content, and nothing is said.
    void expectARenameToAnotherSpellingKeepsTheItem()
    {
        // Each case writes the original, clears both logs, then saves the renamed entry with the
        // original as the entry it replaces.
        for (const RenameCase& test : keepRenamedTo("KEEP", 90.0f)) {
            SCOPED_TRACE(test.kind);
            const fs::path original = *test.original.url();
            const fs::path renamed = *test.renamed.url();
            writeBytes(original, itemBytes(*test.original.item()));
            dispatched.clear();
            router->routes.clear();
            FileSystemMiddleware::saveItemCheckingOverwrite(test.renamed, test.original, false, manager,
                                                            dispatchFunction(), router);
            const std::vector<RouteTypes> asked = router->routes;
            // Any number of confirmations is accepted, including none, but every route shown must
            // be a confirmation and each one is answered "Overwrite".
            for (const RouteTypes& route : asked) {
                const auto* confirmation = route.as<RouteTypes::ShowConfirmationAlert>();
                ASSERT_NE(confirmation, nullptr) << route.description();
                confirmation->completionBlock(AlertAction{"Overwrite"});
            }
            settle();
            const std::vector<std::string> listed = tree(original.parent_path());
            EXPECT_EQ(listed.size(), 1u) << "nothing or more than the item is left";
            // Skips the content check when the folder does not hold exactly one entry, so
            // listed[0] is never read out of range.
            if (listed.size() != 1)
                continue;
            EXPECT_TRUE(listed[0] == original.filename() || listed[0] == renamed.filename()) << listed[0];
            EXPECT_EQ(readBytes(original.parent_path() / listed[0]), itemBytes(*test.renamed.item()));
            for (const std::string& action : dispatched)
                EXPECT_EQ(action.find("showAlert"), std::string::npos) << action;
        }
    }
};

// ---- Typed names and removals stay inside the store ----

struct HostileName {
    const char* label;
    std::string name;
};

// The NUL name is built with an explicit length so the embedded '\0' is kept as the middle of
// three characters; a plain literal would stop at it. "too long" is 256 characters.
const std::vector<HostileName> hostileFolderNames{
    {"empty", ""},
    {"dot", "."},
    {"dot dot", ".."},
    {"slash", "a/b"},
    {"parent path", "../../outside/x"},
    {"absolute", "/tmp/x"},
    {"backslash", "a\\b"},
    {"NUL", std::string("a\0b", 3)},
    {"hidden", ".hidden"},
    {"too long", std::string(256, 'x')},
};

TEST_F(FileSystemMiddlewareTest, HostileFolderNamesAreRefusedAndNothingMoves)
{
    fs::create_directories(local / "metronomes" / "Jazz");
    saveMetronome("Swing", "Jazz");
    const std::vector<std::string> before = tree(folder.path());

    for (const HostileName& hostile : hostileFolderNames) {
        SCOPED_TRACE(hostile.label);
        router->routes.clear();
        dispatched.clear();
        // The checked call must show its alert and dispatch nothing. The raw action is then the
        // only dispatch, so the action handler itself must also leave the tree unchanged.
        FileSystemMiddleware::renameFolderIfNameFree(folderEntry("Jazz"), folderEntry(hostile.name), dispatchFunction(),
                                                     router);
        // The action itself, as if something dispatched it without the check.
        dispatch(TactivoActions::renameFolder(folderEntry("Jazz"), folderEntry(hostile.name)));
        settle();
        EXPECT_EQ(routeDescriptions(),
                  std::vector<std::string>{
                      R"(showAlert(title: "Error", message: "There is already a folder with that name."))"});
        EXPECT_EQ(dispatchedCases(), std::vector<std::string>{"renameFolder"});
        EXPECT_EQ(tree(folder.path()), before);
    }
}

TEST_F(FileSystemMiddlewareTest, FolderRenameMovesAPlainNameAndRefusesATakenOne)
{
    fs::create_directories(local / "metronomes" / "Jazz");
    fs::create_directories(local / "metronomes" / "Rock");
    saveMetronome("Swing", "Jazz");

    // "Rock" already exists, so this call shows one route and dispatches nothing. The free name
    // "Bebop" then moves the folder along with its saved item.
    FileSystemMiddleware::renameFolderIfNameFree(folderEntry("Jazz"), folderEntry("Rock"), dispatchFunction(), router);
    EXPECT_EQ(dispatched.size(), 0u);
    ASSERT_EQ(router->routes.size(), 1u);

    FileSystemMiddleware::renameFolderIfNameFree(folderEntry("Jazz"), folderEntry("Bebop"), dispatchFunction(), router);
    settle();
    EXPECT_EQ(dispatchedCases(), std::vector<std::string>{"renameFolder"});
    EXPECT_TRUE(fs::exists(local / "metronomes" / "Bebop" / "Swing.metronome"));
    EXPECT_FALSE(fs::exists(local / "metronomes" / "Jazz"));
}

TEST_F(FileSystemMiddlewareTest, HostileSubfoldersAndEmptyFileNamesAreRefusedBeforeAnything)
{
    const fs::path original = saveMetronome("Groove");
    const std::vector<std::string> before = tree(folder.path());
    struct Case {
        const char* label;
        std::string name;
        std::optional<std::string> subdirectory;
    };
    // Subfolders that escape the store or are hidden, and names that turn empty once their
    // characters are removed ("/?*" leaves nothing), all get the name alert before anything is
    // written or deleted.
    const std::vector<Case> cases{
        {"parent folder", "Groove 2", ".."},
        {"path", "Groove 2", "../../outside"},
        {"nested", "Groove 2", "a/b"},
        {"hidden", "Groove 2", ".git"},
        {"NUL", "Groove 2", std::string("a\0b", 3)},
        {"only removed characters", "/?*", std::nullopt},
        {"only a slash", "/", std::nullopt},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.label);
        router->routes.clear();
        dispatched.clear();
        // As a rename: the original would be deleted after the save.
        FileSystemMiddleware::saveItemCheckingOverwrite(
            fileEntry(metronomeNamed(entry.name), Directory::metronomes, entry.subdirectory),
            fileEntry(metronomeNamed("Groove"), Directory::metronomes), false, manager, dispatchFunction(), router);
        settle();
        EXPECT_EQ(routeDescriptions(),
                  std::vector<std::string>{
                      R"(showAlert(title: "Error", message: "Please enter a name between 1 and 100 characters"))"});
        EXPECT_TRUE(dispatched.empty());
        EXPECT_EQ(tree(folder.path()), before);
    }
    EXPECT_TRUE(fs::exists(original));
}

TEST_F(FileSystemMiddlewareTest, DeletesActOnlyStrictlyInsideAStoreAndRemoveLinksNotTargets)
{
    // Sets up a file outside the store, a link from inside the store to the outside folder, and a
    // link inside Jazz to the outside file.
    writeBytes(outside / "keep.txt", "precious");
    fs::create_directories(local / "metronomes" / "Jazz");
    fs::create_symlink(outside, local / "metronomes" / "link to outside");
    fs::create_symlink(outside / "keep.txt", local / "metronomes" / "Jazz" / "link to file");
    const fs::path doomed = saveMetronome("Doomed");

    struct Case {
        const char* label;
        fs::path url;
        bool removed;
    };
    // Refused: the root, top-level folders (also with a trailing "."), paths that leave the store
    // through ".." or through a link, and relative paths. Removed: the links themselves, and a
    // saved item.
    const std::vector<Case> cases{
        {"store root", local, false},
        {"top-level folder", local / "metronomes", false},
        {"top-level folder, trailing dot", local / "metronomes" / ".", false},
        {"outside file", outside / "keep.txt", false},
        {"escaping path", local / "metronomes" / ".." / ".." / "outside" / "keep.txt", false},
        {"through a link", local / "metronomes" / "link to outside" / "keep.txt", false},
        {"relative", fs::path("metronomes") / "Doomed.metronome", false},
        {"link to a folder", local / "metronomes" / "link to outside", true},
        {"link to a file", local / "metronomes" / "Jazz" / "link to file", true},
        {"saved item", doomed, true},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.label);
        FilesystemRepresentation representation;
        representation.url = entry.url;
        // symlink_status checks a link itself rather than its target. A path that did not exist
        // beforehand counts as not removed.
        const bool existed = fs::exists(fs::symlink_status(entry.url));
        dispatch(TactivoActions::deleteFilesystemItem(representation));
        settle();
        EXPECT_EQ(existed && !fs::exists(fs::symlink_status(entry.url)), entry.removed);
    }
    EXPECT_EQ(readBytes(outside / "keep.txt"), "precious");
    EXPECT_TRUE(fs::is_directory(local / "metronomes"));
    EXPECT_TRUE(fs::is_directory(local / "metronomes" / "Jazz"));
    const auto lines = console.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Try remove..."), lines.end());
}

// A removal that fails (a read-only library) keeps the entry and says why, as
// a failed save does; one whose entry another program removed first says
// nothing.
TEST_F(FileSystemMiddlewareTest, ADeleteThatFailsKeepsTheEntryAndSaysWhy)
{
    // The files are saved before the metronomes folder is made read-only. Removing the Jazz folder
    // then fails as well, because its parent cannot change.
    TACTIVO_IN_PRIVATE_MOUNTS();
    const fs::path kept = saveMetronome("Kept");
    const fs::path listed = saveMetronome("Listed");
    const fs::path riff = saveMetronome("Riff", "Jazz");
    ASSERT_TRUE(testing::PrivateMounts::makeReadOnly(local / "metronomes"));
    const auto entryAt = [](const fs::path& url) {
        FilesystemRepresentation entry;
        entry.filename = url.filename().string();
        entry.url = url;
        return entry;
    };
    // The alert ends in the system's reason; what names the kind of entry, "file" or "folder".
    const auto said = [](const std::string& what) {
        return R"(route(type: showAlert(title: "Error", message: "Error deleting this )" + what +
               R"(: Read-only file system")))";
    };

    const struct Case {
        const char* label;
        TactivoActions action;
        fs::path kept;
        std::vector<std::string> alerts;
    } cases[] = {
        {"saved item",
         TactivoActions::deleteMetronomeItem(fileEntry(metronomeNamed("Kept"), Directory::metronomes)),
         kept,
         {said("file")}},
        {"file by its place", TactivoActions::deleteFilesystemItem(entryAt(listed)), listed, {said("file")}},
        {"folder", TactivoActions::deleteFilesystemItem(entryAt(riff.parent_path())), riff, {said("folder")}},
        {"already gone",
         TactivoActions::deleteFilesystemItem(entryAt(local / "metronomes" / "Gone.metronome")),
         kept,
         {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        dispatched.clear();
        dispatch(test.action);
        settle();
        EXPECT_EQ(dispatchedAlerts(), test.alerts);
        EXPECT_TRUE(fs::exists(test.kept));
    }
}

// ---- Saving ----

TEST_F(FileSystemMiddlewareTest, RenameRemovesTheOriginalOnceTheNewItemIsWritten)
{
    const fs::path original = saveMetronome("Groove");
    FileSystemMiddleware::saveItemCheckingOverwrite(fileEntry(metronomeNamed("Funk"), Directory::metronomes),
                                                    fileEntry(metronomeNamed("Groove"), Directory::metronomes), true,
                                                    manager, dispatchFunction(), router);
    settle();
    // The delete comes last, after the store and the dismiss, so the original goes only once the
    // new item is written.
    EXPECT_EQ(dispatchedCases(), (std::vector<std::string>{"setCurrentMetronomeLocation", "storeMetronomeItem", "route",
                                                           "deleteMetronomeItem"}));
    EXPECT_EQ(dispatched[2], "route(type: dismiss)");
    EXPECT_EQ(manager->currentMetronome.get().metronomeName, "Funk");
    EXPECT_FALSE(fs::exists(original));
    EXPECT_EQ(MetronomeFileSystemInterface::convertFileToMetronome(local / "metronomes" / "Funk.metronome").name(),
              "Funk");
}

// A save that writes nothing (no room on the disk) says so, as a failed
// export does, and leaves no file.
TEST_F(FileSystemMiddlewareTest, ASaveThatWritesNothingSaysSo)
{
    {
        // The size limit lives in this scope, and the wait for library writes runs inside it, so
        // the write finishes under the limit before it is lifted.
        testing::FileSizeLimit noRoom(16);
        FileSystemMiddleware::saveItemCheckingOverwrite(fileEntry(metronomeNamed("Full"), Directory::metronomes),
                                                        std::nullopt, true, manager, dispatchFunction(), router);
        FileSystemMiddleware::waitForLibraryWrites(std::chrono::steady_clock::time_point::max());
    }
    settle();
    EXPECT_EQ(dispatched.back(),
              R"(route(type: showAlert(title: "Error", message: "Error saving this file: File too large")))");
    EXPECT_FALSE(fs::exists(local / "metronomes" / "Full.metronome"));
    EXPECT_EQ(tree(local / "metronomes"), std::vector<std::string>{});
}

// A rename whose new file cannot be written (no room on the disk) keeps the
// item under its old name, whole, and says so; playlists go the same way.
TEST_F(FileSystemMiddlewareTest, ARenameThatWritesNothingKeepsTheItemAndSaysSo)
{
    for (const RenameCase& test : keepRenamedTo("Kept")) {
        SCOPED_TRACE(test.kind);
        const fs::path original = *test.original.url();
        const std::string bytes = itemBytes(*test.original.item());
        writeBytes(original, bytes);
        dispatched.clear();
        {
            testing::FileSizeLimit noRoom(16);
            FileSystemMiddleware::saveItemCheckingOverwrite(test.renamed, test.original, false, manager,
                                                            dispatchFunction(), router);
            FileSystemMiddleware::waitForLibraryWrites(std::chrono::steady_clock::time_point::max());
        }
        settle();
        EXPECT_EQ(readBytes(original), bytes);
        EXPECT_EQ(tree(original.parent_path()), std::vector<std::string>{original.filename().string()});
        // No deleteMetronomeItem follows the failed write, which is why the original survives. The
        // last route carries the alert.
        EXPECT_EQ(dispatchedCases(), (std::vector<std::string>{"storeMetronomeItem", "route", "route"}));
        EXPECT_EQ(dispatched.back(),
                  R"(route(type: showAlert(title: "Error", message: "Error saving this file: File too large")))");
    }
}

// A duplicate that cannot be written (no room, a read-only library) says why,
// as a failed save does, and leaves the library as it was; one that can be
// takes the first free name and says nothing.
TEST_F(FileSystemMiddlewareTest, ADuplicateThatWritesNothingSaysWhyAndLeavesTheLibrary)
{
    TACTIVO_IN_PRIVATE_MOUNTS();
    const fs::path groove = saveMetronome("Groove");
    // With "Groove (2)" already present, a writable duplicate takes "Groove (3)".
    saveMetronome("Groove (2)");
    const std::string bytes = readBytes(groove);
    const auto said = [](const std::string& why) {
        return R"(route(type: showAlert(title: "Error", message: "Error saving this file: )" + why + R"(")))";
    };

    enum class Library { writable, full, readOnly };
    const struct Case {
        const char* label;
        Library library;
        std::vector<std::string> added;
        std::vector<std::string> alerts;
    } cases[] = {
        {"writable", Library::writable, {"Groove (3).metronome"}, {}},
        {"full", Library::full, {}, {said("File too large")}},
        {"read-only", Library::readOnly, {}, {said("Read-only file system")}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // The folder is never made writable again within the loop, so the read-only case must stay
        // last in the table.
        if (test.library == Library::readOnly) {
            ASSERT_TRUE(testing::PrivateMounts::makeReadOnly(local / "metronomes"));
        }
        // The expected listing is the current one plus the added names, sorted so it compares with
        // the listing tree() returns afterwards.
        std::vector<std::string> expected = tree(local / "metronomes");
        expected.insert(expected.end(), test.added.begin(), test.added.end());
        std::sort(expected.begin(), expected.end());
        dispatched.clear();
        {
            // The limit applies only in the full case, and it ends after the writes have been
            // waited for.
            std::optional<testing::FileSizeLimit> noRoom;
            if (test.library == Library::full)
                noRoom.emplace(16);
            dispatch(
                TactivoActions::duplicateMetronomeItem(fileEntry(metronomeNamed("Groove"), Directory::metronomes)));
            FileSystemMiddleware::waitForLibraryWrites(std::chrono::steady_clock::time_point::max());
        }
        settle();
        EXPECT_EQ(dispatchedAlerts(), test.alerts);
        EXPECT_EQ(tree(local / "metronomes"), expected);
        EXPECT_EQ(readBytes(groove), bytes);
    }
}

// A save into a new folder that cannot be made (a read-only library) says
// why, as a failed save does, rather than blaming the name, and writes
// nothing; where the folder can be made it holds the saved item.
TEST_F(FileSystemMiddlewareTest, ASaveIntoAFolderThatCannotBeMadeSaysWhy)
{
    TACTIVO_IN_PRIVATE_MOUNTS();
    saveMetronome("Groove");
    const struct Case {
        const char* label;
        bool readOnly;
        std::string folder;
        std::vector<std::string> added;
        std::vector<std::string> routes;
        std::vector<std::string> dispatched;
    } cases[] = {
        {"writable", false, "NewF", {"NewF", "NewF/Fresh3.metronome"}, {}, {"storeMetronomeItem", "route"}},
        {"read-only",
         true,
         "NewG",
         {},
         {R"(showAlert(title: "Error", message: "Error saving this file: Read-only file system"))"},
         {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // As above, the read-only case must come after the writable one.
        if (test.readOnly) {
            ASSERT_TRUE(testing::PrivateMounts::makeReadOnly(local / "metronomes"));
        }
        std::vector<std::string> expected = tree(local / "metronomes");
        expected.insert(expected.end(), test.added.begin(), test.added.end());
        std::sort(expected.begin(), expected.end());
        router->routes.clear();
        dispatched.clear();
        FileSystemMiddleware::saveItemCheckingOverwrite(
            fileEntry(metronomeNamed("Fresh3"), Directory::metronomes, test.folder), std::nullopt, false, manager,
            dispatchFunction(), router);
        settle();
        EXPECT_EQ(routeDescriptions(), test.routes);
        EXPECT_EQ(dispatchedCases(), test.dispatched);
        EXPECT_EQ(tree(local / "metronomes"), expected);
    }
}

TEST_F(FileSystemMiddlewareTest, RenameOntoTheSameFileKeepsTheSavedItem)
{
    // "Groove?" and "Groove" name the same file once the "?" is removed.
    saveMetronome("Groove");
    // The save bumps bpm to 99 so the saved file can be told from the original. "Groove?" loses
    // its "?" and lands on the original's own file, so overwrite is asked, no delete follows, and
    // the file keeps the new bpm.
    FileSystemMiddleware::saveItemCheckingOverwrite(fileEntry(metronomeNamed("Groove?", 99.0f), Directory::metronomes),
                                                    fileEntry(metronomeNamed("Groove"), Directory::metronomes), false,
                                                    manager, dispatchFunction(), router);
    // Checked before settle(): the confirmation is asked synchronously.
    ASSERT_EQ(router->routes.size(), 1u);
    const auto* confirmation = router->routes[0].as<RouteTypes::ShowConfirmationAlert>();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->title, "Overwrite?");
    confirmation->completionBlock(AlertAction{"Overwrite"});
    settle();
    EXPECT_EQ(dispatchedCases(), (std::vector<std::string>{"storeMetronomeItem", "route"}));
    const Metronome saved =
        MetronomeFileSystemInterface::convertFileToMetronome(local / "metronomes" / "Groove.metronome");
    EXPECT_EQ(saved.bpm(), 99.0f);
}

TEST_F(FileSystemMiddlewareTest, RenameToAnotherSpellingKeepsTheItem)
{
    expectARenameToAnotherSpellingKeepsTheItem();
}

// As on exFAT through FUSE, where the new bytes go over the item's own file
// and a removal by the old spelling would remove them.
TEST_F(FileSystemMiddlewareTest, RenameToAnotherSpellingKeepsTheItemWhereTheFolderFoldsCase)
{
    // Moves the local store into a case-folding folder with no cloud store, so the shared check
    // runs where two spellings reach one file.
    TACTIVO_IN_CASE_FOLDING_FOLDER();
    local = *testing::CaseFoldingFolder::folder() / "group";
    fs::create_directories(local);
    StoreRoots::use(StoreRoots{local, std::nullopt, folder / "caches", TACTIVO_BUILD_RESOURCES_DIR});
    // The folder is what it is meant to be: two spellings, one file, two
    // inode numbers.
    writeBytes(local / "Probe", "probe");
    ASSERT_EQ(readBytes(local / "PROBE"), "probe");
    ASSERT_FALSE(fs::equivalent(local / "Probe", local / "PROBE"));
    // Removes the probe so it does not appear in the listing the shared check counts.
    fs::remove(local / "Probe");

    expectARenameToAnotherSpellingKeepsTheItem();
}

TEST_F(FileSystemMiddlewareTest, DefaultMetronomeNameIsRefusedForMetronomesOnly)
{
    FileSystemMiddleware::saveItemCheckingOverwrite(
        fileEntry(metronomeNamed("Default Metronome"), Directory::metronomes), std::nullopt, false, manager,
        dispatchFunction(), router);
    // Checked without settle(): the refusal is shown synchronously and nothing is dispatched.
    // Presets are not held to this name.
    EXPECT_EQ(routeDescriptions(),
              std::vector<std::string>{
                  R"(showAlert(title: "Cannot overwrite", message: "You cannot overwrite the default metronome"))"});
    EXPECT_TRUE(dispatched.empty());

    Subdivision preset;
    preset.setName("Default Metronome");
    FileSystemMiddleware::saveItemCheckingOverwrite(fileEntry(preset, Directory::presets), std::nullopt, false, manager,
                                                    dispatchFunction(), router);
    settle();
    EXPECT_TRUE(fs::exists(local / "presets" / "Default Metronome.preset"));
}

TEST_F(FileSystemMiddlewareTest, OverwriteIsAskedAndCancelLeavesTheFile)
{
    const fs::path url = saveMetronome("Groove");
    const std::string before = readBytes(url);
    FileSystemMiddleware::saveItemCheckingOverwrite(fileEntry(metronomeNamed("Groove", 60.0f), Directory::metronomes),
                                                    std::nullopt, false, manager, dispatchFunction(), router);
    ASSERT_EQ(router->routes.size(), 1u);
    const auto* confirmation = router->routes[0].as<RouteTypes::ShowConfirmationAlert>();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->message,
              "There is already an item with that title.  Are you sure you want to overwrite it?");
    // Cancelling dispatches nothing and leaves the bytes as they were.
    confirmation->cancelBlock(AlertAction{"Cancel"});
    settle();
    EXPECT_TRUE(dispatched.empty());
    EXPECT_EQ(readBytes(url), before);

    // Without a router nothing is saved.
    FileSystemMiddleware::saveItemCheckingOverwrite(fileEntry(metronomeNamed("Groove", 60.0f), Directory::metronomes),
                                                    std::nullopt, false, manager, dispatchFunction(), nullptr);
    settle();
    EXPECT_EQ(readBytes(url), before);
}

// ---- Exports for sharing ----

TEST_F(FileSystemMiddlewareTest, ExportedItemIsAPrivateTemporaryFileUnderItsVisibleName)
{
    // "My: Groove" loses its colon in the file name but keeps it inside the file. Exactly two
    // actions are dispatched synchronously, the second being a route.
    dispatch(TactivoActions::exportMetronomeItem(metronomeNamed("My: Groove"), std::any()));
    ASSERT_EQ(dispatched.size(), 2u);
    const auto lines = dispatched;
    EXPECT_EQ(caseName(lines[1]), "route");
    const fs::path temporary = platform::Folders::temporaryDirectory();
    const fs::path exported = temporary / "My Groove.metronome";
    EXPECT_EQ(MetronomeFileSystemInterface::convertFileToMetronome(exported).name(), "My: Groove");
    // Only the owner may read, write or enter the temporary folder, and it lies under the test's
    // own tmp folder.
    EXPECT_EQ(fs::status(temporary).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(temporary.string().starts_with((folder / "tmp").string()));
    // Nothing else is left beside it (no temporary of the write).
    EXPECT_EQ(tree(temporary), std::vector<std::string>{"My Groove.metronome"});
}

TEST_F(FileSystemMiddlewareTest, ExportAllWritesEveryDownloadedMetronomeAndAnEmptyPackageWhenNone)
{
    // Exports and counts the metronomes in the package. Expecting exactly two dispatches per
    // export also checks that nothing else is dispatched.
    auto exportedCount = [&] {
        dispatched.clear();
        dispatch(TactivoActions::exportAllMetronomes());
        const fs::path exported = platform::Folders::temporaryDirectory() / "All Metronomes.metronomes";
        EXPECT_EQ(dispatched.size(), 2u);
        return MetronomeFileSystemInterface::convertFileToMetronomePackage(exported).size();
    };
    auto next = std::make_shared<AppState>();
    state = next;
    // A fresh state lists no metronomes, yet a package is still written and reads back empty.
    EXPECT_EQ(exportedCount(), 0u);

    FilesystemRepresentation downloaded;
    downloaded.url = saveMetronome("A");
    FilesystemRepresentation notDownloaded;
    notDownloaded.url = saveMetronome("B");
    notDownloaded.downloaded = FilesystemRepresentation::DownloadStatus::notDownloaded;
    FilesystemRepresentation broken;
    broken.url = local / "metronomes" / "Broken.metronome";
    writeBytes(broken.url, "not a plist");
    FilesystemRepresentation pipe;
    pipe.url = local / "metronomes" / "Pipe.metronome";
    ASSERT_EQ(::mkfifo(pipe.url.c_str(), 0600), 0);
    // Of the four entries, only "A" is counted: "B" is not downloaded, "Broken" does not parse,
    // and "Pipe" is a FIFO rather than a regular file.
    next->savedItemsState.metronomes = {downloaded, notDownloaded, broken, pipe};
    EXPECT_EQ(exportedCount(), 1u);
}

// ---- The saved-items lists ----

TEST_F(FileSystemMiddlewareTest, TrackerListingFillsTheFourListsSortedWithoutCaseAndOnlyOnChange)
{
    saveMetronome("beta");
    saveMetronome("Alpha");
    saveMetronome("Swing", "Jazz");
    writeBytes(local / "sounds" / "Click.wav", "RIFF");
    writeBytes(local / "presets" / "P.preset", "x");
    writeBytes(local / "other" / "Ignored.metronome", "x");

    // Once the tracker has a store, and only the lists that changed: the
    // playlists stay as empty as the state starts.
    dispatch(TactivoActions::initAction());
    settle();
    // No setSavedPlaylists is dispatched, because the playlists list did not change from the empty
    // one the state starts with; other/Ignored.metronome is in no list.
    std::vector<std::string> expected{"initAction", "setUseCloud", "setSavedMetronomes", "setSavedSamples",
                                      "setSavedPresets"};
    EXPECT_EQ(dispatchedCases(), expected);
    ASSERT_EQ(dispatched.size(), expected.size());
    const std::string& metronomes = dispatched[2];
    const auto alpha = metronomes.find("Alpha.metronome");
    const auto beta = metronomes.find("beta.metronome");
    const auto jazz = metronomes.find("filename: \"Jazz\"");
    // Case is ignored in sorting, so "Alpha" precedes "beta", and the Jazz folder entry comes
    // after both.
    EXPECT_TRUE(alpha < beta && beta < jazz) << metronomes;
    EXPECT_EQ(dispatched[1], "setUseCloud(useCloud: false)");
    EXPECT_NE(dispatched[4].find("P.preset"), std::string::npos);

    dispatched.clear();
    // A refresh with nothing changed dispatches nothing. Adding "Gamma" then updates only the
    // metronomes list.
    middleware->tracker()->refresh();
    settle();
    EXPECT_TRUE(dispatched.empty());
    saveMetronome("Gamma");
    middleware->tracker()->refresh();
    settle();
    EXPECT_EQ(dispatchedCases(), std::vector<std::string>{"setSavedMetronomes"});
}

TEST_F(FileSystemMiddlewareTest, ListsHoldOnlyTheKindOfItemTheirFolderHolds)
{
    struct Case {
        const char* path;
        const char* list; // the list that shows it; empty: none
    };
    // A list shows only files ending in its folder's own extension, including files in subfolders.
    // Partial files, backups, other text and other kinds of item are left out.
    const Case cases[]{
        {"metronomes/Groove.metronome", "setSavedMetronomes"},
        {"metronomes/Gigs/Ballad.metronome", "setSavedMetronomes"},
        {"metronomes/Halfway.metronome.part", ""},
        {"metronomes/notes.txt", ""},
        {"metronomes/Stray.playlist", ""},
        {"playlists/Friday.playlist", "setSavedPlaylists"},
        {"playlists/Friday.playlist.part", ""},
        {"playlists/Stray.metronome", ""},
        {"presets/Straight.preset", "setSavedPresets"},
        {"presets/Straight.preset~", ""},
        {"sounds/Click.wav", "setSavedSamples"},
    };
    for (const Case& entry : cases)
        writeBytes(local / entry.path, "x");

    dispatch(TactivoActions::initAction());
    settle();
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.path);
        const std::string filename = fs::path(entry.path).filename().string();
        std::string shownIn;
        // The last description naming the file wins. It stays empty when no list shows the file.
        for (const std::string& description : dispatched) {
            if (description.find("filename: \"" + filename + "\"") != std::string::npos)
                shownIn = caseName(description);
        }
        EXPECT_EQ(shownIn, entry.list);
    }
}

TEST_F(FileSystemMiddlewareTest, EveryActionPassesOnOnceAfterTheWork)
{
    const std::vector<TactivoActions> actions{
        TactivoActions::initAction(), TactivoActions::setUseCloud(true), TactivoActions::exportAllMetronomes(),
        TactivoActions::migrateSavedFilesToLocal(), TactivoActions::sendMetronomeStopCommand()};
    // handler is called directly, so passedOn must hold these five actions plus every action the
    // middleware dispatched back through dispatch: each one is passed on exactly once.
    for (const TactivoActions& action : actions)
        handler(action);
    ASSERT_EQ(passedOn.size(), actions.size() + dispatched.size());
    const auto lines = console.lines();
    // No cloud store here: the tracker stays local.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Can't access iCloud"), lines.end());
}

} // namespace
} // namespace tactivo

namespace tactivo {
namespace {

class FileSystemStoresTest : public testing::FileSystemTest {
protected:
    // The middleware again, now with a cloud store beside the local one.
    void useCloudStore(bool present)
    {
        // The old chain and middleware are dropped before the roots change, so the new middleware
        // is the only one built on the new roots.
        handler = nullptr;
        middleware.reset();
        cloud = folder / "cloud" / "Documents";
        if (present)
            std::filesystem::create_directories(cloud);
        StoreRoots::use(StoreRoots{local, present ? std::optional(cloud) : std::nullopt, folder / "caches",
                                   TACTIVO_BUILD_RESOURCES_DIR});
        middleware = std::make_shared<FileSystemMiddleware>(manager);
        // Dispatch records each action, then feeds it back into the same chain, as a store would.
        // The next link records only the kind.
        handler = middleware->middleware(
            [this](const TactivoActions& action) {
                dispatched.push_back(action.description());
                handler(action);
            },
            [this] { return state; })([this](const TactivoActions& action) { passedOn.push_back(action.kind()); });
    }

    std::filesystem::path cloud;
};

TEST_F(FileSystemStoresTest, StoredCloudChoiceIsSettledAfterInitPassesOn)
{
    for (bool present : {true, false}) {
        SCOPED_TRACE(present ? "cloud store present" : "no cloud store");
        useCloudStore(present);
        sharedDefaults()->set("useCloud", platform::PropertyList(true));
        dispatched.clear();
        passedOn.clear();
        // Init is passed on before the stored choice is settled: no setUseCloud yet. After the
        // background queue idles, the choice holds only where a cloud store exists.
        dispatch(TactivoActions::initAction());
        EXPECT_EQ(passedOn.back(), TactivoActions::Kind::initAction);
        EXPECT_EQ(std::count_if(dispatched.begin(), dispatched.end(),
                                [](const std::string& action) { return action.starts_with("setUseCloud"); }),
                  0);
        platform::DispatchQueue::global(platform::QualityOfService::background).waitUntilIdle();
        settle();
        EXPECT_EQ(dispatched.back(), present ? "setUseCloud(useCloud: true)" : "setUseCloud(useCloud: false)");
    }
}

TEST_F(FileSystemStoresTest, MigrationToTheCloudKeepsBothOfTheSameNameAndSaysWhatStayedAndWhatWasRenamed)
{
    useCloudStore(true);
    const std::filesystem::path mine = local / "metronomes" / "Jazz" / "Swing.metronome";
    writeBytes(mine, "local swing");
    writeBytes(local / "sounds" / "Click.wav", "local click");
    writeBytes(cloud / "sounds" / "Click.wav", "cloud click");
    // A file where the cloud needs a folder: the one below it cannot move.
    writeBytes(local / "presets" / "Live" / "Warm.preset", "warm");
    // A file named "Live" sits where the cloud needs a folder, so Warm.preset cannot move and
    // stays local.
    writeBytes(cloud / "presets" / "Live", "a file");
    // Starting from the local store makes the migration run local to cloud.
    dispatch(TactivoActions::setUseCloud(false));
    settle();
    dispatched.clear();

    dispatch(TactivoActions::migrateSavedFilesToCloud());
    DocumentTracker::waitForMigrations();
    settle();
    EXPECT_EQ(dispatched[1],
              R"(route(type: showAlert(title: "Migration", message: "Your files are being migrated to iCloud.")))");
    EXPECT_EQ(readBytes(cloud / "metronomes" / "Jazz" / "Swing.metronome"), "local swing");
    EXPECT_FALSE(std::filesystem::exists(mine));
    EXPECT_EQ(readBytes(cloud / "sounds" / "Click.wav"), "cloud click");
    // The cloud's file keeps its name, and the moved local one takes the first free name, "Click
    // (2).wav".
    EXPECT_EQ(readBytes(cloud / "sounds" / "Click (2).wav"), "local click");
    EXPECT_FALSE(std::filesystem::exists(local / "sounds" / "Click.wav"));
    EXPECT_EQ(readBytes(local / "presets" / "Live" / "Warm.preset"), "warm");
    // The summary counts one file left behind and one renamed, and names the rename.
    EXPECT_EQ(dispatched.back(),
              R"(route(type: showAlert(title: "Migration", message: "1 file could not be moved to iCloud and was left )"
              R"(on this device. Files left there are not shown while Tactivo uses iCloud. 1 moved file took a new )"
              R"(name, as iCloud already had a file of that name: \"Click.wav\" is now \"Click (2).wav\". Playlists )"
              R"(and layers that name a renamed file now use the one that was already there.")))");
}

TEST_F(FileSystemStoresTest, MigrationThatRenamesEndsWithTheFirstFewRenamedAndHowManyMore)
{
    useCloudStore(true);
    for (const char* name :
         {"metronomes/Jazz/Swing.metronome", "sounds/Click.wav", "playlists/Gig.playlist", "presets/Warm.preset"}) {
        writeBytes(cloud / name, "from the cloud");
        writeBytes(local / name, "on this device");
    }
    dispatch(TactivoActions::setUseCloud(true));
    settle();
    dispatched.clear();

    dispatch(TactivoActions::migrateSavedFilesToLocal());
    DocumentTracker::waitForMigrations();
    settle();
    EXPECT_EQ(readBytes(local / "presets" / "Warm (2).preset"), "from the cloud");
    EXPECT_EQ(readBytes(local / "presets" / "Warm.preset"), "on this device");
    // Four renames are listed as the first three plus "and 1 more". Nested paths are shown
    // relative to their store folder.
    EXPECT_EQ(dispatched.back(),
              R"(route(type: showAlert(title: "Migration", message: "4 moved files took a new name, as this device )"
              R"(already had a file of that name: \"Jazz/Swing.metronome\" is now \"Jazz/Swing (2).metronome\", )"
              R"(\"Click.wav\" is now \"Click (2).wav\", \"Gig.playlist\" is now \"Gig (2).playlist\" and 1 more. )"
              R"(Playlists and layers that name a renamed file now use the one that was already there.")))");

    // Nothing renamed, nothing left: the move ends without a word.
    dispatch(TactivoActions::setUseCloud(false));
    settle();
    dispatched.clear();
    dispatch(TactivoActions::migrateSavedFilesToCloud());
    DocumentTracker::waitForMigrations();
    settle();
    // Moving back finds no conflicts, so "Warm (2)" keeps its name and only the starting notice
    // mentions Migration.
    EXPECT_EQ(readBytes(cloud / "presets" / "Warm (2).preset"), "from the cloud");
    EXPECT_EQ(std::count_if(dispatched.begin(), dispatched.end(),
                            [](const std::string& action) { return action.find("Migration") != std::string::npos; }),
              1);
}

TEST_F(FileSystemStoresTest, BuiltInMetronomeNamesComeFromTheShippedDefaultsAndMigrationRunsOnce)
{
    // The first three built-in names are checked in order, and the migratedMetronomes flag is
    // already set by the time the test runs.
    const std::vector<std::string> names = FileSystemMiddleware::defaultMetronomeNames();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"Quarter Notes", "Eighth Notes", "Triplets"}));
    EXPECT_TRUE(sharedDefaults()->boolForKey("migratedMetronomes"));
}

} // namespace
} // namespace tactivo

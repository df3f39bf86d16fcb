/*
 * Tests for MetronomeFileSystemInterface, a static layer that maps item kinds and sub-folders to
 * directories in the local or cloud store. It writes item files through a queued writer, reads and
 * decodes them, lists the library, and chooses names for duplicates and exports. storeItem only
 * queues a write; waitForPendingWrites blocks until the queue drains, so the fixture's store
 * helper pairs the two and assertions run afterwards. FileWrittenCounter counts announcements of
 * finished writes and ConsoleCapture collects printed lines, which lets tests check that failures
 * print once and are never announced. Several tests use operating-system features (fork, resource
 * limits, FIFOs, chown, symlinks) to make writes fail or reads block.
 */
#include "core/storage/MetronomeFileSystemInterface.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/model/Metronome.h"
#include "core/model/Playlist.h"
#include "core/model/Subdivision.h"
#include "core/storage/FileSystemItem.h"
#include "core/storage/StorageFiles.h"
#include "platform/foundation/PropertyListReader.h"
#include "tests/core/storage/TemporaryStore.h"

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using Directory = MetronomeFileSystemInterface::Directory;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Sets the tempo through setTempo, so read-back checks compare a value that went through the
// writer and the reader.
Metronome metronomeNamed(const std::string& name, float bpm = 96.0f)
{
    Metronome metronome;
    metronome.metronomeName = name;
    metronome.setTempo(bpm);
    return metronome;
}

// No directory is given, so the interface must choose one from the item's kind; the tests expect
// metronomes, presets or playlists.
FileSystemItem fileEntry(AnyMetronomeItem item, std::optional<std::string> subdirectory = std::nullopt,
                         bool inCloud = false)
{
    return FileSystemItem(FileSystemItemType::file(), std::move(item), std::nullopt, inCloud, std::move(subdirectory));
}

// Folder entries built here always sit at the top level of the metronomes directory.
FileSystemItem folderEntry(const std::string& name)
{
    return FileSystemItem(FileSystemItemType::directory(name), std::nullopt, Directory::metronomes, false,
                          std::nullopt);
}

class MetronomeFileSystemInterfaceTest : public testing::TemporaryStore {
protected:
    // storeItem alone only queues the write; waiting makes the file present before the next
    // assertion.
    void store(const FileSystemItem& item)
    {
        MetronomeFileSystemInterface::storeItem(item);
        MetronomeFileSystemInterface::waitForPendingWrites();
    }

    // Flattens a listing to strings of name-with-sub-folder, marking folders with a trailing
    // slash, so one ElementsAre can check order, nesting and kind together.
    std::vector<std::string> listedNames(bool inCloud = false)
    {
        std::vector<std::string> names;
        for (const FileSystemItem& item : MetronomeFileSystemInterface::fileSystem_savedMetronomes(inCloud))
            names.push_back(item.nameWithSubdirectory() + (item.isFile() ? "" : "/"));
        return names;
    }
};

// ---- Directory layout ----

TEST_F(MetronomeFileSystemInterfaceTest, FolderIsCreatedOnDemandInTheLocalStore)
{
    // The last argument asks for the folder to be created, and it exists afterwards. With false,
    // on the next lookup the path is still answered but nothing is made, not even the presets
    // parent.
    auto url = MetronomeFileSystemInterface::urlForDirectory(Directory::metronomes, false, "Jazz", true);
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, local / "metronomes" / "Jazz");
    EXPECT_TRUE(fs::is_directory(*url));

    auto missing = MetronomeFileSystemInterface::urlForDirectory(Directory::presets, false, "Later", false);
    EXPECT_EQ(missing, local / "presets" / "Later");
    EXPECT_FALSE(fs::exists(local / "presets"));
}

TEST_F(MetronomeFileSystemInterfaceTest, CachesFolderIgnoresStoreAndSubfolder)
{
    // The caches location ignores both the cloud flag and the sub-folder, and no "x" folder is
    // created inside it.
    auto caches = MetronomeFileSystemInterface::urlForDirectory(Directory::caches, true, "x", true);
    EXPECT_EQ(caches, root / "cache" / "tactivo");
    EXPECT_FALSE(fs::exists(root / "cache" / "tactivo" / "x"));
}

TEST_F(MetronomeFileSystemInterfaceTest, CloudStoreFallsBackToLocalWhenMissing)
{
    // Before enableCloud there is no cloud container, so a cloud request resolves to the local
    // store. Afterwards it resolves under the container's Documents folder.
    EXPECT_EQ(MetronomeFileSystemInterface::urlForDirectory(Directory::playlists, true, std::nullopt, true),
              local / "playlists");
    enableCloud();
    EXPECT_EQ(MetronomeFileSystemInterface::urlForDirectory(Directory::playlists, true, std::nullopt, true),
              cloudContainer / "Documents" / "playlists");
}

TEST_F(MetronomeFileSystemInterfaceTest, PlainFileInPlaceOfFolderIsAnsweredAndFailedCreationAnswersRoot)
{
    // With no sub-folder, a plain file sitting at the metronomes path is still returned as the
    // directory.
    writeText(local / "metronomes", "not a folder");
    EXPECT_EQ(MetronomeFileSystemInterface::urlForDirectory(Directory::metronomes, false, std::nullopt, true),
              local / "metronomes");

    platform::ConsoleCapture console;
    // Creating Jazz inside that file fails. This prints exactly one line and answers the store
    // root, the fallback that later tests keep destructive calls away from.
    EXPECT_EQ(MetronomeFileSystemInterface::urlForDirectory(Directory::metronomes, false, "Jazz", true), local);
    EXPECT_EQ(console.lines().size(), 1u);
}

TEST_F(MetronomeFileSystemInterfaceTest, DirectoryRawValuesAreExact)
{
    // Raw values are matched case-sensitively, so "Sounds" is rejected. Subdivisions map to the
    // presets directory.
    EXPECT_EQ(MetronomeFileSystemInterface::directoryFromRawValue("caches"), Directory::caches);
    EXPECT_EQ(MetronomeFileSystemInterface::directoryFromRawValue("sounds"), Directory::sounds);
    EXPECT_EQ(MetronomeFileSystemInterface::directoryFromRawValue("Sounds"), std::nullopt);
    EXPECT_EQ(MetronomeFileSystemInterface::directory(MetronomeItemType::subdivision), Directory::presets);
}

// Names from imported files and from typing must stay one entry inside their folder.
const std::vector<std::string> unsafeNames = {
    "", ".", "..", "../x", "a/b", "/etc", "a\\b", std::string("x\0y", 3), "Jazz/.."};

// Every name in unsafeNames must resolve to nothing in all five lookups, rather than being joined
// onto the parent folder or the root.
TEST_F(MetronomeFileSystemInterfaceTest, UnsafeNamesResolveToNothing)
{
    // These files exist, so a refusal below cannot be explained by a missing file.
    writeText(local / "sounds" / "Cowbell.wav", "RIFF");
    writeText(root / "resources" / "sounds" / "Clave.wav", "RIFF");
    writeText(root / "outside.wav", "RIFF");
    for (const std::string& name : unsafeNames) {
        SCOPED_TRACE(name);
        EXPECT_EQ(MetronomeFileSystemInterface::urlForDirectory(Directory::metronomes, false, name, true),
                  std::nullopt);
        EXPECT_EQ(MetronomeFileSystemInterface::urlForCustomSound(name, false), std::nullopt);
        EXPECT_EQ(MetronomeFileSystemInterface::urlForBuiltInSound(name), std::nullopt);
        EXPECT_EQ(folderEntry(name).url(), std::nullopt);
        EXPECT_EQ(fileEntry(metronomeNamed("Groove"), name).url(), std::nullopt);
    }
    // A relative path that climbs out of sounds is refused even though root/outside.wav exists.
    EXPECT_EQ(MetronomeFileSystemInterface::urlForCustomSound("../../outside.wav", false), std::nullopt);
    // Custom sounds are answered only when the file exists in the local sounds folder. Built-in
    // sounds take a bare name, add .wav under resources/sounds, and do not consult the custom
    // folder: Cowbell exists only as a custom sound, so it gives nothing.
    EXPECT_EQ(MetronomeFileSystemInterface::urlForCustomSound("Cowbell.wav", false), local / "sounds" / "Cowbell.wav");
    EXPECT_EQ(MetronomeFileSystemInterface::urlForCustomSound("Clap.wav", false), std::nullopt);
    EXPECT_EQ(MetronomeFileSystemInterface::urlForBuiltInSound("Clave"), root / "resources" / "sounds" / "Clave.wav");
    EXPECT_EQ(MetronomeFileSystemInterface::urlForBuiltInSound("Cowbell"), std::nullopt);
}

TEST_F(MetronomeFileSystemInterfaceTest, SubfolderLinkLeadingOutOfTheStoreIsRefused)
{
    fs::create_directories(local / "metronomes");
    fs::create_directories(root / "elsewhere");
    // The link Away is a real directory entry inside metronomes, but it leads outside the store,
    // so the lookup must not follow it.
    fs::create_directory_symlink(root / "elsewhere", local / "metronomes" / "Away");
    EXPECT_EQ(MetronomeFileSystemInterface::urlForDirectory(Directory::metronomes, false, "Away", true), std::nullopt);
}

TEST_F(MetronomeFileSystemInterfaceTest, DeletingFolderEntriesWithEmptyOrParentNameKeepsTheLibrary)
{
    store(fileEntry(metronomeNamed("Keep")));
    // Folder entries named empty, dot or dot-dot would otherwise resolve to the metronomes folder
    // or its parent; deleting them must leave Keep.metronome in place.
    for (const std::string name : {"", "..", "."})
        MetronomeFileSystemInterface::deleteItem(folderEntry(name));
    EXPECT_TRUE(fs::exists(local / "metronomes" / "Keep.metronome"));
}

// ---- Item-file writing ----

TEST_F(MetronomeFileSystemInterfaceTest, StoringFolderEntryCreatesFolderAtOnceWithoutNotification)
{
    FileWrittenCounter written;
    // A folder entry is created at once, without waiting and without an announcement. A folder
    // with no directory and a file with no item write nothing at all.
    MetronomeFileSystemInterface::storeItem(folderEntry("Live"));
    EXPECT_TRUE(fs::is_directory(local / "metronomes" / "Live"));
    MetronomeFileSystemInterface::storeItem(
        FileSystemItem(FileSystemItemType::directory("Nowhere"), std::nullopt, std::nullopt, false, std::nullopt));
    MetronomeFileSystemInterface::storeItem(
        FileSystemItem(FileSystemItemType::file(), std::nullopt, Directory::metronomes, false, std::nullopt));
    MetronomeFileSystemInterface::waitForPendingWrites();
    EXPECT_EQ(written.count(), 0);
    EXPECT_FALSE(fs::exists(local / "metronomes" / "Nowhere"));
}

TEST_F(MetronomeFileSystemInterfaceTest, NewFileIsWrittenAnnouncedAndReadsBack)
{
    FileWrittenCounter written;
    platform::ConsoleCapture console;
    // The colon and the slash are dropped from the file name, leaving "My Groove 34". The printed
    // file URL percent-encodes the spaces.
    const Metronome groove = metronomeNamed("My Groove: 3/4", 132.5f);
    store(fileEntry(groove, "Jazz"));

    const fs::path file = local / "metronomes" / "Jazz" / "My Groove 34.metronome";
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(written.count(), 1);
    EXPECT_THAT(console.lines(),
                ElementsAre("QV: wrote file file://" + local.string() + "/metronomes/Jazz/My%20Groove%2034.metronome"));
    // The read-back must equal the stored value, including the fractional tempo 132.5.
    EXPECT_EQ(MetronomeFileSystemInterface::convertFileToMetronome(file), groove);
}

TEST_F(MetronomeFileSystemInterfaceTest, ReplacingKeepsNothingOfTheOldContentAndPrintsNothing)
{
    Metronome groove = metronomeNamed("Groove", 90.0f);
    // The first version is longer, with six subdivisions, so any bytes left over from it would
    // break the later read-back.
    groove.subdivisions.resize(6);
    store(fileEntry(groove));

    FileWrittenCounter written;
    platform::ConsoleCapture console;
    // A replacement is announced once but prints nothing; only a new file prints a "wrote file"
    // line.
    store(fileEntry(metronomeNamed("Groove", 150.0f)));

    const fs::path file = local / "metronomes" / "Groove.metronome";
    EXPECT_EQ(MetronomeFileSystemInterface::convertFileToMetronome(file), metronomeNamed("Groove", 150.0f));
    EXPECT_EQ(written.count(), 1);
    EXPECT_THAT(console.lines(), IsEmpty());
    EXPECT_THAT(listedNames(), ElementsAre("Groove")) << "no temporary file may be left behind";
    // Exactly one entry remains, so the temporary file used for the replacement was renamed away,
    // not left next to the result.
    EXPECT_EQ(std::distance(fs::directory_iterator(local / "metronomes"), fs::directory_iterator()), 1);
}

TEST_F(MetronomeFileSystemInterfaceTest, WritesQueuedInOrderLeaveTheLastOne)
{
    FileWrittenCounter written;
    // Forty queued writes of the same file with tempos 60 to 99: each is announced, and 99 is left
    // on disk, so the queue runs in order.
    for (int bpm = 60; bpm < 100; ++bpm)
        MetronomeFileSystemInterface::storeItem(fileEntry(metronomeNamed("Ramp", static_cast<float>(bpm))));
    MetronomeFileSystemInterface::waitForPendingWrites();
    EXPECT_EQ(written.count(), 40);
    EXPECT_EQ(MetronomeFileSystemInterface::convertFileToMetronome(local / "metronomes" / "Ramp.metronome").bpm(),
              99.0f);
}

TEST_F(MetronomeFileSystemInterfaceTest, FailedReplaceKeepsWhatWasThereAndIsNotAnnounced)
{
    // A folder named like the item file: the rename over it fails.
    writeText(local / "metronomes" / "Groove.metronome" / "inside", "kept");
    // A folder occupies the file's name, so renaming the finished temporary over it fails.
    FileWrittenCounter written;
    platform::ConsoleCapture console;
    store(fileEntry(metronomeNamed("Groove")));

    // The failure prints one "Couldn't write file" line, is not announced, leaves the folder's
    // content alone, and removes the temporary, so one entry remains.
    EXPECT_EQ(written.count(), 0);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_THAT(console.lines()[0], HasSubstr("Couldn't write file"));
    EXPECT_EQ(readText(local / "metronomes" / "Groove.metronome" / "inside"), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(local / "metronomes"), fs::directory_iterator()), 1);
}

TEST_F(MetronomeFileSystemInterfaceTest, ReplaceWhoseBytesCannotBeWrittenKeepsTheOldFile)
{
    store(fileEntry(metronomeNamed("Groove", 90.0f)));
    const fs::path file = local / "metronomes" / "Groove.metronome";
    const std::string before = readText(file);

    FileWrittenCounter written;
    platform::ConsoleCapture console;
    {
        // Writes past 16 bytes fail while the limit is in force. The scope ends the limit before
        // the assertions, so the old file must still hold its earlier bytes.
        testing::FileSizeLimit limit(16);
        store(fileEntry(metronomeNamed("Groove", 150.0f)));
    }
    EXPECT_EQ(readText(file), before);
    EXPECT_EQ(written.count(), 0);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_THAT(console.lines()[0], HasSubstr("Couldn't write file"));
    EXPECT_EQ(std::distance(fs::directory_iterator(local / "metronomes"), fs::directory_iterator()), 1);
}

TEST_F(MetronomeFileSystemInterfaceTest, FailedNewFileIsNotReportedAsWritten)
{
    FileWrittenCounter written;
    platform::ConsoleCapture console;
    // A 300-character name is longer than the 255-byte name limit of common file systems, so
    // creation fails. This is reported only by the printed line.
    store(fileEntry(metronomeNamed(std::string(300, 'x'))));
    EXPECT_EQ(written.count(), 0);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_THAT(console.lines()[0], HasSubstr("Couldn't write file"));
}

// Lists one folder without descending, hidden names included, and sorts the names so results
// compare independently of directory order.
std::vector<std::string> folderNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets both the access and the modification time to now minus age. AT_SYMLINK_NOFOLLOW acts on a
// link itself, and staleness checks based on these times then see an old entry.
void setAge(const fs::path& path, std::chrono::seconds age)
{
    const timespec then{static_cast<time_t>(std::time(nullptr) - age.count()), 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_F(MetronomeFileSystemInterfaceTest, WriteKilledMidwayLeavesNoTemporaryAfterTheNextStoreUse)
{
    const fs::path folder = local / "metronomes";
    fs::create_directories(folder);
    const std::string bytes(256 * 1024, 'x');
    // Only the forked child dies, so the test process survives to inspect what the killed write
    // left behind.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Dies inside write(2) once the file passes the limit, like a kill mid-write.
        rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        // With a 4096-byte size limit, the 256 KiB write crosses it partway through.
        rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        // The default action for SIGXFSZ kills the process; if the signal were ignored, write
        // would instead fail with an error and the writer could clean up after itself.
        std::signal(SIGXFSZ, SIG_DFL);
        std::string error;
        // _exit is reached only if the write did not kill the child; the WIFSIGNALED check below
        // then fails.
        StorageFiles::writeAtomically(folder / "Groove.metronome", bytes, true, error);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the writer was to die mid-write";
    const std::vector<std::string> leftovers = folderNames(folder);
    ASSERT_EQ(leftovers.size(), 1u);
    // rfind with position 0 is a starts-with test: the only leftover must carry the writer's
    // temporary prefix.
    ASSERT_EQ(leftovers[0].rfind(StorageFiles::temporaryPrefix, 0), 0u) << leftovers[0];
    // The crash happened a while ago.
    setAge(folder / leftovers[0], std::chrono::minutes(5));

    // What is not a stale temporary of ours stays: a write under way now, other
    // names, a folder, another user's file.
    writeText(folder / ".SaveItem-Now123", "a write under way");
    // These files are aged too, but their names differ from the leftover's, so age alone must not
    // be enough for removal. The fresh Now123 file stands for a write still in progress.
    for (const char* name : {".SaveItem-notes.txt", ".SaveItem-", ".SaveItem-abc12"}) {
        writeText(folder / name, "not ours");
        setAge(folder / name, std::chrono::minutes(5));
    }
    // An aged folder with the prefix stays, so cleanup removes only files.
    fs::create_directories(folder / ".SaveItem-Folder");
    setAge(folder / ".SaveItem-Folder", std::chrono::minutes(5));
    std::vector<std::string> kept = {".SaveItem-", ".SaveItem-Folder", ".SaveItem-Now123", ".SaveItem-abc12",
                                     ".SaveItem-notes.txt"};
    writeText(folder / ".SaveItem-Other1", "someone else's");
    // chown to another user works only with privilege. When it succeeds the file must survive, so
    // cleanup checks the owner; otherwise the file is removed and that case goes unchecked.
    if (::chown((folder / ".SaveItem-Other1").c_str(), ::geteuid() + 4242, static_cast<gid_t>(-1)) == 0) {
        setAge(folder / ".SaveItem-Other1", std::chrono::minutes(5));
        kept.push_back(".SaveItem-Other1");
    } else {
        fs::remove(folder / ".SaveItem-Other1");
    }

    // This store is the next use of the folder, which must sweep away only the aged leftover from
    // the killed write.
    store(fileEntry(metronomeNamed("Groove")));

    std::vector<std::string> expected = kept;
    expected.push_back("Groove.metronome");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderNames(folder), expected);
}

TEST_F(MetronomeFileSystemInterfaceTest, DestructiveOperationsNeverActOnTheFallbackLocation)
{
    // A sub-folder that cannot be made: the look-up falls back to the store root.
    const std::string impossible(10000, 'x');
    // This file sits where the fallback URL of a "Safe" entry in the impossible sub-folder points.
    writeText(local / "Safe.metronome", "someone's file");
    writeText(local / "metronomes" / "Kept.metronome", "kept");
    platform::ConsoleCapture console;

    // Delete, rename away from the fallback, rename onto it, and a replace that would land on it
    // must all leave both files exactly as they were.
    MetronomeFileSystemInterface::deleteItem(fileEntry(metronomeNamed("Safe"), impossible));
    MetronomeFileSystemInterface::renameDirectory(fileEntry(metronomeNamed("Safe"), impossible),
                                                  fileEntry(metronomeNamed("Moved")));
    MetronomeFileSystemInterface::renameDirectory(fileEntry(metronomeNamed("Kept")),
                                                  fileEntry(metronomeNamed("Kept"), impossible));
    store(fileEntry(metronomeNamed("Safe", 150.0f), impossible));
    EXPECT_EQ(readText(local / "Safe.metronome"), "someone's file");
    EXPECT_EQ(readText(local / "metronomes" / "Kept.metronome"), "kept");
    EXPECT_FALSE(fs::exists(local / "metronomes" / "Moved.metronome"));
    EXPECT_FALSE(fs::exists(local / "Kept.metronome"));

    // Reading and writing a new file keep the fallback.
    EXPECT_TRUE(MetronomeFileSystemInterface::itemExists(fileEntry(metronomeNamed("Safe"), impossible)));
    // Creating a new file is not destructive, so it may still use the fallback and is written at
    // the store root.
    store(fileEntry(metronomeNamed("Fresh"), impossible));
    EXPECT_EQ(MetronomeFileSystemInterface::convertFileToMetronome(local / "Fresh.metronome"), metronomeNamed("Fresh"));
}

TEST_F(MetronomeFileSystemInterfaceTest, StoreToURLAndDataForItemGiveTheSameBytes)
{
    Playlist playlist("Gig", {PlaylistSong("Groove", std::nullopt), PlaylistSong("Swing", "Jazz")});
    const fs::path target = local / "Gig copy.playlist";
    // An explicit target overrides the default playlists path. dataForItem must produce the same
    // XML property list bytes that were written there.
    MetronomeFileSystemInterface::storeItem(fileEntry(playlist), target);
    MetronomeFileSystemInterface::waitForPendingWrites();
    auto bytes = MetronomeFileSystemInterface::dataForItem(playlist);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(readText(target), *bytes);
    EXPECT_THAT(*bytes, HasSubstr("<?xml"));
    EXPECT_FALSE(fs::exists(local / "playlists" / "Gig.playlist"));
}

TEST_F(MetronomeFileSystemInterfaceTest, StoreIfAbsentNeverReplaces)
{
    store(fileEntry(metronomeNamed("Groove", 100.0f)));
    FileWrittenCounter written;
    // The name is taken, so nothing is written or announced and the 100 bpm version stays.
    MetronomeFileSystemInterface::storeItemIfAbsent(fileEntry(metronomeNamed("Groove", 50.0f)));
    MetronomeFileSystemInterface::waitForPendingWrites();
    EXPECT_EQ(written.count(), 0);
    EXPECT_EQ(MetronomeFileSystemInterface::convertFileToMetronome(local / "metronomes" / "Groove.metronome").bpm(),
              100.0f);
}

// ---- Item-file reading ----

TEST_F(MetronomeFileSystemInterfaceTest, ReaderOutcomes)
{
    using Kind = MetronomeFileSystemInterface::DecodeError::Kind;
    // Three failure sources: plain text, a property list whose root is an array, and a folder
    // carrying the item extension.
    writeText(local / "text.metronome", "just some words");
    writeText(local / "array.metronome",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>");
    fs::create_directories(local / "folder.metronome");
    struct Case {
        fs::path path;
        Kind kind;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {local / "missing.metronome",
         Kind::noFile,
         {"File at path " + (local / "missing.metronome").string() + " does not exist!"}},
        {local / "folder.metronome", Kind::noData, {}},
        {local / "text.metronome", Kind::badData, {"Tried to load: file://" + (local / "text.metronome").string()}},
        {local / "array.metronome", Kind::badData, {"Tried to load: file://" + (local / "array.metronome").string()}},
    };
    // Each case must throw DecodeError with the expected kind and the path as its URL. A missing
    // file prints one line, a folder prints nothing, and bad data prints the URL and then an error
    // line.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        platform::ConsoleCapture console;
        try {
            MetronomeFileSystemInterface::convertFileToMetronome(test.path);
            // Reached only when no exception was thrown.
            ADD_FAILURE() << "read did not fail";
        } catch (const MetronomeFileSystemInterface::DecodeError& error) {
            EXPECT_EQ(error.kind(), test.kind);
            EXPECT_EQ(error.url(), test.path);
        }
        std::vector<std::string> lines = console.lines();
        // Only the first line's text is pinned; the second line is dropped before the comparison.
        if (test.kind == Kind::badData) {
            ASSERT_EQ(lines.size(), 2u) << "the URL, then the error";
            lines.pop_back();
        }
        EXPECT_EQ(lines, test.lines);
    }
}

TEST_F(MetronomeFileSystemInterfaceTest, MetronomeListReaderWantsAnArrayRoot)
{
    // The package reader reads each dict in an array root as a metronome. A dict root throws
    // DecodeError, even one with a package file-type key.
    const std::string one = "<dict><key>metronome_name</key><string>One</string></dict>";
    writeText(local / "list.metronome",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>" + one + one + "</array></plist>");
    writeText(local / "package.metronome", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>file_type</key>"
                                           "<string>metronome_package</string><key>metronomes</key><array>" +
                                               one + "</array></dict></plist>");
    auto list = MetronomeFileSystemInterface::convertFileToMetronomePackage(local / "list.metronome");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].metronomeName, "One");
    EXPECT_THROW(MetronomeFileSystemInterface::convertFileToMetronomePackage(local / "package.metronome"),
                 MetronomeFileSystemInterface::DecodeError);
}

TEST_F(MetronomeFileSystemInterfaceTest, PresetAndPlaylistReadBack)
{
    Subdivision preset;
    preset.isFromPreset = true;
    preset.presetName = "Shuffle";
    preset.numerator = 3;
    store(fileEntry(preset));
    // The preset file is named after presetName with a .preset extension; the playlist name keeps
    // its dot in "Take 2.5.playlist".
    EXPECT_EQ(MetronomeFileSystemInterface::convertFileToSubdivision(local / "presets" / "Shuffle.preset"), preset);

    Playlist playlist("Take 2.5", {PlaylistSong("Groove", "Jazz")});
    store(fileEntry(playlist));
    EXPECT_EQ(MetronomeFileSystemInterface::convertFileToPlaylist(local / "playlists" / "Take 2.5.playlist"), playlist);
}

TEST_F(MetronomeFileSystemInterfaceTest, OlderPlaylistNamesResolveAgainstLocalMetronomes)
{
    store(fileEntry(metronomeNamed("A")));
    store(fileEntry(metronomeNamed("B"), "X"));
    // Songs in this layout are bare names. Each is looked up among saved local metronomes to
    // recover its sub-folder: B is found in X, Gone is dropped, and the repeated A keeps its
    // place.
    writeText(local / "old.playlist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>playlist_name</key><string>Old</string>"
              "<key>songs</key><array><string>A</string><string>B</string><string>Gone</string>"
              "<string>A</string></array></dict></plist>");
    Playlist playlist = MetronomeFileSystemInterface::convertFileToPlaylist(local / "old.playlist");
    EXPECT_THAT(playlist.songs,
                ElementsAre(PlaylistSong("A", std::nullopt), PlaylistSong("B", "X"), PlaylistSong("A", std::nullopt)));
}

// ---- Library operations ----

TEST_F(MetronomeFileSystemInterfaceTest, FreshStoreListsNothingAndCreatesTheFolder)
{
    // Listing an empty store creates the metronomes folder as a side effect.
    EXPECT_THAT(MetronomeFileSystemInterface::fileSystem_savedMetronomes(false), IsEmpty());
    EXPECT_TRUE(fs::is_directory(local / "metronomes"));
}

TEST_F(MetronomeFileSystemInterfaceTest, ListingSortsByStoredNameWithFoldersAndSkipsWhatIsNoMetronome)
{
    fs::create_directories(local / "metronomes");
    // The file names are swapped against the stored names, so the expected order proves the
    // listing sorts by metronomeName and not by file name.
    MetronomeFileSystemInterface::storeItem(fileEntry(metronomeNamed("Beta")), local / "metronomes" / "A.metronome");
    MetronomeFileSystemInterface::storeItem(fileEntry(metronomeNamed("Alpha")), local / "metronomes" / "B.metronome");
    store(fileEntry(metronomeNamed("apple")));
    store(fileEntry(metronomeNamed("Zebra")));
    store(fileEntry(metronomeNamed("Swing"), "Jazz"));
    store(fileEntry(metronomeNamed("Hidden"), ".secret"));
    writeText(local / "metronomes" / ".hidden.metronome", "x");
    writeText(local / "metronomes" / "notes.txt", "not a metronome");

    platform::ConsoleCapture console;
    // Byte order puts upper case before lower case, and a folder precedes its contents. The hidden
    // file, the hidden folder and notes.txt are left out; the two printed lines match one bad-data
    // read, the URL and then the error.
    EXPECT_THAT(listedNames(), ElementsAre("Alpha", "Beta", "Jazz/", "Jazz/Swing", "Zebra", "apple"));
    EXPECT_EQ(console.lines().size(), 2u) << "the unreadable file is reported by the reader";

    auto items = MetronomeFileSystemInterface::fileSystem_savedMetronomes(false);
    ASSERT_EQ(items.size(), 6u);
    // A top-level folder has no sub-folder; files inside it answer it, and their URL resolves
    // through it.
    EXPECT_EQ(items[2].subdirectory(), std::nullopt);
    EXPECT_EQ(items[3].subdirectory(), "Jazz");
    EXPECT_EQ(items[3].url(), local / "metronomes" / "Jazz" / "Swing.metronome");
}

TEST_F(MetronomeFileSystemInterfaceTest, SongNamesResolveToTheirFolderReadingTheNamedFileFirstAndNeverBlock)
{
    // Writes to explicit paths so a file's name and the metronome name stored inside it can
    // differ.
    const auto put = [this](const std::string& name, const fs::path& file) {
        fs::create_directories(file.parent_path());
        MetronomeFileSystemInterface::storeItem(fileEntry(metronomeNamed(name)), file);
    };
    const fs::path metronomes = local / "metronomes";
    put("Top", metronomes / "Top.metronome");
    put("Song", metronomes / "Rock" / "Song.metronome");
    put("Renamed", metronomes / "Jazz" / "Other file.metronome");
    put("Else", metronomes / "Mismatch.metronome");
    put("Mismatch", metronomes / "Live" / "x.metronome");
    MetronomeFileSystemInterface::waitForPendingWrites();
    // Reading any of these prints its path, so "Broken" in the console shows that the lookup
    // scanned every file.
    for (int index = 0; index < 5; ++index)
        writeText(metronomes / ("Broken " + std::to_string(index) + ".metronome"), "<plist><dict>");
    // A FIFO no writer ever opens: reading it would wait forever.
    ASSERT_EQ(::mkfifo((metronomes / "Pipe.metronome").c_str(), 0600), 0);

    using Found = std::optional<std::optional<std::string>>;
    struct Case {
        const char* name;
        Found folder;
        bool readsEveryFile;
    };
    // The lookup reads a file named like the song first. Top and Song are found that way without a
    // full scan. Mismatch.metronome holds "Else", so Mismatch is found in Live only by scanning,
    // and so is Renamed. The FIFO named Pipe must not block the scan and yields nothing.
    const Case cases[]{
        {"Top", Found(std::optional<std::string>()), false},
        {"Song", Found("Rock"), false},
        {"Mismatch", Found("Live"), true},
        {"Renamed", Found("Jazz"), true},
        {"Pipe", std::nullopt, true},
        {"Missing", std::nullopt, true},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        platform::ConsoleCapture console;
        // Runs on another thread so a blocked read appears as a timeout instead of hanging the
        // test.
        auto lookup = std::async(std::launch::async, [name = std::string(entry.name)] {
            return MetronomeFileSystemInterface::savedMetronomeSubdirectory(name);
        });
        if (lookup.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Lets the stuck read end, so the failure is reported rather than hung.
            const int writer = ::open((metronomes / "Pipe.metronome").c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            FAIL() << "the lookup is blocked";
        }
        EXPECT_EQ(lookup.get(), entry.folder);
        bool readBroken = false;
        for (const std::string& line : console.lines())
            readBroken = readBroken || line.find("Broken") != std::string::npos;
        EXPECT_EQ(readBroken, entry.readsEveryFile);
    }
}

TEST_F(MetronomeFileSystemInterfaceTest, NestedFoldersAreListedByTheirPathAndCannotBeAddressed)
{
    store(fileEntry(metronomeNamed("Deep")));
    fs::create_directories(local / "metronomes" / "Jazz" / "Inner");
    // This places a second Deep two levels down and a top-level Inner folder next to the nested
    // one.
    MetronomeFileSystemInterface::storeItem(fileEntry(metronomeNamed("Deep")),
                                            local / "metronomes" / "Jazz" / "Inner" / "Deep.metronome");
    MetronomeFileSystemInterface::storeItem(folderEntry("Inner"));
    MetronomeFileSystemInterface::waitForPendingWrites();

    // Nested folders are named by their whole relative path, such as Jazz/Inner, and the listing
    // sorts by that name.
    EXPECT_THAT(listedNames(), ElementsAre("Deep", "Jazz/Inner/Deep", "Inner/", "Jazz/", "Jazz/Inner/"));
    auto items = MetronomeFileSystemInterface::fileSystem_savedMetronomes(false);
    ASSERT_EQ(items.size(), 5u);
    const FileSystemItem& innerFolder = items[4];
    const FileSystemItem& deepInside = items[1];
    EXPECT_EQ(innerFolder.subdirectory(), "Jazz");
    EXPECT_EQ(deepInside.subdirectory(), "Jazz/Inner");
    // Neither may stand for the top-level folder Inner or the top-level Deep.
    EXPECT_EQ(innerFolder.url(), std::nullopt);
    EXPECT_EQ(deepInside.url(), std::nullopt);
    MetronomeFileSystemInterface::deleteItem(innerFolder);
    MetronomeFileSystemInterface::deleteItem(deepInside);
    EXPECT_TRUE(fs::exists(local / "metronomes" / "Deep.metronome"));
    EXPECT_TRUE(fs::exists(local / "metronomes" / "Inner"));
    EXPECT_TRUE(fs::exists(local / "metronomes" / "Jazz" / "Inner" / "Deep.metronome"));
}

TEST_F(MetronomeFileSystemInterfaceTest, LinkedFoldersAreNotFollowed)
{
    store(fileEntry(metronomeNamed("Swing"), "Jazz"));
    // Loop points back at metronomes. Following it would recurse, so the listing neither descends
    // into it nor lists it.
    fs::create_directory_symlink(local / "metronomes", local / "metronomes" / "Jazz" / "Loop");
    EXPECT_THAT(listedNames(), ElementsAre("Jazz/", "Jazz/Swing"));
}

TEST_F(MetronomeFileSystemInterfaceTest, ExistenceTests)
{
    store(fileEntry(metronomeNamed("Groove")));
    store(fileEntry(metronomeNamed("Swing"), "Jazz"));
    EXPECT_TRUE(MetronomeFileSystemInterface::itemExists(fileEntry(metronomeNamed("Groove"))));
    // itemExists honours the sub-folder. itemExistsNamed looks only at the top level of the kind's
    // directory, so Swing in Jazz is not found.
    EXPECT_FALSE(MetronomeFileSystemInterface::itemExists(fileEntry(metronomeNamed("Groove"), "Jazz")));
    EXPECT_TRUE(MetronomeFileSystemInterface::itemExists(folderEntry("Jazz")));
    EXPECT_TRUE(MetronomeFileSystemInterface::itemExistsNamed("Groove", MetronomeItemType::metronome, false));
    EXPECT_FALSE(MetronomeFileSystemInterface::itemExistsNamed("Swing", MetronomeItemType::metronome, false));
    EXPECT_FALSE(MetronomeFileSystemInterface::itemExistsNamed("Groove", MetronomeItemType::playlist, false));
}

TEST_F(MetronomeFileSystemInterfaceTest, DeleteRemovesFilesAndFoldersWithTheirContents)
{
    store(fileEntry(metronomeNamed("Groove")));
    store(fileEntry(metronomeNamed("Swing"), "Jazz"));
    MetronomeFileSystemInterface::deleteItem(fileEntry(metronomeNamed("Groove")));
    // Deleting a folder removes its contents too; deleting an absent folder is silent.
    MetronomeFileSystemInterface::deleteItem(folderEntry("Jazz"));
    MetronomeFileSystemInterface::deleteItem(folderEntry("Never there"));
    EXPECT_THAT(listedNames(), IsEmpty());
}

TEST(MetronomeFileSystemInterfaceNames, DuplicateNames)
{
    // A trailing " (n)" with an integer is incremented, after parsing signs and leading zeros.
    // Otherwise " (2)" is appended: no space before the paren, a non-number, or a value past the
    // signed 64-bit maximum. "(5)" has an empty stem, so the result starts with a space.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Groove", "Groove (2)"},
        {"", " (2)"},
        {"Groove ", "Groove  (2)"},
        {"Take (7)", "Take (8)"},
        {"Take (x)", "Take (x) (2)"},
        {"Take ()", "Take () (2)"},
        {"Mix (-1)", "Mix (0)"},
        {"Mix (+4)", "Mix (5)"},
        {"Mix (007)", "Mix (8)"},
        {"(5)", " (6)"},
        {"Groove  (2)", "Groove  (3)"},
        {"Take(3)", "Take(3) (2)"},
        {"Big (9223372036854775807)", "Big (9223372036854775807) (2)"},
        {"Big (99999999999999999999)", "Big (99999999999999999999) (2)"},
        {"Low (-9223372036854775808)", "Low (-9223372036854775807)"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(MetronomeFileSystemInterface::duplicateName(name), expected) << name;
}

TEST_F(MetronomeFileSystemInterfaceTest, DuplicateTakesTheFirstFreeName)
{
    const FileSystemItem groove = fileEntry(metronomeNamed("Groove"), "Jazz");
    store(groove);
    // Copies go into the original's sub-folder under the first free name; the second copy of
    // Groove skips the taken "(2)" and gets "(3)".
    MetronomeFileSystemInterface::duplicateItem(groove);
    MetronomeFileSystemInterface::waitForPendingWrites();
    MetronomeFileSystemInterface::duplicateItem(groove);
    MetronomeFileSystemInterface::waitForPendingWrites();
    EXPECT_THAT(listedNames(), ElementsAre("Jazz/Groove", "Jazz/Groove (2)", "Jazz/Groove (3)", "Jazz/"));

    // Duplicating an item that was never saved writes it under its own name. Duplicating a folder
    // creates nothing, leaving Jazz and Unsaved.metronome as the two entries.
    MetronomeFileSystemInterface::duplicateItem(fileEntry(metronomeNamed("Unsaved")));
    MetronomeFileSystemInterface::duplicateItem(folderEntry("Jazz"));
    MetronomeFileSystemInterface::waitForPendingWrites();
    EXPECT_TRUE(fs::exists(local / "metronomes" / "Unsaved.metronome"));
    EXPECT_EQ(std::distance(fs::directory_iterator(local / "metronomes"), fs::directory_iterator()), 2);
}

TEST_F(MetronomeFileSystemInterfaceTest, RenameNeverReplacesAFolderOrFile)
{
    store(fileEntry(metronomeNamed("Swing"), "Jazz"));
    fs::create_directories(local / "metronomes" / "Empty");
    store(fileEntry(metronomeNamed("Bossa"), "Latin"));

    // A rename onto an existing folder, whether empty or not, does nothing; a rename to a free
    // name moves the contents.
    MetronomeFileSystemInterface::renameDirectory(folderEntry("Jazz"), folderEntry("Empty"));
    MetronomeFileSystemInterface::renameDirectory(folderEntry("Jazz"), folderEntry("Latin"));
    EXPECT_TRUE(fs::exists(local / "metronomes" / "Jazz" / "Swing.metronome"));
    EXPECT_TRUE(fs::exists(local / "metronomes" / "Latin" / "Bossa.metronome"));
    EXPECT_TRUE(fs::is_empty(local / "metronomes" / "Empty"));

    MetronomeFileSystemInterface::renameDirectory(folderEntry("Jazz"), folderEntry("Standards"));
    EXPECT_TRUE(fs::exists(local / "metronomes" / "Standards" / "Swing.metronome"));
    EXPECT_FALSE(fs::exists(local / "metronomes" / "Jazz"));
}

// ---- Sounds and exports ----

TEST_F(MetronomeFileSystemInterfaceTest, CustomSoundsAreSortedAndHiddenFilesLeftOut)
{
    // Asking for the list creates the sounds folder. Names come back in byte order, and dot-files
    // are left out.
    EXPECT_THAT(MetronomeFileSystemInterface::customSounds(false), IsEmpty());
    EXPECT_TRUE(fs::is_directory(local / "sounds"));
    writeText(local / "sounds" / "clap.aif", "a");
    writeText(local / "sounds" / "Woodblock.wav", "w");
    writeText(local / "sounds" / ".DS_Store", "h");
    EXPECT_THAT(MetronomeFileSystemInterface::customSounds(false), ElementsAre("Woodblock.wav", "clap.aif"));
}

TEST_F(MetronomeFileSystemInterfaceTest, CopySampleNeverOverwrites)
{
    writeText(root / "picked" / "Cowbell.wav", "new");
    // The copy keeps the source's file name. An existing name throws and keeps its content; a
    // missing source and a path ending in ".." throw as well.
    MetronomeFileSystemInterface::copySample(root / "picked" / "Cowbell.wav", false);
    EXPECT_EQ(readText(local / "sounds" / "Cowbell.wav"), "new");

    writeText(root / "other" / "Cowbell.wav", "other");
    EXPECT_THROW(MetronomeFileSystemInterface::copySample(root / "other" / "Cowbell.wav", false), fs::filesystem_error);
    EXPECT_EQ(readText(local / "sounds" / "Cowbell.wav"), "new");
    EXPECT_THROW(MetronomeFileSystemInterface::copySample(root / "missing.wav", false), fs::filesystem_error);
    EXPECT_THROW(MetronomeFileSystemInterface::copySample(root / "picked" / "..", false), fs::filesystem_error);
    EXPECT_THAT(MetronomeFileSystemInterface::customSounds(false), ElementsAre("Cowbell.wav"));
}

TEST_F(MetronomeFileSystemInterfaceTest, SoundCopyThatRunsOutOfRoomCanBeRetried)
{
    const std::string sound(64 * 1024, 's');
    writeText(root / "picked" / "Clave.wav", sound);
    {
        // The copy runs past the size limit and throws. No partial Clave.wav may remain under the
        // final name, or the retry below would hit the existing name and throw.
        testing::FileSizeLimit limit(4096);
        EXPECT_THROW(MetronomeFileSystemInterface::copySample(root / "picked" / "Clave.wav", false),
                     fs::filesystem_error);
    }
    EXPECT_EQ(MetronomeFileSystemInterface::urlForCustomSound("Clave.wav", false), std::nullopt);
    MetronomeFileSystemInterface::copySample(root / "picked" / "Clave.wav", false);
    EXPECT_EQ(readText(local / "sounds" / "Clave.wav"), sound);
    EXPECT_THAT(MetronomeFileSystemInterface::customSounds(false), ElementsAre("Clave.wav"));
}

TEST_F(MetronomeFileSystemInterfaceTest, ExportsLiveInTheLocalStore)
{
    // Exports stay in the local store even when a cloud container is available.
    enableCloud();
    EXPECT_EQ(MetronomeFileSystemInterface::urlForExport(), local / "exports" / "Tactivo Export.caf");
    EXPECT_EQ(MetronomeFileSystemInterface::urlForMIDIExport(), local / "exports" / "Tactivo MIDI.mid");
    auto compressed = MetronomeFileSystemInterface::urlForCompressedExport();
    ASSERT_TRUE(compressed);
    EXPECT_EQ(compressed->parent_path(), local / "exports");
    EXPECT_EQ(compressed->extension(), ".m4a");
}

TEST_F(MetronomeFileSystemInterfaceTest, ExportsOfOneMinuteTakeTheNextFreeNameAndNoneIsRemoved)
{
    // The name for the current minute. Within that minute each new export needs a numbered suffix.
    const std::string minute = MetronomeFileSystemInterface::compressedExportFileName();
    std::vector<fs::path> urls;
    for (int i = 0; i < 3; ++i) {
        auto url = MetronomeFileSystemInterface::urlForCompressedExport();
        ASSERT_TRUE(url);
        // Asking again before anything is written answers the same name.
        EXPECT_EQ(MetronomeFileSystemInterface::urlForCompressedExport(), url);
        // Removing an old compressed file must not delete the earlier exports, whose contents are
        // checked at the end.
        MetronomeFileSystemInterface::removeOldCompressedFile();
        writeText(*url, "export " + std::to_string(i));
        urls.push_back(*url);
    }
    // Skips rather than fails when the clock moves to the next minute, since every name would
    // change.
    if (MetronomeFileSystemInterface::compressedExportFileName() != minute)
        GTEST_SKIP() << "the minute turned meanwhile";
    const fs::path exports = local / "exports";
    EXPECT_EQ(urls, (std::vector<fs::path>{exports / (minute + ".m4a"), exports / (minute + " (2).m4a"),
                                           exports / (minute + " (3).m4a")}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readText(urls[i]), "export " + std::to_string(i));
}

TEST_F(MetronomeFileSystemInterfaceTest, MIDIExportsTakeTheNextFreeNamePastFilesAndFolders)
{
    const fs::path exports = local / "exports";
    // Numbering skips both an existing file and a folder with the candidate name, and leaves both
    // untouched.
    EXPECT_EQ(MetronomeFileSystemInterface::urlForMIDIExport(), exports / "Tactivo MIDI.mid");
    writeText(exports / "Tactivo MIDI.mid", "a 7/8 click track");
    fs::create_directories(exports / "Tactivo MIDI (2).mid");
    const auto url = MetronomeFileSystemInterface::urlForMIDIExport();
    EXPECT_EQ(url, exports / "Tactivo MIDI (3).mid");
    writeText(*url, "a 4/4 click track");
    EXPECT_EQ(MetronomeFileSystemInterface::urlForMIDIExport(), exports / "Tactivo MIDI (4).mid");
    EXPECT_EQ(readText(exports / "Tactivo MIDI.mid"), "a 7/8 click track");
    EXPECT_TRUE(fs::is_directory(exports / "Tactivo MIDI (2).mid"));
}

TEST(MetronomeFileSystemInterfaceNames, CompressedExportNameUsesTwelveHourClockAndMarker)
{
    using namespace std::chrono;
    // 10 December 2026, 21:05 UTC.
    const system_clock::time_point evening = sys_days(year(2026) / December / 10) + hours(21) + minutes(5);
    // The name has the date, zero-padded 12-hour hour and minute, and an AM or PM marker, in the
    // given locale and time zone. Tokyo shows a different date and time for the same instant, and
    // seconds are dropped, so 59 seconds later gives the same name.
    EXPECT_EQ(MetronomeFileSystemInterface::compressedExportFileName(evening, "en_US", "UTC"),
              "Tactivo Export 2026-12-10 0905 PM");
    EXPECT_EQ(MetronomeFileSystemInterface::compressedExportFileName(evening, "en_US", "Asia/Tokyo"),
              "Tactivo Export 2026-12-11 0605 AM");
    EXPECT_EQ(MetronomeFileSystemInterface::compressedExportFileName(evening + seconds(59), "en_US", "UTC"),
              MetronomeFileSystemInterface::compressedExportFileName(evening, "en_US", "UTC"));
}

} // namespace
} // namespace tactivo

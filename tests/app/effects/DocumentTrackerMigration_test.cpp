/*
 * Tests DocumentTrackerMigration, which moves files between the local group store and the cloud
 * Documents store. It is exercised both through DocumentTracker::migrateDocuments and by calling
 * moveFiles and moveToCloud directly. SetUp points StoreRoots at temporary local, cloud and caches
 * folders, plus an outside folder that no move may read or change. Hooks let a test replace
 * rename, where returning EXDEV forces the copy path, and see each Step of a move so it can write,
 * append or kill the process at that point. Outcomes are checked as whole trees via tree(), as
 * Outcome counts, and as console lines captured by ConsoleCapture.
 */
#include "app/effects/DocumentTracker.h"
#include "app/effects/DocumentTrackerMigration.h"

#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/StorageFiles.h"
#include "core/storage/StoreRoots.h"
#include "platform/foundation/ConsoleCapture.h"
#include "tests/app/effects/FakeCloudMetadataQuery.h"
#include "tests/app/effects/PrivateMounts.h"
#include "tests/support/MainQueueRunner.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using FileType = FilesystemRepresentation::FileType;
using Step = DocumentTrackerMigration::Step;
using testing::FakeCloudMetadataQuery;

void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::optional<std::string> readFile(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    // A missing or unreadable file gives nullopt, which tests use to say "not there".
    if (!stream)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Every entry below a folder, relative to it, with the bytes of each file
// ("/" for a folder, "->" and the target for a link); links are not followed.
std::map<std::string, std::string> tree(const fs::path& root)
{
    std::map<std::string, std::string> entries;
    std::error_code error;
    // The error_code form stops at the first error instead of throwing, so a missing root gives an
    // empty map. Links to folders are listed as links and not entered.
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().lexically_relative(root).string();
        if (it->is_symlink())
            entries[name] = "->" + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            entries[name] = "/";
        else
            entries[name] = readFile(it->path()).value_or("?");
    }
    return entries;
}

std::string url(const fs::path& path)
{
    // Formats a path the way migration log lines print it.
    return StorageFiles::fileURLString(path);
}

class DocumentTrackerMigrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.valid());
        root = fs::canonical(folder.path());
        local = root / "group";
        cloud = root / "cloud" / "Documents";
        outside = root / "outside";
        fs::create_directories(local);
        fs::create_directories(cloud);
        fs::create_directories(outside);
        writeFile(outside / "secret.metronome", "secret");
        // The roots in order: local store, cloud store, caches, and the test root.
        StoreRoots::use(StoreRoots{local, cloud, root / "caches", root});
    }

    void TearDown() override
    {
        // Background migrations are awaited before the tracker is released and the main queue is
        // drained, so none outlives the test's folders or roots.
        DocumentTracker::waitForMigrations();
        tracker.reset();
        mainQueue->runPending();
        StoreRoots::use(std::nullopt);
    }

    // A file record of the store at `base`, as a listing makes it.
    static FilesystemRepresentation record(const fs::path& base, const fs::path& relative,
                                           FileType type = FileType::file)
    {
        FilesystemRepresentation file;
        file.filetype = type;
        file.filename = relative.filename().string();
        file.url = base / relative;
        file.baseURL = base;
        // Subdirectories are computed the same way the tracker computes them for a listed file.
        file.subdirectories = DocumentTracker::subdirectoryComponents(file.url, base);
        return file;
    }

    // The cloud store as the metadata query lists it now.
    void listCloudStore()
    {
        query->items.clear();
        for (const auto& [name, bytes] : tree(cloud))
            query->items.push_back(
                FakeCloudMetadataQuery::item(cloud / name, bytes == "/" ? "public.folder" : "public.data"));
        query->finishGathering();
        // Runs the main-queue work the gathering queued, so the tracker's view of the cloud is up
        // to date before the migration.
        mainQueue->runPending();
    }

    std::vector<std::string> linesStartingWith(std::string_view prefix) const
    {
        std::vector<std::string> result;
        for (const std::string& line : console.lines()) {
            if (line.starts_with(prefix))
                result.push_back(line);
        }
        return result;
    }

    // The lines of this Part, without the listings the directory monitors start meanwhile.
    std::vector<std::string> migrationLines() const
    {
        std::vector<std::string> lines = console.lines();
        std::erase_if(lines, [](const std::string& line) {
            return line.starts_with("QV:") || line.starts_with("First call on listDocuments()");
        });
        return lines;
    }

    DocumentTrackerMigration migration(DocumentTrackerMigration::Hooks hooks = {}) const
    {
        // The default hooks leave rename and the steps as they are.
        return DocumentTrackerMigration(local, cloud, std::move(hooks));
    }

    testing::TemporaryFolder folder;
    testing::MainQueueRunner mainQueue;
    platform::ConsoleCapture console;
    fs::path root;
    fs::path local;
    fs::path cloud;
    fs::path outside;
    std::shared_ptr<FakeCloudMetadataQuery> query = std::make_shared<FakeCloudMetadataQuery>();
    std::shared_ptr<DocumentTracker> tracker;
};

// ---- The whole library, both ways ----

TEST_F(DocumentTrackerMigrationTest, LibraryMovesToTheCloudAndBackLeavingRootExportsAndEmptyFoldersBehind)
{
    // Four top folders that are moved. The root file and exports set up below are not moved.
    const std::map<std::string, std::string> library{
        {"metronomes/Live/Set.metronome", "set"},
        {"sounds/Click.wav", "click"},
        {"playlists/Gig.playlist", "gig"},
        {"presets/Swing.preset", "swing"},
    };
    for (const auto& [name, bytes] : library)
        writeFile(local / name, bytes);
    writeFile(local / "Root.metronome", "root");
    writeFile(local / "exports" / "Shared.metronome", "shared");

    tracker = DocumentTracker::create({query, nullptr});
    // Local mode, so migrateDocuments moves toward the cloud.
    tracker->setUseCloud(false);
    mainQueue->runPending();
    // Cleared so that only lines from the migration are compared.
    console.clear();
    tracker->migrateDocuments();
    DocumentTracker::waitForMigrations();

    for (const auto& [name, bytes] : library) {
        EXPECT_EQ(readFile(cloud / name), bytes) << name;
        EXPECT_FALSE(fs::exists(local / name)) << name;
    }
    // Source folders stay, empty; what is not in a moved top folder stays.
    const std::map<std::string, std::string> localAfter{
        {"Root.metronome", "root"}, {"exports", "/"},         {"exports/Shared.metronome", "shared"},
        {"metronomes", "/"},        {"metronomes/Live", "/"}, {"playlists", "/"},
        {"presets", "/"},           {"sounds", "/"},
    };
    EXPECT_EQ(tree(local), localAfter);
    // For each file: the cloud base URL, a "Going to move" line with two spaces before
    // local->iCloud, then "Moved file".
    const std::vector<std::string> toCloud{
        "Getting iCloud URL -------",
        "MOVING DOCUMENTS TO CLOUD",
        "iCloud baseURL: " + url(cloud),
        "Going to move " + url(local / "metronomes/Live/Set.metronome") + " to " +
            url(cloud / "metronomes/Live/Set.metronome") + "  local->iCloud",
        "Moved file " + url(local / "metronomes/Live/Set.metronome") + " to " +
            url(cloud / "metronomes/Live/Set.metronome"),
        "iCloud baseURL: " + url(cloud),
        "Going to move " + url(local / "sounds/Click.wav") + " to " + url(cloud / "sounds/Click.wav") +
            "  local->iCloud",
        "Moved file " + url(local / "sounds/Click.wav") + " to " + url(cloud / "sounds/Click.wav"),
        "iCloud baseURL: " + url(cloud),
        "Going to move " + url(local / "playlists/Gig.playlist") + " to " + url(cloud / "playlists/Gig.playlist") +
            "  local->iCloud",
        "Moved file " + url(local / "playlists/Gig.playlist") + " to " + url(cloud / "playlists/Gig.playlist"),
        "iCloud baseURL: " + url(cloud),
        "Going to move " + url(local / "presets/Swing.preset") + " to " + url(cloud / "presets/Swing.preset") +
            "  local->iCloud",
        "Moved file " + url(local / "presets/Swing.preset") + " to " + url(cloud / "presets/Swing.preset"),
    };
    EXPECT_EQ(migrationLines(), toCloud);

    // Back: the migration is started in the cloud mode, before the switch.
    tracker->setUseCloud(true);
    listCloudStore();
    console.clear();
    tracker->migrateDocuments();
    DocumentTracker::waitForMigrations();
    tracker->setUseCloud(false);

    for (const auto& [name, bytes] : library) {
        EXPECT_EQ(readFile(local / name), bytes) << name;
        EXPECT_FALSE(fs::exists(cloud / name)) << name;
    }
    EXPECT_EQ(readFile(local / "Root.metronome"), "root");
    EXPECT_EQ(readFile(local / "exports" / "Shared.metronome"), "shared");
    const auto back = linesStartingWith("Going to move ");
    ASSERT_EQ(back.size(), library.size());
    // Moving back writes " iCloud->Local" with a single space and prints no "iCloud baseURL"
    // lines.
    EXPECT_EQ(back.front(), "Going to move " + url(cloud / "metronomes/Live/Set.metronome") + " to " +
                                url(local / "metronomes/Live/Set.metronome") + " iCloud->Local");
    EXPECT_EQ(migrationLines().at(1), "MOVING DOCUMENTS FROM CLOUD");
    EXPECT_TRUE(linesStartingWith("iCloud baseURL").empty());
}

TEST_F(DocumentTrackerMigrationTest, WhatStandsAtTheDestinationStaysAndTheMovedFileTakesTheNextFreeName)
{
    // A file or a folder of the same name stays; a folder made elsewhere
    // keeps what is in it; a folder record makes its folder and moves nothing.
    writeFile(local / "sounds" / "Click.wav", "mine");
    // Each clash below sets a local item against what already stands in the cloud at the same
    // path.
    writeFile(cloud / "sounds" / "Click.wav", "older");
    writeFile(cloud / "sounds" / "Other.wav", "other machine");
    fs::create_directories(local / "metronomes" / "Live");
    writeFile(local / "metronomes" / "Live" / "Keep.metronome", "keep");
    writeFile(local / "metronomes" / "Taken", "a file");
    writeFile(cloud / "metronomes" / "Taken" / "Inside.metronome", "inside");

    const DocumentTrackerMigration move = migration();
    // The existing cloud file keeps its name and bytes; the local one arrives as "Click (2).wav".
    move.moveToCloud(record(local, "sounds/Click.wav"));
    // A folder record creates an empty cloud folder and leaves the local Keep.metronome where it
    // is.
    move.moveToCloud(record(local, "metronomes/Live", FileType::directory));
    // A file whose name a cloud folder already holds becomes "Taken (2)", and the folder keeps its
    // contents.
    move.moveToCloud(record(local, "metronomes/Taken"));

    EXPECT_EQ(readFile(cloud / "sounds" / "Click.wav"), "older");
    EXPECT_EQ(readFile(cloud / "sounds" / "Click (2).wav"), "mine");
    EXPECT_EQ(readFile(cloud / "sounds" / "Other.wav"), "other machine");
    EXPECT_FALSE(fs::exists(local / "sounds" / "Click.wav"));
    EXPECT_TRUE(fs::is_directory(cloud / "metronomes" / "Live"));
    EXPECT_TRUE(fs::is_empty(cloud / "metronomes" / "Live"));
    EXPECT_EQ(readFile(local / "metronomes" / "Live" / "Keep.metronome"), "keep");
    EXPECT_EQ(readFile(cloud / "metronomes" / "Taken" / "Inside.metronome"), "inside");
    EXPECT_EQ(readFile(cloud / "metronomes" / "Taken (2)"), "a file");
    EXPECT_FALSE(fs::exists(local / "metronomes" / "Taken"));

    EXPECT_EQ(linesStartingWith("Kept the item already at "),
              (std::vector<std::string>{
                  "Kept the item already at " + url(cloud / "sounds" / "Click.wav") + "; the moved file is " +
                      url(cloud / "sounds" / "Click (2).wav"),
                  "Kept the item already at " + url(cloud / "metronomes" / "Taken") + "; the moved file is " +
                      url(cloud / "metronomes" / "Taken (2)"),
              }));
    EXPECT_EQ(linesStartingWith("Going to move " + url(local / "metronomes/Live")),
              std::vector<std::string>{"Going to move " + url(local / "metronomes/Live") + " to " +
                                       url(cloud / "metronomes/Live/") + "  local->iCloud"});
    EXPECT_TRUE(linesStartingWith("Error moving to cloud").empty());
}

TEST(DocumentTrackerMigrationNames, NextFreeNameIsTheLibrarysDuplicateNameBeforeTheExtension)
{
    const struct {
        const char* taken;
        const char* next;
    } cases[] = {
        {"Groove 124.metronome", "Groove 124 (2).metronome"},
        {"Groove 124 (2).metronome", "Groove 124 (3).metronome"},
        {"Friday Gig.playlist", "Friday Gig (2).playlist"},
        {"Kick.wav", "Kick (2).wav"},
        {"Taken", "Taken (2)"},
        {"Tempo 1.5.preset", "Tempo 1.5 (2).preset"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(MetronomeFileSystemInterface::duplicateFileName(test.taken), test.next) << test.taken;
}

// Both stores hold files of the same names in every moved folder; a move
// either way keeps every file, byte for byte.
TEST_F(DocumentTrackerMigrationTest, ClashesBothWaysKeepEveryFileAndItsBytes)
{
    const struct {
        const char* name;
        const char* localBytes; // nullptr: not in that store
        const char* cloudBytes;
    } library[] = {
        {"metronomes/Groove 124.metronome", "local groove", "cloud groove"},
        {"metronomes/Groove 124 (2).metronome", nullptr, "cloud groove 2"},
        {"metronomes/Gigs/Ballad 118.metronome", "local ballad", "cloud ballad"},
        {"metronomes/Gigs/Only Here.metronome", "only local", nullptr},
        {"playlists/Friday Gig.playlist", "local friday", "cloud friday"},
        {"presets/Warm.preset", "local warm", "cloud warm"},
        {"sounds/Kick.wav", "local kick", "cloud kick"},
        {"sounds/Snare.wav", nullptr, "cloud snare"},
    };
    // Every file's bytes (each distinct), wherever it is.
    auto contents = [this] {
        // A multiset of bytes: since every file's bytes are distinct, equality before and after
        // shows no file was lost or duplicated.
        std::multiset<std::string> all;
        for (const fs::path& store : {local, cloud}) {
            for (const auto& [name, bytes] : tree(store)) {
                if (bytes != "/")
                    all.insert(bytes);
            }
        }
        return all;
    };
    // The same moves run once through rename and once with rename failing with EXDEV, which forces
    // copying.
    for (const bool acrossFileSystems : {false, true}) {
        SCOPED_TRACE(acrossFileSystems ? "copied" : "renamed");
        fs::remove_all(local);
        fs::remove_all(cloud);
        for (const auto& file : library) {
            if (file.localBytes)
                writeFile(local / file.name, file.localBytes);
            if (file.cloudBytes)
                writeFile(cloud / file.name, file.cloudBytes);
        }
        const std::multiset<std::string> before = contents();
        // Six local files plus seven cloud files.
        ASSERT_EQ(before.size(), 13u);
        DocumentTrackerMigration::Hooks hooks;
        if (acrossFileSystems)
            hooks.rename = [](const fs::path&, const fs::path&) { return EXDEV; };

        // To the cloud: what was there keeps its name.
        DocumentTrackerMigration::Outcome outcome =
            migration(hooks).moveFiles(DocumentTracker::enumerateLocalFiles(local), true);
        EXPECT_EQ(outcome.stayed, 0u);
        EXPECT_EQ(contents(), before);
        for (const auto& file : library) {
            if (file.cloudBytes) {
                EXPECT_EQ(readFile(cloud / file.name), file.cloudBytes) << file.name;
            }
        }
        // "Groove 124 (2)" is already taken in the cloud, so the local groove gets "(3)".
        EXPECT_EQ(readFile(cloud / "metronomes/Groove 124 (3).metronome"), "local groove");
        EXPECT_EQ(readFile(cloud / "metronomes/Gigs/Ballad 118 (2).metronome"), "local ballad");
        EXPECT_EQ(readFile(cloud / "metronomes/Gigs/Only Here.metronome"), "only local");
        EXPECT_EQ(readFile(cloud / "playlists/Friday Gig (2).playlist"), "local friday");
        EXPECT_EQ(readFile(cloud / "presets/Warm (2).preset"), "local warm");
        EXPECT_EQ(readFile(cloud / "sounds/Kick (2).wav"), "local kick");
        std::set<std::pair<std::string, std::string>> renamed;
        for (const DocumentTrackerMigration::Renamed& file : outcome.renamed)
            renamed.emplace(file.wanted.string(), file.taken.string());
        // Pairs are relative to the store; "Only Here" had no clash and is not listed.
        EXPECT_EQ(renamed, (std::set<std::pair<std::string, std::string>>{
                               {"metronomes/Groove 124.metronome", "metronomes/Groove 124 (3).metronome"},
                               {"metronomes/Gigs/Ballad 118.metronome", "metronomes/Gigs/Ballad 118 (2).metronome"},
                               {"playlists/Friday Gig.playlist", "playlists/Friday Gig (2).playlist"},
                               {"presets/Warm.preset", "presets/Warm (2).preset"},
                               {"sounds/Kick.wav", "sounds/Kick (2).wav"},
                           }));
        EXPECT_EQ(outcome.renamed.size(), renamed.size());

        // A file made locally meanwhile, with a name the cloud holds, and back:
        // everything lands locally again, the newcomer kept under its own name.
        writeFile(local / "sounds/Kick.wav", "new local kick");
        const std::multiset<std::string> all = contents();
        // Moving back lists the cloud store as if it were local and targets the local store.
        outcome = migration(hooks).moveFiles(DocumentTracker::enumerateLocalFiles(cloud), false);
        EXPECT_EQ(outcome.stayed, 0u);
        EXPECT_EQ(contents(), all);
        EXPECT_EQ(readFile(local / "sounds/Kick.wav"), "new local kick");
        std::size_t files = 0;
        for (const auto& [name, bytes] : tree(local))
            files += bytes != "/" ? 1 : 0;
        // Thirteen files plus the newcomer, all now local; the cloud keeps only folders.
        EXPECT_EQ(files, 14u);
        for (const auto& [name, bytes] : tree(cloud))
            EXPECT_EQ(bytes, "/") << name;
    }
}

// Files written into the source while the move runs, in a folder already
// done and in one still to come, are moved by a further pass.
TEST_F(DocumentTrackerMigrationTest, FilesWrittenIntoTheSourceDuringTheMoveAreMovedToo)
{
    writeFile(local / "metronomes" / "Set.metronome", "set");
    writeFile(local / "presets" / "Warm.preset", "warm");
    bool written = false;
    DocumentTrackerMigration::Hooks hooks;
    // On the first file renamed into place, writes one file in a new Live subfolder of metronomes
    // and one in sounds, a top folder that was not in the starting list.
    hooks.step = [&](Step reached) {
        if (reached != Step::renamedIntoPlace || written)
            return;
        written = true;
        writeFile(local / "metronomes" / "Live" / "Late.metronome", "late");
        writeFile(local / "sounds" / "Late.wav", "late sound");
    };
    const DocumentTrackerMigration::Outcome outcome =
        migration(hooks).moveFiles(DocumentTracker::enumerateLocalFiles(local), true);

    EXPECT_EQ(outcome.stayed, 0u);
    EXPECT_EQ(readFile(cloud / "metronomes" / "Live" / "Late.metronome"), "late");
    EXPECT_EQ(readFile(cloud / "sounds" / "Late.wav"), "late sound");
    EXPECT_EQ(readFile(cloud / "presets" / "Warm.preset"), "warm");
    // Only folders remain locally, so both late files were moved too.
    for (const auto& [name, bytes] : tree(local))
        EXPECT_EQ(bytes, "/") << name;
}

TEST_F(DocumentTrackerMigrationTest, CloudFolderSetUpAfterTheStoreChoiceTakesTheMigration)
{
    writeFile(local / "metronomes" / "Set.metronome", "set");
    // The cloud root is unset while the tracker is made and is set only before migrating.
    StoreRoots::use(StoreRoots{local, std::nullopt, root / "caches", root});
    tracker = DocumentTracker::create({query, nullptr});
    tracker->setUseCloud(false);
    mainQueue->runPending();
    StoreRoots::use(StoreRoots{local, cloud, root / "caches", root});

    tracker->migrateDocuments();
    DocumentTracker::waitForMigrations();

    EXPECT_EQ(readFile(cloud / "metronomes" / "Set.metronome"), "set");
    // The migration reads the cloud root when it runs, not when the tracker was made.
    EXPECT_TRUE(linesStartingWith("Returning because no iCloud URL").empty());
}

// ---- Races ----

TEST_F(DocumentTrackerMigrationTest, TwoMigrationsBackToBackLoseNothing)
{
    constexpr int count = 500;
    for (int i = 0; i < count; ++i)
        writeFile(local / "metronomes" / ("Groove " + std::to_string(i) + ".metronome"), std::to_string(i));
    tracker = DocumentTracker::create({query, nullptr});
    tracker->setUseCloud(false);
    DocumentTracker::waitForListings();
    mainQueue->runPending();
    // 500 files plus the metronomes folder itself.
    ASSERT_EQ(tracker->localFiles().size(), count + 1u);

    // Both take the same list; the second finds every source gone.
    tracker->migrateDocuments();
    tracker->migrateDocuments();
    DocumentTracker::waitForMigrations();

    for (int i = 0; i < count; ++i) {
        const std::string name = "Groove " + std::to_string(i) + ".metronome";
        EXPECT_EQ(readFile(cloud / "metronomes" / name), std::to_string(i)) << name;
    }
    EXPECT_TRUE(fs::is_empty(local / "metronomes"));
    // One "Not moving" line per file, from the second migration finding each source gone.
    EXPECT_EQ(linesStartingWith("Not moving ").size(), static_cast<std::size_t>(count));
}

TEST_F(DocumentTrackerMigrationTest, SourceGoneAfterTheListWasTakenLeavesTheDestinationIntact)
{
    for (const bool acrossFileSystems : {false, true}) {
        SCOPED_TRACE(acrossFileSystems ? "copied" : "renamed");
        writeFile(cloud / "playlists" / "Gig.playlist", "in the cloud");
        // The record names a local file that was never written, like a source that vanished after
        // listing.
        const FilesystemRepresentation listed = record(local, "playlists/Gig.playlist");
        DocumentTrackerMigration::Hooks hooks;
        if (acrossFileSystems)
            hooks.rename = [](const fs::path&, const fs::path&) { return EXDEV; };
        migration(hooks).moveFiles({listed}, true);

        EXPECT_EQ(readFile(cloud / "playlists" / "Gig.playlist"), "in the cloud");
        // The cloud file of the same name is left alone, and the failure is logged with ENOENT's
        // message.
        EXPECT_EQ(console.lines().back(), "Not moving " + url(listed.url) + ": " + std::strerror(ENOENT));
    }
}

// ---- Across file systems ----

TEST_F(DocumentTrackerMigrationTest, CopyAcrossFileSystemsGivesTheSameResultAndLeavesNoTemporary)
{
    writeFile(local / "metronomes" / "Live" / "Set.metronome", "set");
    writeFile(local / "sounds" / "Click.wav", std::string(200000, 'c'));
    writeFile(cloud / "sounds" / "Click.wav", "older");
    // Owner read-write plus group read, checked again on the copy.
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(local / "sounds" / "Click.wav", mode);
    std::vector<std::pair<fs::path, fs::path>> renames;
    DocumentTrackerMigration::Hooks hooks;
    // Records every rename attempt and fails each one, so each file is copied.
    hooks.rename = [&renames](const fs::path& from, const fs::path& to) {
        renames.emplace_back(from, to);
        return EXDEV;
    };
    const DocumentTrackerMigration move = migration(hooks);
    move.moveFiles({record(local, "metronomes"), record(local, "metronomes/Live", FileType::directory),
                    record(local, "metronomes/Live/Set.metronome"), record(local, "sounds/Click.wav")},
                   true);

    // Two rename attempts for four records, matching the two files.
    EXPECT_EQ(renames.size(), 2u);
    const std::map<std::string, std::string> expected{
        {"metronomes", "/"}, {"metronomes/Live", "/"},      {"metronomes/Live/Set.metronome", "set"},
        {"sounds", "/"},     {"sounds/Click.wav", "older"}, {"sounds/Click (2).wav", std::string(200000, 'c')},
    };
    EXPECT_EQ(tree(cloud), expected);
    EXPECT_EQ(fs::status(cloud / "sounds" / "Click (2).wav").permissions() & fs::perms::all, mode);
    // Both sources are gone while their folders remain, and exact tree equality shows no temporary
    // left in either store.
    EXPECT_EQ(tree(local),
              (std::map<std::string, std::string>{{"metronomes", "/"}, {"metronomes/Live", "/"}, {"sounds", "/"}}));
    EXPECT_EQ(linesStartingWith("Moved file ").size(), 2u);
}

// Another program appends to the source while it is copied: the move copies
// again, or leaves the file where it is, and never cuts it short.
TEST_F(DocumentTrackerMigrationTest, SourceAppendedToDuringTheCopyIsCopiedAgainAndNeverCutShort)
{
    const std::string start(100000, 'a');
    const struct {
        const char* name;
        Step appendAfter;
    } cases[] = {
        {"while the copy is made", Step::temporaryWritten},
        {"after the copy took its name", Step::folderSynced},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(local / "sounds");
        fs::remove_all(cloud / "sounds");
        const fs::path source = local / "sounds" / "Take.wav";
        writeFile(source, start);
        bool appended = false;
        DocumentTrackerMigration::Hooks hooks;
        hooks.rename = [](const fs::path&, const fs::path&) { return EXDEV; };
        hooks.step = [&](Step reached) {
            if (reached != test.appendAfter || appended)
                return;
            appended = true;
            std::ofstream(source, std::ios::binary | std::ios::app) << "more";
        };
        const DocumentTrackerMigration::Outcome outcome =
            migration(hooks).moveFiles({record(local, "sounds/Take.wav")}, true);

        EXPECT_TRUE(appended);
        EXPECT_EQ(outcome.stayed, 0u);
        // One file, under its own name since nothing clashed, holding every byte including the
        // append.
        EXPECT_EQ(tree(cloud / "sounds"), (std::map<std::string, std::string>{{"Take.wav", start + "more"}}));
        EXPECT_FALSE(fs::exists(source));
    }
}

TEST_F(DocumentTrackerMigrationTest, FileAWriterKeepsAppendingToStaysWhereItIsWhole)
{
    const fs::path source = local / "sounds" / "Download.wav";
    writeFile(source, std::string(50000, 'd'));
    // The writer holds the file open and appends until the move is over; each
    // copy waits for one more append, so every copy sees the file change.
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> appends{0};
    // Keeps the file open and appends 1000 bytes per loop until stopped, counting each append
    // after its flush.
    std::thread writer([&] {
        std::ofstream stream(source, std::ios::binary | std::ios::app);
        while (!stop) {
            stream << std::string(1000, 'w') << std::flush;
            ++appends;
        }
    });
    DocumentTrackerMigration::Hooks hooks;
    hooks.rename = [](const fs::path&, const fs::path&) { return EXDEV; };
    // Each copy blocks until at least one more append lands, so every copy attempt sees the source
    // change.
    hooks.step = [&](Step reached) {
        if (reached != Step::temporaryWritten)
            return;
        const std::size_t seen = appends;
        while (appends == seen)
            std::this_thread::yield();
    };
    const DocumentTrackerMigration::Outcome outcome =
        migration(hooks).moveFiles({record(local, "sounds/Download.wav")}, true);
    stop = true;
    writer.join();

    EXPECT_EQ(outcome.stayed, 1u);
    // Every append reached the source, so none of the writer's data was lost or cut.
    EXPECT_EQ(fs::file_size(source), 50000 + 1000 * appends);
    EXPECT_EQ(tree(cloud / "sounds"), (std::map<std::string, std::string>{}));
    EXPECT_EQ(linesStartingWith("Error moving to cloud"),
              std::vector<std::string>{"Error moving to cloud (original URL: " + url(source) +
                                       "): it changed while it was copied (still being written?); it stays here"});
    // The count of files left behind is logged with the singular "file".
    EXPECT_EQ(console.lines().back(), "1 file could not be moved and stayed in " + url(local));
}

// The cloud folder on a small file system of its own: the files that fit
// move, the rest stay whole where they were and are counted.
TEST_F(DocumentTrackerMigrationTest, FullDestinationLeavesTheRestWholeInTheSourceAndCountsThem)
{
    TACTIVO_IN_PRIVATE_MOUNTS();
    // 128 KiB cannot hold eight 40000-byte files, so some moves must fail for lack of space.
    ASSERT_EQ(::mount("tmpfs", cloud.c_str(), "tmpfs", 0, "size=128k"), 0) << std::strerror(errno);
    constexpr int count = 8;
    auto bytesOf = [](int i) { return std::string(40000, static_cast<char>('a' + i)); };
    for (int i = 0; i < count; ++i)
        writeFile(local / "sounds" / ("Take " + std::to_string(i) + ".wav"), bytesOf(i));

    const DocumentTrackerMigration::Outcome outcome =
        migration().moveFiles(DocumentTracker::enumerateLocalFiles(local), true);

    std::size_t moved = 0;
    std::size_t stayed = 0;
    for (int i = 0; i < count; ++i) {
        const std::string name = "sounds/Take " + std::to_string(i) + ".wav";
        const std::optional<std::string> there = readFile(cloud / name);
        const std::optional<std::string> here = readFile(local / name);
        // Each file is in exactly one store, whole.
        EXPECT_NE(there.has_value(), here.has_value()) << name;
        EXPECT_EQ(there ? there : here, bytesOf(i)) << name;
        moved += there ? 1 : 0;
        stayed += here ? 1 : 0;
    }
    EXPECT_GT(moved, 0u);
    EXPECT_GT(stayed, 0u);
    EXPECT_EQ(outcome.stayed, stayed);
    for (const auto& [name, bytes] : tree(cloud / "sounds"))
        EXPECT_FALSE(name.starts_with(StorageFiles::temporaryPrefix)) << name;
    // The count of files left behind is logged with the plural "files".
    EXPECT_EQ(console.lines().back(), std::to_string(stayed) + " files could not be moved and stayed in " + url(local));
}

// A real kill (SIGKILL in a child process) after each step of one move, then
// the store contents as the next start would find them.
TEST_F(DocumentTrackerMigrationTest, KillAtAnyStepLeavesTheFileCompleteInAStoreAndASecondRunFinishes)
{
    const std::string bytes(100000, 'm');
    const struct {
        bool acrossFileSystems;
        std::vector<Step> steps;
    } paths[] = {
        {false, {Step::sourceChecked, Step::renamedIntoPlace}},
        {true,
         {Step::sourceChecked, Step::temporaryCreated, Step::temporaryWritten, Step::temporarySynced,
          Step::renamedIntoPlace, Step::folderSynced, Step::sourceRemoved}},
    };
    for (const auto& path : paths) {
        for (const Step killedAt : path.steps) {
            SCOPED_TRACE(std::string(path.acrossFileSystems ? "copied" : "renamed") + ", killed after step " +
                         std::to_string(static_cast<int>(killedAt)));
            const fs::path source = local / "metronomes" / "Live" / "Set.metronome";
            const fs::path destination = cloud / "metronomes" / "Live" / "Set.metronome";
            fs::remove_all(local / "metronomes");
            fs::remove_all(cloud / "metronomes");
            writeFile(source, bytes);
            writeFile(destination, "older");
            DocumentTrackerMigration::Hooks hooks;
            if (path.acrossFileSystems)
                hooks.rename = [](const fs::path&, const fs::path&) { return EXDEV; };

            // Only the child gets the step hook, which sends SIGKILL to itself when the chosen
            // step is reached. If the step is never reached, _exit(0) makes the parent's check
            // fail.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                hooks.step = [killedAt](Step reached) {
                    if (reached == killedAt)
                        ::kill(::getpid(), SIGKILL);
                };
                migration(hooks).moveToCloud(record(local, "metronomes/Live/Set.metronome"));
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // The child must have died from the signal and not exited normally.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

            // The file in the way stays; the moved one is "Set (2)" (and, when
            // killed between its copy and its removal, again "Set (3)").
            const fs::path moved = cloud / "metronomes" / "Live" / "Set (2).metronome";
            // Right after the kill, the full bytes are in the source or in "Set (2)".
            EXPECT_TRUE(readFile(source) == bytes || readFile(moved) == bytes);
            EXPECT_EQ(readFile(destination), "older");
            for (const auto& [name, content] : tree(cloud / "metronomes" / "Live"))
                EXPECT_TRUE(name == "Set.metronome" || name == "Set (2).metronome" ||
                            name.starts_with(StorageFiles::temporaryPrefix))
                    << name;

            // The second run happens in the parent, whose hooks have no step hook, so it runs to
            // the end.
            migration(hooks).moveToCloud(record(local, "metronomes/Live/Set.metronome"));
            EXPECT_EQ(readFile(destination), "older");
            EXPECT_EQ(readFile(moved), bytes);
            for (const auto& [name, content] : tree(cloud / "metronomes" / "Live")) {
                if (name != "Set.metronome" && !name.starts_with(StorageFiles::temporaryPrefix)) {
                    // Any extra copy, such as "Set (3)", still holds the full bytes.
                    EXPECT_EQ(content, bytes) << name;
                }
            }
            EXPECT_FALSE(fs::exists(source));
        }
    }
}

// ---- Links and names from the synced folder ----

TEST_F(DocumentTrackerMigrationTest, NothingOutsideTheTwoStoresIsReadOrWritten)
{
    const struct {
        const char* name;
        std::function<FilesystemRepresentation()> setUp;
        const char* line;
    } cases[] = {
        {"linked source file",
         [&] {
             // The source file is a link to outside.
             fs::create_directories(local / "metronomes");
             fs::create_symlink(outside / "secret.metronome", local / "metronomes" / "Link.metronome");
             return record(local, "metronomes/Link.metronome");
         },
         "Not moving "},
        {"source in a linked folder",
         [&] {
             // The source is reached through a linked folder that leads outside.
             fs::create_directories(local / "metronomes");
             fs::create_directory_symlink(outside, local / "metronomes" / "Elsewhere");
             return record(local, "metronomes/Elsewhere/secret.metronome");
         },
         "Not moving "},
        {"linked top folder at the destination",
         [&] {
             writeFile(local / "metronomes" / "Live" / "Set.metronome", "set");
             // The cloud top folder is a link to outside.
             fs::create_directory_symlink(outside, cloud / "metronomes");
             return record(local, "metronomes/Live/Set.metronome");
         },
         "Error moving to cloud (original URL: "},
        {"linked top folder at the destination, folder record",
         [&] {
             fs::create_directories(local / "metronomes" / "Live");
             fs::create_directory_symlink(outside, cloud / "metronomes");
             return record(local, "metronomes/Live", FileType::directory);
         },
         "Error moving to cloud (original URL: "},
        {"\"..\" in the sub-directories",
         [&] {
             writeFile(local / "metronomes" / "Escape.metronome", "escape");
             FilesystemRepresentation file = record(local, "metronomes/Escape.metronome");
             // The subdirectories climb out of the store with "..".
             file.subdirectories = {"metronomes", "..", "..", "..", "outside"};
             return file;
         },
         "Error moving to cloud (original URL: "},
        {"\"..\" as the name",
         [&] {
             writeFile(local / "metronomes" / "x", "x");
             FilesystemRepresentation file = record(local, "metronomes/x");
             // The file name itself is "..".
             file.filename = "..";
             return file;
         },
         "Error moving to cloud (original URL: "},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(local / "metronomes");
        // remove deletes a link itself without touching what it points to.
        fs::remove(cloud / "metronomes");
        const FilesystemRepresentation file = test.setUp();
        const auto outsideBefore = tree(outside);
        const auto localBefore = tree(local);
        console.clear();

        migration().moveToCloud(file);

        // Outside and local stay byte for byte the same, and the cloud holds only Documents plus
        // the link the case made, if any.
        EXPECT_EQ(tree(outside), outsideBefore);
        EXPECT_EQ(tree(local), localBefore);
        std::map<std::string, std::string> cloudAfter{{"Documents", "/"}};
        if (fs::is_symlink(cloud / "metronomes"))
            cloudAfter["Documents/metronomes"] = "->" + outside.string();
        EXPECT_EQ(tree(root / "cloud"), cloudAfter);
        ASSERT_FALSE(console.lines().empty());
        // Each case ends with its own refusal or error line.
        EXPECT_TRUE(console.lines().back().starts_with(test.line)) << console.lines().back();
    }
}

TEST(DocumentTrackerMigrationItems, ItemsKeepListOrderAndCountDeeperFilesForTheirTopFolder)
{
    auto entry = [](std::vector<std::string> subdirectories, std::string name) {
        FilesystemRepresentation file;
        file.filename = std::move(name);
        file.subdirectories = std::move(subdirectories);
        return file;
    };
    const std::vector<FilesystemRepresentation> files{
        entry({}, "metronomes"), entry({"metronomes", "Live"}, "b"), entry({"sounds"}, "c"), entry({"metronomes"}, "a"),
        entry({"exports"}, "d"),
    };
    // From the metronomes top folder come b, two levels deep, and a, one level deep, in list
    // order. The metronomes entry itself, with no subdirectories, is not included.
    const auto found = DocumentTrackerMigration::items(files, "metronomes");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].filename, "b");
    EXPECT_EQ(found[1].filename, "a");
}

} // namespace
} // namespace tactivo

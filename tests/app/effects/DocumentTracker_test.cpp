/*
 * Checks how DocumentTracker lists and publishes the documents of the local or cloud store. Each
 * fixture test points StoreRoots at a temporary folder, builds a tracker on a fake cloud query,
 * picks a store with setUseCloud and calls settle() so that background listings reach the main
 * queue before `files()` is read. Some tests also read the console capture, the tracker's
 * directory monitor, or the query's recorded starts, subscribers and download requests. The
 * replacement renameat2 below lets one test kill a playlist save partway through and then check
 * what the next start lists.
 */
#include "app/effects/DocumentTracker.h"

#include "app/effects/DirectoryMonitorPublisher.h"
#include "app/effects/DocumentTrackerFolderWalk.h"
#include "core/model/Playlist.h"
#include "core/storage/StorageFiles.h"
#include "core/storage/StoreRoots.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyListWriter.h"
#include "tests/app/effects/FakeCloudMetadataQuery.h"
#include "tests/support/MainQueueRunner.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tactivo {
namespace {

// Set in a saving child process only: its file system cannot swap two files,
// and the save is held just before it puts its new file where it took the
// old one aside, says so on `heldAtPlacing` and waits there to be killed.
const char* placingTarget = nullptr;
int heldAtPlacing = -1;

} // namespace
} // namespace tactivo

// This C-linkage definition replaces the library's renameat2 for the whole test binary. In the
// parent process `placingTarget` stays null, so every call goes straight to the raw system call.
extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) noexcept
{
    using tactivo::placingTarget;
    // Swapping two files is refused, which makes the save fall back to taking the old file aside
    // and placing the new one after it.
    if (placingTarget != nullptr && (flags & RENAME_EXCHANGE) != 0) {
        errno = EINVAL;
        return -1;
    }
    // Only the no-replace rename onto the playlist itself is held. The save has already moved the
    // old file aside when it gets here.
    if (placingTarget != nullptr && (flags & RENAME_NOREPLACE) != 0 && std::strcmp(to, placingTarget) == 0) {
        const char signal = 1;
        // One byte on the pipe tells the parent the save has reached this point. If the write
        // fails, the child exits with its own status, which the parent's assertion message shows.
        if (::write(tactivo::heldAtPlacing, &signal, 1) != 1)
            ::_exit(4);
        // The child pauses forever, so only the parent's SIGKILL ends it.
        for (;;)
            ::pause();
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using FileType = FilesystemRepresentation::FileType;
using testing::FakeCloudMetadataQuery;

// Creates any missing parent folders first, so tests can write deep paths in one call. The default
// content is a single byte.
void writeText(const fs::path& path, const std::string& bytes = "x")
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class DocumentTrackerTest : public ::testing::Test {
protected:
    // The store's root is canonicalised so that paths the tracker reports compare equal to the
    // ones built here. The cloud folder is not created until useRoots(true) is called.
    void SetUp() override
    {
        ASSERT_TRUE(folder.valid());
        root = fs::canonical(folder.path());
        local = root / "group";
        cloud = root / "cloud" / "Documents";
        fs::create_directories(local);
        useRoots(false);
    }

    void TearDown() override
    {
        // The tracker is dropped before the pending main-queue work runs, so work it queued while
        // going away runs while the fixture still exists. Clearing StoreRoots keeps the roots from
        // carrying into the next test.
        tracker.reset();
        mainQueue->runPending();
        StoreRoots::use(std::nullopt);
    }

    // Listings asked for so far are taken on the main thread.
    void settle()
    {
        // There are two rounds, so main-queue work queued during the first round, and any listing
        // it asks for, is also taken before the test reads results.
        for (int round = 0; round < 2; ++round) {
            DocumentTracker::waitForListings();
            mainQueue->runPending();
        }
    }

    void useRoots(bool withCloud)
    {
        if (withCloud)
            fs::create_directories(cloud);
        // This replaces the process-wide roots. With `withCloud` false the cloud slot is empty,
        // and that is what the fallback test relies on.
        StoreRoots::use(StoreRoots{local, withCloud ? std::optional(cloud) : std::nullopt, root / "caches", root});
    }

    void makeTracker(DocumentTracker::Enumerate enumerate = nullptr)
    {
        tracker = DocumentTracker::create({query, std::move(enumerate)});
    }

    // (filename, subdirectories joined with '/', directory?) of each published entry.
    std::set<std::tuple<std::string, std::string, bool>> publishedEntries() const
    {
        std::set<std::tuple<std::string, std::string, bool>> entries;
        // The set ignores order and duplicates. Tests that care about order read `files()`
        // directly.
        for (const FilesystemRepresentation& file : tracker->files().get()) {
            std::string path;
            for (const std::string& folder : file.subdirectories)
                path += (path.empty() ? "" : "/") + folder;
            entries.emplace(file.filename, path, file.filetype == FileType::directory);
        }
        return entries;
    }

    bool published(const std::string& filename) const
    {
        const auto files = tracker->files().get();
        return std::any_of(files.begin(), files.end(), [&](const auto& file) { return file.filename == filename; });
    }

    testing::TemporaryFolder folder;
    testing::MainQueueRunner mainQueue;
    platform::ConsoleCapture console;
    fs::path root;
    fs::path local;
    fs::path cloud;
    std::shared_ptr<FakeCloudMetadataQuery> query = std::make_shared<FakeCloudMetadataQuery>();
    std::shared_ptr<DocumentTracker> tracker;
};

// ---- Before a store is chosen ----

TEST_F(DocumentTrackerTest, NothingIsListedOrPublishedBeforeTheFirstStoreChoice)
{
    // The cloud folder and a document both exist, and a save is announced, yet no listing may
    // start until setUseCloud is called.
    useRoots(true);
    writeText(local / "metronomes" / "a.metronome");
    makeTracker();
    platform::NotificationCenter::defaultCenter().post("fileWritten");
    settle();

    EXPECT_TRUE(tracker->files().get().empty());
    // Before any choice, the flag reads true.
    EXPECT_TRUE(tracker->documentsInICloud().get());
    EXPECT_TRUE(query->starts.empty());
    EXPECT_EQ(tracker->monitor(), nullptr);
}

// ---- The local store ----

TEST_F(DocumentTrackerTest, LocalStoreIsListedFoldersFirstWithoutDotNamesLinksOrOtherKinds)
{
    writeText(local / "metronomes" / "a.metronome");
    fs::create_directories(local / "metronomes" / "Live");
    writeText(local / "metronomes" / "Live" / "b.metronome");
    // A write temporary, a hidden folder, links (one a loop) and a pipe.
    writeText(local / "metronomes" / ".a.metronome.tmp1234");
    writeText(local / "metronomes" / ".sync" / "c.metronome");
    writeText(root / "outside" / "secret.metronome");
    fs::create_symlink(root / "outside" / "secret.metronome", local / "metronomes" / "link.metronome");
    fs::create_directory_symlink(root / "outside", local / "metronomes" / "Elsewhere");
    fs::create_directory_symlink(local, local / "metronomes" / "Loop");
    // A named pipe with a document's extension checks that only regular files and folders get
    // through.
    ASSERT_EQ(::mkfifo((local / "metronomes" / "pipe.metronome").c_str(), 0600), 0);

    makeTracker();
    tracker->setUseCloud(false);
    settle();

    // Hidden names, both symlinks (including the loop back to the store) and the pipe are all
    // missing from this set.
    const std::set<std::tuple<std::string, std::string, bool>> expected{
        {"metronomes", "", true},
        {"a.metronome", "metronomes", false},
        {"Live", "metronomes", true},
        {"b.metronome", "metronomes/Live", false},
    };
    EXPECT_EQ(publishedEntries(), expected);
    const auto files = tracker->files().get();
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files.front().filename, "metronomes");
    for (const FilesystemRepresentation& file : files) {
        EXPECT_EQ(file.downloaded, DownloadStatus::downloaded);
        EXPECT_EQ(file.baseURL, local);
        // A root entry's URL sits directly in the store folder "group". Every other entry sits in
        // the last folder of its subdirectories.
        EXPECT_EQ(file.url.parent_path().filename(),
                  file.subdirectories.empty() ? "group" : file.subdirectories.back());
    }
    const auto live =
        std::find_if(files.begin(), files.end(), [](const auto& file) { return file.filename == "Live"; });
    const auto inside =
        std::find_if(files.begin(), files.end(), [](const auto& file) { return file.filename == "b.metronome"; });
    // The folder comes before the file inside it, not only before files at its own level.
    EXPECT_LT(live, inside);
    EXPECT_FALSE(tracker->documentsInICloud().get());
    EXPECT_EQ(tracker->localFiles(), files);
}

// A playlist save on a file system that cannot swap two files, killed while
// the playlist is only in the file it took aside: at the next start the
// listing shows the playlist, with the version the save read, before anything
// is saved there. Names Linux allows beyond what names typed here may be, and
// names too long for the aside file to carry, alike.
TEST_F(DocumentTrackerTest, APlaylistAKilledSaveTookAsideIsListedAtTheNextStart)
{
    // The plain name, a name with a backslash and a very long name cover the three cases named in
    // the comment above.
    const std::string longName(236, 'L');
    int run = 0;
    for (const std::string& name : {std::string("Gig"), std::string("AC\\DC"), longName}) {
        SCOPED_TRACE(name.substr(0, 16));
        // A store of its own each time: a folder is swept once per process.
        local = root / ("store " + std::to_string(run++));
        useRoots(false);
        const fs::path target = local / "playlists" / (name + ".playlist");
        // This content is what the killed save read. The test later checks the restored file byte
        // for byte against it.
        const std::string read =
            platform::PropertyListWriter::xmlData(Playlist(name, {PlaylistSong("Old", std::nullopt)}).encode());
        writeText(target, read);

        int held[2];
        ASSERT_EQ(::pipe(held), 0);
        // The save runs in a child process, so the kill can stop it partway without taking down
        // the test runner.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(held[0]);
            heldAtPlacing = held[1];
            placingTarget = target.c_str();
            std::string error;
            // The change check always agrees, so the save always goes on to place "mine" and is
            // held there. `_exit(3)` only runs if the save returned without being held.
            StorageFiles::replaceIfUnchanged(
                target, "mine", 1 << 20, [](std::string_view) { return true; }, error);
            ::_exit(3);
        }
        ::close(held[1]);
        char signal = 0;
        const bool reached = ::read(held[0], &signal, 1) == 1;
        ::close(held[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(reached) << "the save ended with " << status;
        // With the target gone, the only copy of the playlist is the aside file.
        ASSERT_FALSE(fs::exists(target)) << "the kill was to leave the playlist aside";

        makeTracker();
        tracker->setUseCloud(false);
        // The listing at this new start must put the playlist back under its own name.
        settle();

        EXPECT_TRUE(publishedEntries().contains({name + ".playlist", "playlists", false}));
        std::ifstream stream(target, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()), read);
        // Each pass's tracker is torn down before the next store is set up.
        tracker.reset();
        mainQueue->runPending();
    }
}

TEST_F(DocumentTrackerTest, FoldersNestedBeyondTheWalksDepthAreListedButNotEntered)
{
    fs::path deep = local / "metronomes";
    // 40 nested folders, meant to be deeper than the walk goes, so its limit is reached.
    for (int level = 0; level < 40; ++level)
        deep /= "d" + std::to_string(level);
    writeText(deep / "bottom.metronome");
    makeTracker();
    tracker->setUseCloud(false);
    settle();

    std::size_t deepest = 0;
    bool bottomListed = false;
    for (const FilesystemRepresentation& file : tracker->files().get()) {
        deepest = std::max(deepest, file.subdirectories.size());
        bottomListed = bottomListed || file.filename == "bottom.metronome";
    }
    // Entries of the root have no folder between: the levels listed are 0 .. maximumDepth - 1.
    EXPECT_EQ(deepest, std::size_t(DocumentTrackerFolderWalk::maximumDepth - 1));
    // The file at the bottom is never reached, and the walk logs a line saying so.
    EXPECT_FALSE(bottomListed);
    const auto lines = console.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("Folder too deep to list"); }));
}

TEST_F(DocumentTrackerTest, ConsoleLinesOfALocalListing)
{
    writeText(local / "metronomes" / "a.metronome");
    makeTracker();
    tracker->setUseCloud(false);
    settle();
    platform::NotificationCenter::defaultCenter().post("fileWritten");
    settle();

    // The whole capture must match in order. The second listing comes from the "fileWritten"
    // notification, not from the choice.
    const std::vector<std::string> expected{
        "Getting iCloud URL -------", "Getting iCloud URL -------",          "First call on listDocuments()",
        "QV: New local files",        "QV: Setting files to localFiles 0 2", "QV: List docs from notification",
        "QV: New local files",        "QV: Setting files to localFiles 2 2",
    };
    EXPECT_EQ(console.lines(), expected);
}

TEST_F(DocumentTrackerTest, CloudChoiceWithoutACloudFolderFallsBackToTheLocalListing)
{
    writeText(local / "metronomes" / "a.metronome");
    makeTracker();
    tracker->setUseCloud(true);
    settle();

    EXPECT_FALSE(tracker->documentsInICloud().get());
    EXPECT_TRUE(published("a.metronome"));
    EXPECT_TRUE(query->starts.empty());
    const auto lines = console.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Can't access iCloud"), lines.end());
}

TEST_F(DocumentTrackerTest, CloudFolderSetUpAfterStartUpIsListedAtTheNextChoice)
{
    makeTracker();
    // The roots change after the tracker exists. The choice must read them again rather than keep
    // what it saw at creation.
    useRoots(true);
    tracker->setUseCloud(true);

    // There is no settle() here, so the cloud flag and the query start both happen synchronously
    // inside setUseCloud.
    EXPECT_TRUE(tracker->documentsInICloud().get());
    ASSERT_EQ(query->starts.size(), 1u);
    EXPECT_EQ(query->starts.front(), cloud);
}

TEST_F(DocumentTrackerTest, FileSavedIntoTheStoreIsPublishedWithoutANotification)
{
    fs::create_directories(local / "metronomes" / "Live");
    makeTracker();
    tracker->setUseCloud(false);
    settle();

    writeText(local / "metronomes" / "Live" / "new.metronome");
    // No notification is posted, so only the directory monitor can bring the new file in. The loop
    // polls every 5 ms for up to 10 s, running main-queue work each time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!published("new.metronome") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        settle();
    }
    EXPECT_TRUE(published("new.metronome"));
}

TEST_F(DocumentTrackerTest, DelayedOlderListingNeverReplacesANewerOne)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool hold = false;
    writeText(local / "metronomes" / "a.metronome");
    // Listings off the main thread, once held, take their snapshot, then wait for the test.
    makeTracker([&](const fs::path& store) {
        auto files = DocumentTracker::enumerateLocalFiles(store);
        if (!platform::DispatchQueue::isMainThread() && hold) {
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        return files;
    });
    tracker->setUseCloud(false);
    settle();
    // The watches go, so only the announcement below lists off the main thread.
    auto publisher = tracker->monitor();
    // Stopping the watches means the file written below cannot start a second background listing
    // of its own.
    publisher->stopAll();
    hold = true;

    std::thread announcer([publisher] { publisher->subject().send(nullptr); });
    {
        std::unique_lock lock(mutex);
        // The test waits until the background snapshot is taken, so the stale listing certainly
        // lacks the new file.
        changed.wait(lock, [&] { return entered; });
    }
    writeText(local / "metronomes" / "saved.metronome");
    // This listing runs on the main thread, is not held, and publishes the newer state first.
    tracker->listLocalFiles();
    mainQueue->runPending();
    ASSERT_TRUE(published("saved.metronome"));

    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    announcer.join();
    // Once released, the stale snapshot arrives last. The assertion after it proves it was not
    // published over the newer one.
    settle();
    EXPECT_TRUE(published("saved.metronome"));
}

// ---- Where an entry sits ----

// An entry keeps its path as text and the store's root once per listing: a
// file in a nested folder must still lead to that file, in either store.
TEST_F(DocumentTrackerTest, NestedEntriesLeadToTheirFilesAndAListingSharesOneRootInBothStores)
{
    useRoots(true);
    // The same tree is built under each store in turn. For the cloud store the fake query supplies
    // the entries, and finishGathering delivers them.
    for (const bool inCloud : {false, true}) {
        SCOPED_TRACE(inCloud ? "cloud store" : "local store");
        const fs::path base = inCloud ? cloud : local;
        const fs::path nested = base / "metronomes" / "Live" / "Set 2" / "Encore.metronome";
        writeText(nested, inCloud ? "in the cloud" : "on this device");
        writeText(base / "metronomes" / "Top.metronome");
        query->items = {FakeCloudMetadataQuery::item(base / "metronomes", "public.folder"),
                        FakeCloudMetadataQuery::item(base / "metronomes" / "Live", "public.folder"),
                        FakeCloudMetadataQuery::item(base / "metronomes" / "Live" / "Set 2", "public.folder"),
                        FakeCloudMetadataQuery::item(nested),
                        FakeCloudMetadataQuery::item(base / "metronomes" / "Top.metronome")};
        makeTracker();
        tracker->setUseCloud(inCloud);
        if (inCloud)
            query->finishGathering();
        settle();

        const auto files = tracker->files().get();
        // Three folders and two files make five entries.
        ASSERT_EQ(files.size(), 5u);
        const auto encore = std::find_if(files.begin(), files.end(),
                                         [](const auto& file) { return file.filename == "Encore.metronome"; });
        ASSERT_NE(encore, files.end());
        EXPECT_EQ(encore->url, nested);
        EXPECT_EQ(encore->subdirectories, (std::vector<std::string>{"metronomes", "Live", "Set 2"}));
        std::string bytes;
        // Reading through the published URL proves it leads to the real nested file, not to a path
        // rebuilt from names.
        std::getline(std::ifstream(encore->url.path()), bytes);
        EXPECT_EQ(bytes, inCloud ? "in the cloud" : "on this device");
        for (const FilesystemRepresentation& file : files) {
            EXPECT_EQ(file.baseURL, base);
            // The rule in the comment above: every entry of one listing shares its root's text
            // with the first entry.
            EXPECT_TRUE(file.baseURL.sharesTextWith(files.front().baseURL)) << file.filename;
            EXPECT_TRUE(fs::exists(file.url.path())) << file.url;
        }
        tracker.reset();
        mainQueue->runPending();
    }
}

TEST(DocumentTrackerComponents, SubdirectoriesCountPositionsAndDropTheEntrysOwnName)
{
    struct Case {
        const char* url;
        const char* base;
        std::vector<std::string> expected;
    };
    // As these cases show, the function skips as many leading components as the base has, then
    // removes every component equal to the entry's own name. For example, "/store/Songs/x/Songs"
    // with base "/store" skips "/" and "store", leaving Songs, x, Songs. Removing "Songs" leaves
    // {"x"}.
    const std::vector<Case> cases{
        {"/store/metronomes", "/store", {}},
        {"/store/metronomes/a.metronome", "/store", {"metronomes"}},
        {"/store/metronomes/Songs/Waltz.metronome", "/store", {"metronomes", "Songs"}},
        {"/store/metronomes/Songs/Songs", "/store", {"metronomes"}},
        {"/store/Songs/x/Songs", "/store", {"x"}},
        {"/a/b", "/", {"a"}},
        // Positions, not names: a base of the same depth elsewhere counts the same.
        {"/store/metronomes/Songs/a.metronome", "/other/place", {"Songs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(DocumentTracker::subdirectoryComponents(c.url, c.base), c.expected);
    }
}

// ---- The cloud store through the query ----

TEST_F(DocumentTrackerTest, QueryItemsMapToStatusesTypesAndDownloadRequests)
{
    useRoots(true);
    makeTracker();
    struct Case {
        const char* name;
        std::string contentType;
        std::string status;
        double isDownloading;
        DownloadStatus expected;
        FileType type;
    };
    // The cases cover the download status mapping. "Current" maps to downloaded. "Downloaded" maps
    // to downloadedCouldUpdate, or to downloading while a download is in progress. "Not
    // downloaded" maps to notDownloaded, or to downloading. Only "public.folder" yields a
    // directory; the package type stays a file.
    const std::vector<Case> cases{
        {"current", "public.data", CloudMetadataQuery::downloadingStatusCurrent, 0, DownloadStatus::downloaded,
         FileType::file},
        {"old version", "public.data", CloudMetadataQuery::downloadingStatusDownloaded, 0,
         DownloadStatus::downloadedCouldUpdate, FileType::file},
        {"old version, downloading", "public.data", CloudMetadataQuery::downloadingStatusDownloaded, 1,
         DownloadStatus::downloading, FileType::file},
        {"missing", "public.data", CloudMetadataQuery::downloadingStatusNotDownloaded, 0, DownloadStatus::notDownloaded,
         FileType::file},
        {"missing, downloading", "public.data", CloudMetadataQuery::downloadingStatusNotDownloaded, 1,
         DownloadStatus::downloading, FileType::file},
        {"folder", "public.folder", CloudMetadataQuery::downloadingStatusCurrent, 0, DownloadStatus::downloaded,
         FileType::directory},
        {"package", "com.quorbel.package", CloudMetadataQuery::downloadingStatusCurrent, 0, DownloadStatus::downloaded,
         FileType::file},
    };
    for (const Case& c : cases)
        query->items.push_back(
            FakeCloudMetadataQuery::item(cloud / "metronomes" / c.name, c.contentType, c.status, c.isDownloading));
    // Each attribute missing once, and one of another type: never listed.
    for (const char* key :
         {CloudMetadataQuery::fsNameKey, CloudMetadataQuery::urlKey, CloudMetadataQuery::contentTypeKey,
          CloudMetadataQuery::downloadingStatusKey, CloudMetadataQuery::isDownloadingKey}) {
        CloudMetadataItem item = FakeCloudMetadataQuery::item(cloud / "metronomes" / ("without " + std::string(key)));
        item.attributes.erase(key);
        query->items.push_back(item);
    }
    CloudMetadataItem textual = FakeCloudMetadataQuery::item(cloud / "metronomes" / "textual");
    // A text value where a number is expected makes the item as unusable as a missing attribute.
    textual.attributes[CloudMetadataQuery::isDownloadingKey] = std::string("1");
    query->items.push_back(textual);

    tracker->setUseCloud(true);
    query->finishGathering();

    const auto files = tracker->files().get();
    // The size matches the cases alone, so all six damaged items were dropped. The index-by-index
    // checks show the query's order is kept.
    ASSERT_EQ(files.size(), cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].name);
        EXPECT_EQ(files[index].filename, cases[index].name);
        EXPECT_EQ(files[index].downloaded, cases[index].expected);
        EXPECT_EQ(files[index].filetype, cases[index].type);
        EXPECT_EQ(files[index].baseURL, cloud);
        EXPECT_EQ(files[index].subdirectories, std::vector<std::string>{"metronomes"});
    }
    // Only the item not yet downloaded and not already downloading gets a download request.
    EXPECT_EQ(query->downloadRequests, std::vector<fs::path>{cloud / "metronomes" / "missing"});
    EXPECT_EQ(tracker->cloudFiles(), files);
}

TEST_F(DocumentTrackerTest, ManySavesKeepOneQuerySubscriptionPairAndOneDownloadRequestPerPass)
{
    useRoots(true);
    makeTracker();
    query->items.push_back(FakeCloudMetadataQuery::item(cloud / "metronomes" / "a.metronome", "public.data",
                                                        CloudMetadataQuery::downloadingStatusNotDownloaded));
    tracker->setUseCloud(true);
    // Five saves in a row must not add subscriptions to the running query.
    for (int save = 0; save < 5; ++save)
        platform::NotificationCenter::defaultCenter().post("fileWritten");
    settle();

    EXPECT_EQ(query->subscriberCount(), 2u);
    // Each update is one pass and adds exactly one request for the single missing item: 1, then 2.
    query->update();
    EXPECT_EQ(query->downloadRequests.size(), 1u);
    query->update();
    EXPECT_EQ(query->downloadRequests.size(), 2u);
}

TEST_F(DocumentTrackerTest, LocalStoreChoiceStopsTheQueryAndCloudChoiceStopsTheMonitors)
{
    useRoots(true);
    fs::create_directories(local / "metronomes");
    makeTracker();
    tracker->setUseCloud(false);
    settle();
    ASSERT_NE(tracker->monitor(), nullptr);
    // The local choice sets up the directory monitor with two watches.
    EXPECT_EQ(tracker->monitor()->monitors().size(), 2u);

    // Switching stores happens synchronously, with no settle(): the query starts and the watches
    // are removed within the call.
    tracker->setUseCloud(true);
    EXPECT_TRUE(query->running);
    EXPECT_TRUE(tracker->monitor()->monitors().empty());
    tracker->setUseCloud(false);
    EXPECT_FALSE(query->running);
}

} // namespace
} // namespace tactivo

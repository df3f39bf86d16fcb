/*
 * Tests DirectoryMonitorPublisher, which keeps one DirectoryMonitor for the root and for each
 * visible subfolder and publishes the monitor whose folder saw a change. Announcements subscribes
 * to the publisher's subject and records each announced folder under a mutex, so the test thread
 * can wait on a condition variable for announcements that arrive from the reader thread. drain()
 * uses a second publisher on a separate sentinel folder as a barrier for every earlier event.
 * Changing which folders exist makes the publisher replace its monitors, and stopAll clears them.
 */
#include "app/effects/DirectoryMonitorPublisher.h"

#include "app/effects/DirectoryMonitorEvents.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void writeEmptyFile(const fs::path& path)
{
    // Writes one byte so the file exists with content.
    std::ofstream(path, std::ios::binary) << "x";
}

// The folders of the monitors each announcement named, as they come.
class Announcements {
public:
    explicit Announcements(DirectoryMonitorPublisher& publisher)
        : subscription_(publisher.subject().subscribe([this](const std::shared_ptr<DirectoryMonitor>& monitor) {
              std::lock_guard lock(mutex_);
              folders_.push_back(monitor->url());
              changed_.notify_all();
          }))
    { }

    std::vector<fs::path> folders() const
    {
        std::lock_guard lock(mutex_);
        return folders_;
    }

    // Waits (at most a generous while) until `folder` has been announced.
    bool waitFor(const fs::path& folder)
    {
        std::unique_lock lock(mutex_);
        // Returns false after 10 seconds without the folder. The predicate is checked before any
        // wait, so an announcement that came earlier also counts.
        return changed_.wait_for(lock, 10s,
                                 [&] { return std::find(folders_.begin(), folders_.end(), folder) != folders_.end(); });
    }

    bool waitForCount(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        // Counts at least, not exactly, so extra announcements do not make the wait fail.
        return changed_.wait_for(lock, 10s, [&] { return folders_.size() >= count; });
    }

private:
    // mutable so that the const folders() can still lock.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<fs::path> folders_;
    // Declared last so it is destroyed first, ending callbacks before the vector, condition
    // variable and mutex they use are gone.
    platform::Subscription subscription_;
};

class DirectoryMonitorPublisherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.valid());
        // The sentinel folder is a sibling of store, so writing its markers never touches the
        // watched root.
        root = fs::canonical(folder.path()) / "store";
        fs::create_directories(root / "metronomes");
        fs::create_directories(fs::canonical(folder.path()) / "sentinel");
        sentinel = DirectoryMonitorPublisher::create(fs::canonical(folder.path()) / "sentinel");
        sentinelAnnouncements = std::make_unique<Announcements>(*sentinel);
    }

    // Every event made before this call has been announced once it returns:
    // all monitors share one inotify queue, read in order.
    void drain()
    {
        const std::size_t before = sentinelAnnouncements->folders().size();
        // The marks counter gives each marker a new name, so each call creates a new file and
        // produces a new event.
        writeEmptyFile(sentinel->url() / ("mark" + std::to_string(marks++)));
        ASSERT_TRUE(sentinelAnnouncements->waitForCount(before + 1));
    }

    testing::TemporaryFolder folder;
    fs::path root;
    std::shared_ptr<DirectoryMonitorPublisher> sentinel;
    std::unique_ptr<Announcements> sentinelAnnouncements;
    int marks = 0;
};

TEST_F(DirectoryMonitorPublisherTest, FileInTheRootAnnouncesOnceAndKeepsTheMonitors)
{
    auto publisher = DirectoryMonitorPublisher::create(root);
    Announcements announcements(*publisher);
    const auto monitors = publisher->monitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0]->url(), root);
    // The root's monitor comes first and its one subfolder's second, giving two.
    EXPECT_EQ(monitors[1]->url(), root / "metronomes");

    writeEmptyFile(root / "a.metronome");
    drain();
    // The announcement names the folder that holds the new file, once.
    EXPECT_EQ(announcements.folders(), std::vector<fs::path>{root});
    // A new file does not trigger a rebuild: the same monitor objects remain.
    EXPECT_EQ(publisher->monitors(), monitors);
}

TEST_F(DirectoryMonitorPublisherTest, NewFolderAnnouncesThenRebuildsAndChangesInsideItAnnounce)
{
    auto publisher = DirectoryMonitorPublisher::create(root);
    Announcements announcements(*publisher);
    const auto before = publisher->monitors();

    fs::create_directory(root / "metronomes" / "Live");
    drain();
    const auto after = publisher->monitors();
    // The new folder gets a third monitor, placed last.
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2]->url(), root / "metronomes" / "Live");
    for (const auto& old : before)
        EXPECT_EQ(old->monitoredDirectoryFileDescriptor(), -1);
    // The change first, then the root once more for what the rebuild may have missed.
    EXPECT_EQ(announcements.folders(), (std::vector<fs::path>{root / "metronomes", root}));

    writeEmptyFile(root / "metronomes" / "Live" / "a.metronome");
    // The monitor on the new folder reports a change inside it.
    EXPECT_TRUE(announcements.waitFor(root / "metronomes" / "Live"));
}

// A sync client replaces a whole folder: what another process does to it
// while the reader is busy reaches the reader in one batch, so the folder
// names are the same before and after and only the folder itself changed.
struct FolderSwap {
    // The label tags failures; folder is the top folder the script replaces; script is the shell
    // command run inside root.
    const char* label;
    const char* folder;
    const char* script;
};

const FolderSwap folderSwaps[]{
    {"renamed into place", "metronomes",
     "cp -r metronomes metronomes.new && mv metronomes metronomes.old && mv metronomes.new metronomes && "
     "rm -rf metronomes.old"},
    {"deleted and made again", "metronomes", "rm -rf metronomes && mkdir -p metronomes/Live"},
    {"renamed into place, second folder", "playlists",
     "cp -r playlists playlists.new && mv playlists playlists.old && mv playlists.new playlists && "
     "rm -rf playlists.old"},
};

TEST_F(DirectoryMonitorPublisherTest, FolderReplacedByAnotherProcessIsWatchedAgain)
{
    for (const FolderSwap& swap : folderSwaps) {
        SCOPED_TRACE(swap.label);
        // Each case starts from a fresh tree, including a file in the folder that gets replaced.
        fs::remove_all(root);
        fs::create_directories(root / "metronomes" / "Live");
        fs::create_directories(root / "playlists");
        writeEmptyFile(root / swap.folder / "Old.item");
        auto publisher = DirectoryMonitorPublisher::create(root);

        // Holds the reader in its first announcement while the swap runs.
        std::mutex mutex;
        std::condition_variable released;
        bool held = false;
        bool release = false;
        // Only the first announcement blocks the reader, for up to 10 seconds until release is
        // set; later ones return at once.
        platform::Subscription hold = publisher->subject().subscribe([&](const std::shared_ptr<DirectoryMonitor>&) {
            std::unique_lock lock(mutex);
            if (held)
                return;
            held = true;
            released.notify_all();
            released.wait_for(lock, 10s, [&] { return release; });
        });
        // This write produces the first announcement, which then holds the reader.
        writeEmptyFile(root / "hold.item");
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(released.wait_for(lock, 10s, [&] { return held; }));
        }
        const std::string command = "cd '" + root.string() + "' && " + swap.script;
        // The swap must exit 0. While it runs, the reader is still held inside the callback.
        ASSERT_EQ(std::system(command.c_str()), 0);
        {
            std::lock_guard lock(mutex);
            // Set under the lock so the held callback's predicate sees it.
            release = true;
        }
        released.notify_all();
        drain();

        // Subscribed after drain so that only the write below is recorded.
        Announcements announcements(*publisher);
        writeEmptyFile(root / swap.folder / "New.item");
        EXPECT_TRUE(announcements.waitFor(root / swap.folder));
        // Stopped within the iteration, so the next case's remove_all does not run under live
        // watches.
        publisher->stopAll();
    }
}

TEST_F(DirectoryMonitorPublisherTest, NothingIsAnnouncedAfterStop)
{
    auto publisher = DirectoryMonitorPublisher::create(root);
    Announcements announcements(*publisher);
    const auto monitors = publisher->monitors();
    publisher->stopAll();

    // stopAll both empties the monitor list and closes each monitor's watch.
    EXPECT_TRUE(publisher->monitors().empty());
    for (const auto& monitor : monitors)
        EXPECT_EQ(monitor->monitoredDirectoryFileDescriptor(), -1);
    writeEmptyFile(root / "a.metronome");
    // Neither a file nor a new folder brings back monitors or announcements once stopped.
    fs::create_directory(root / "metronomes" / "Live");
    drain();
    EXPECT_TRUE(announcements.folders().empty());
    EXPECT_TRUE(publisher->monitors().empty());
}

TEST_F(DirectoryMonitorPublisherTest, HiddenNamesAndLinksGetNoMonitorAndAnnounceNothing)
{
    fs::create_directories(root / ".sync" / "inner");
    fs::create_directory_symlink(root / "metronomes", root / "Linked");
    auto publisher = DirectoryMonitorPublisher::create(root);
    Announcements announcements(*publisher);

    // Only metronomes counts as a subdirectory: the hidden .sync, its inner folder and the Linked
    // link all get no monitor.
    EXPECT_EQ(publisher->subdirectories(), std::vector<fs::path>{root / "metronomes"});
    writeEmptyFile(root / ".sync" / "inner" / "a.metronome");
    // A write temporary announces nothing until it is renamed into place.
    writeEmptyFile(root / "metronomes" / ".a.metronome.tmp");
    drain();
    EXPECT_TRUE(announcements.folders().empty());
    // The rename to a visible name makes the metronomes folder announce once.
    fs::rename(root / "metronomes" / ".a.metronome.tmp", root / "metronomes" / "a.metronome");
    drain();
    EXPECT_EQ(announcements.folders(), std::vector<fs::path>{root / "metronomes"});
}

TEST_F(DirectoryMonitorPublisherTest, StartingTwiceWatchesOnce)
{
    auto monitor = std::make_shared<DirectoryMonitor>(root);
    monitor->startMonitoring();
    const int watch = monitor->monitoredDirectoryFileDescriptor();
    // A second start keeps the descriptor from the first and does not add another watch.
    monitor->startMonitoring();
    EXPECT_GE(watch, 0);
    EXPECT_EQ(monitor->monitoredDirectoryFileDescriptor(), watch);
    monitor->stopMonitoring();
    EXPECT_EQ(monitor->monitoredDirectoryFileDescriptor(), -1);
}

int inotifyInstances()
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The error_code overload gives an empty path instead of throwing, for example when a
        // descriptor closes during the scan.
        if (fs::read_symlink(entry.path(), error).string() == "anon_inode:inotify")
            ++count;
    }
    return count;
}

TEST_F(DirectoryMonitorPublisherTest, ThreeHundredFoldersShareOneInotifyInstance)
{
    // 300 folders plus the root and metronomes make 302 monitors.
    for (int index = 0; index < 300; ++index)
        fs::create_directories(root / "metronomes" / ("Folder " + std::to_string(index)));
    // The sentinel has made the process's instance already.
    const int before = inotifyInstances();
    auto publisher = DirectoryMonitorPublisher::create(root);
    auto second = DirectoryMonitorPublisher::create(root);

    // Two publishers with 302 monitors each add no inotify instance.
    EXPECT_EQ(inotifyInstances(), before);
    const auto monitors = publisher->monitors();
    ASSERT_EQ(monitors.size(), 302u);
    for (const auto& monitor : monitors)
        ASSERT_GE(monitor->monitoredDirectoryFileDescriptor(), 0);
    // Both publishers watch the same folders; stopping one leaves the other's watches.
    Announcements announcements(*second);
    // The folder is still watched by the second publisher after the first one stops.
    publisher->stopAll();
    writeEmptyFile(root / "metronomes" / "Folder 299" / "a.metronome");
    EXPECT_TRUE(announcements.waitFor(root / "metronomes" / "Folder 299"));
}

} // namespace
} // namespace tactivo

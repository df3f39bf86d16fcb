/*
 * Runs CloudMetadataQueryFolder over a temporary cloud/Documents tree and checks which items it
 * reports, the didFinishGathering and didUpdate events it raises, and how a DocumentTracker picks
 * up a new file through it. Scans run on the utility global dispatch queue and report back on the
 * main queue. For that reason settle() waits for the worker queue to go idle and then runs pending
 * main-queue work, while the MainQueueRunner's virtual clock decides when the periodic rescan
 * fires. TearDown stops the query before draining both queues, then clears any store roots a test
 * set.
 */
#include "app/effects/CloudMetadataQueryFolder.h"

#include "app/effects/DocumentTracker.h"
#include "core/storage/StoreRoots.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/DispatchQueue.h"
#include "tests/support/MainQueueRunner.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using Event = CloudMetadataQuery::Event;

void writeFile(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    // Each file holds one byte, "x", so none is empty.
    std::ofstream(path, std::ios::binary) << "x";
}

class CloudMetadataQueryFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.valid());
        // canonical resolves the temporary folder, putting expected paths in the same form as the
        // URLs the query reports.
        documents = fs::canonical(folder.path()) / "cloud" / "Documents";
        fs::create_directories(documents);
        // The counters track how many times each event fires; the subscriptions stay alive as
        // fixture members until the fixture goes.
        finished = query->subscribe(Event::didFinishGathering, [this] { ++gatherings; });
        updated = query->subscribe(Event::didUpdate, [this] { ++updates; });
    }

    void TearDown() override
    {
        query->stop();
        platform::DispatchQueue::global(platform::QualityOfService::utility).waitUntilIdle();
        mainQueue->runPending();
        StoreRoots::use(std::nullopt);
    }

    // Scans run on a worker and end on the main queue.
    void settle()
    {
        platform::DispatchQueue::global(platform::QualityOfService::utility).waitUntilIdle();
        mainQueue->runPending();
    }

    std::vector<fs::path> resultURLs() const
    {
        std::vector<fs::path> urls;
        for (const CloudMetadataItem& item : query->results())
            urls.push_back(*item.value<fs::path>(CloudMetadataQuery::urlKey));
        return urls;
    }

    testing::TemporaryFolder folder;
    testing::MainQueueRunner mainQueue;
    platform::ConsoleCapture console;
    fs::path documents;
    CloudMetadataQueryFolder::Timing timing;
    // Built with a default Timing, whose rescanInterval and coalescingDelay are the amounts the
    // tests advance virtual time by.
    std::shared_ptr<CloudMetadataQueryFolder> query = std::make_shared<CloudMetadataQueryFolder>(timing);
    platform::Subscription finished;
    platform::Subscription updated;
    int gatherings = 0;
    int updates = 0;
};

TEST_F(CloudMetadataQueryFolderTest, FirstScanGathersTheTreeInPathOrderAsCurrentItemsAndStaysInside)
{
    writeFile(documents / "playlists" / "Set.playlist");
    writeFile(documents / "metronomes" / "b.metronome");
    writeFile(documents / "metronomes" / "Live" / "a.metronome");
    // A hidden temporary file, a hidden folder, a link to a folder outside the tree and a link
    // looping back to the root. The expected list below contains none of these.
    writeFile(documents / "metronomes" / ".b.metronome.tmp");
    writeFile(documents / ".sync" / "state");
    writeFile(fs::canonical(folder.path()) / "outside" / "secret.metronome");
    fs::create_directory_symlink(fs::canonical(folder.path()) / "outside", documents / "metronomes" / "Elsewhere");
    fs::create_directory_symlink(documents, documents / "metronomes" / "Loop");

    query->start(documents);
    // start reports nothing synchronously; the gathering only arrives once the worker and main
    // queue have run.
    EXPECT_EQ(gatherings, 0);
    settle();

    EXPECT_EQ(gatherings, 1);
    EXPECT_EQ(updates, 0);
    // Folders are listed alongside files, in path order, and the Documents root itself is not
    // included.
    const std::vector<fs::path> expected{documents / "metronomes",
                                         documents / "metronomes" / "Live",
                                         documents / "metronomes" / "Live" / "a.metronome",
                                         documents / "metronomes" / "b.metronome",
                                         documents / "playlists",
                                         documents / "playlists" / "Set.playlist"};
    EXPECT_EQ(resultURLs(), expected);
    for (const CloudMetadataItem& item : query->results()) {
        const fs::path url = *item.value<fs::path>(CloudMetadataQuery::urlKey);
        SCOPED_TRACE(url);
        EXPECT_EQ(*item.value<std::string>(CloudMetadataQuery::fsNameKey), url.filename());
        // The content type is "public.folder" exactly when the URL is a directory.
        EXPECT_EQ(*item.value<std::string>(CloudMetadataQuery::contentTypeKey) == "public.folder",
                  fs::is_directory(url));
        EXPECT_EQ(*item.value<std::string>(CloudMetadataQuery::downloadingStatusKey),
                  CloudMetadataQuery::downloadingStatusCurrent);
        EXPECT_EQ(*item.value<double>(CloudMetadataQuery::isDownloadingKey), 0.0);
    }
}

TEST_F(CloudMetadataQueryFolderTest, RescanUpdatesPeriodicallyWithoutChangesAndStopEndsIt)
{
    query->start(documents);
    settle();
    // Monitors miss changes on network mounts: the folder is read again anyway.
    mainQueue->advance(timing.rescanInterval);
    settle();
    EXPECT_EQ(updates, 1);
    mainQueue->advance(timing.rescanInterval);
    settle();
    EXPECT_EQ(updates, 2);

    query->stop();
    writeFile(documents / "a.metronome");
    // After stop, two full intervals pass with a new file present, yet neither event fires again.
    mainQueue->advance(2 * timing.rescanInterval);
    settle();
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(gatherings, 1);
}

TEST_F(CloudMetadataQueryFolderTest, FileCopiedIntoTheSyncedFolderIsListedBeforeAnyRescan)
{
    const fs::path group = fs::canonical(folder.path()) / "group";
    fs::create_directories(group);
    // documents becomes the cloud store root and group fills the other three roots.
    StoreRoots::use(StoreRoots{group, documents, group, group});
    auto tracker = DocumentTracker::create({query, nullptr});
    tracker->setUseCloud(true);
    settle();
    ASSERT_TRUE(tracker->documentsInICloud().get());
    ASSERT_TRUE(tracker->files().get().empty());

    writeFile(documents / "metronomes" / "Copied.metronome");
    auto listed = [&] {
        const auto files = tracker->files().get();
        return std::any_of(files.begin(), files.end(),
                           [](const auto& file) { return file.filename == "Copied.metronome"; });
    };
    // Virtual time stays well short of the periodic rescan: the folder's
    // monitors bring the change, after the short gathering delay.
    // The wall-clock limit only ends a test whose kernel never reports.
    double virtualSeconds = 0.0;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!listed() && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        settle();
        // Virtual time moves only while more than one main-queue item is pending, and stops being
        // advanced once a virtual second has passed.
        if (mainQueue->pendingCount() > 1 && virtualSeconds < 1.0) {
            mainQueue->advance(timing.coalescingDelay);
            virtualSeconds += timing.coalescingDelay;
        }
    }
    EXPECT_TRUE(listed());
    // Fails if the file became listed only after the virtual clock was pushed to a second or more.
    EXPECT_LT(virtualSeconds, 1.0) << "listed by the monitors, not by the rescan";
    EXPECT_GE(updates, 1);
}

} // namespace
} // namespace tactivo

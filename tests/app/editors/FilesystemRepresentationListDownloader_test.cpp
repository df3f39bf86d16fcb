/*
 * Tests the preset loader and the preset document it reads with. The loader follows a published
 * list of preset file listings, reads each listed file on the background queue and appends the
 * resulting items on the main queue. The fixture's settle() runs both halves in order. GatedReader
 * replaces the read function so a test can hold chosen files back and decide which reads finish
 * first. The tests cover which entries are kept, how items are named, when a list triggers reading
 * again, arrival order, and dropping work from an outdated list or a destroyed loader.
 */
#include "app/editors/FilesystemRepresentationListDownloader.h"

#include "app/editors/PresetDocument.h"
#include "app/store/SharedDefaults.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyListReader.h"
#include "platform/foundation/PropertyListWriter.h"
#include "app/store/TactivoActions.h"
#include "tests/app/store/SettingsSandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using PresetFiles = FilesystemRepresentationListDownloader::PresetFiles;

// A preset with every field set, so equality checks see the whole subdivision survive a save and
// read; the numerator is what tells items apart.
Subdivision preset(std::int64_t numerator, std::string presetName = "Shuffle")
{
    Subdivision subdivision;
    subdivision.numerator = numerator;
    subdivision.denominator = 3;
    subdivision.isFromPreset = true;
    subdivision.presetName = std::move(presetName);
    subdivision.presetImage = "shuffle";
    subdivision.sampleName = {"Clave"};
    subdivision.sequenceLengthInSubdivisions = 6;
    subdivision.midiProperties.midiChannel = 9;
    return subdivision;
}

void write(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string presetBytes(const Subdivision& subdivision)
{
    // Encoded as an XML property list, the form PresetDocument saves, so files written here read
    // as real presets.
    return platform::PropertyListWriter::xmlData(subdivision.encode());
}

// The listing the stored library gives a file below the presets folder.
FilesystemRepresentation listed(const fs::path& base, const std::vector<std::string>& folders,
                                const std::string& filename)
{
    // The url joins base, each folder and the filename: base with {"presets", "Jazz"} and
    // "Swing.preset" gives base/presets/Jazz/Swing.preset.
    FilesystemRepresentation file;
    file.filename = filename;
    file.baseURL = base;
    file.subdirectories = folders;
    fs::path url = base;
    for (const auto& folder : folders)
        url /= folder;
    file.url = url / filename;
    return file;
}

struct ShownItem {
    std::string name;
    std::optional<std::string> subdirectory;
    std::int64_t numerator = 0;
    bool operator==(const ShownItem&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ShownItem& item)
{
    // An absent subdirectory prints as "-" so failure output tells it apart from a folder name.
    return out << item.name << "@" << item.subdirectory.value_or("-") << ":" << item.numerator;
}

std::vector<ShownItem> shown(const std::vector<FileSystemItem>& items)
{
    std::vector<ShownItem> result;
    for (const auto& item : items) {
        const auto* subdivision = std::get_if<Subdivision>(&*item.metronomeItem);
        // Items holding something other than a Subdivision show numerator -1.
        result.push_back({item.name(), item.subdirectory(), subdivision ? subdivision->numerator : -1});
    }
    return result;
}

// Holds back the reads of chosen files until released; counts every read.
struct GatedReader {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> held;
    std::atomic<int> reads{0};
    std::atomic<int> finished{0};

    std::function<std::optional<Subdivision>(const fs::path&)> function()
    {
        return [this](const fs::path& url) -> std::optional<Subdivision> {
            // Counted before waiting, so a held read already counts in reads; finished counts only
            // reads that got past the gate and opened the file.
            ++reads;
            {
                std::unique_lock lock(mutex);
                // Blocks the worker while the file's name is in held; tests fill held before the
                // loader starts, so no read slips through.
                changed.wait(lock, [&] { return !held.contains(url.filename().string()); });
            }
            PresetDocument document(url);
            document.open();
            ++finished;
            return document.preset;
        };
    }
    void release(const std::string& filename)
    {
        {
            std::lock_guard lock(mutex);
            // Erased under the lock, then every waiting read is woken to check its own name again.
            held.erase(filename);
        }
        changed.notify_all();
    }
    void waitForFinished(int count)
    {
        // Spins with yield and no time limit, so a read that never finishes hangs the test.
        while (finished.load() < count)
            std::this_thread::yield();
    }
};

class PresetLoaderTest : public testing::SettingsSandbox {
protected:
    void SetUp() override
    {
        SettingsSandbox::SetUp();
        base = folder / "group" / "Documents";
        presets = base / "presets";
    }

    // Waits until the reads have handed that many appends to the main queue.
    void waitForAppends(std::size_t count)
    {
        // Counts tasks on the main queue without running them, so the appends stay pending until
        // the test runs them.
        while (mainQueue->pendingCount() < count)
            std::this_thread::yield();
    }

    // Runs every read, then the main queue's appends.
    void settle()
    {
        // Background reads must finish first, since each read posts its append to the main queue
        // only when done.
        platform::DispatchQueue::global(platform::QualityOfService::background).waitUntilIdle();
        mainQueue->runPending();
    }

    FilesystemRepresentation savedPreset(const std::vector<std::string>& folders, const std::string& filename,
                                         const Subdivision& subdivision)
    {
        // Writes the preset where the listing points, so the listing and the file agree.
        FilesystemRepresentation file = listed(base, folders, filename);
        write(file.url, presetBytes(subdivision));
        return file;
    }

    fs::path base;
    fs::path presets;
    // The published list the loader watches; setting it starts a load.
    platform::Published<PresetFiles> files;
};

TEST_F(PresetLoaderTest, LoadsPresetsAtEveryDepthAndLeavesEveryOtherEntryOut)
{
    PresetFiles list{
        savedPreset({"presets"}, "Top.preset", preset(1)),
        savedPreset({"presets", "Jazz"}, "Swing.preset", preset(2)),
        savedPreset({"presets", "Jazz", "Deep", "Deeper"}, "Nested.preset", preset(3)),
    };
    auto add = [&](const std::string& filename, const std::string& bytes) {
        FilesystemRepresentation file = listed(base, {"presets"}, filename);
        write(file.url, bytes);
        list.push_back(file);
    };
    // These entries must be left out: text that is no property list, an array where a dictionary
    // belongs, a dictionary with a wrong-typed field, an oversized file, a folder, a FIFO and a
    // file that does not exist.
    add("Text.preset", "not a property list");
    add("Array.preset", platform::PropertyListWriter::xmlData(platform::PropertyList::Array{}));
    add("Wrong.preset", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>numerator</key>"
                        "<string>three</string></dict></plist>");
    // A valid preset, padded past the size limit.
    std::string large = presetBytes(preset(7));
    // An XML comment of maximumFileSize spaces goes before <plist, so the file stays a readable
    // preset but grows past the limit.
    large.insert(large.find("<plist"), "<!--" + std::string(PresetDocument::maximumFileSize, ' ') + "-->\n");
    add("Large.preset", large);
    FilesystemRepresentation folderEntry = listed(base, {"presets"}, "Folder.preset");
    fs::create_directories(folderEntry.url);
    list.push_back(folderEntry);
    // A FIFO without a writer: a blocking open would hold a worker for ever.
    FilesystemRepresentation fifo = listed(base, {"presets"}, "Pipe.preset");
    // mkfifo returns 0 on success; 0600 gives only the owner read and write access.
    ASSERT_EQ(::mkfifo(fifo.url.c_str(), 0600), 0);
    list.push_back(fifo);
    list.push_back(listed(base, {"presets"}, "Missing.preset"));

    files.set(list);
    FilesystemRepresentationListDownloader loader(files, nullptr);
    settle();

    std::vector<ShownItem> items = shown(loader.filesystemItems().get());
    // Sorted by name because items arrive in the order their reads finish.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    // The subdirectory is the first folder below presets, so Nested, four folders deep, still
    // shows "Jazz", and a file directly in presets has none.
    EXPECT_EQ(items, (std::vector<ShownItem>{{"Nested", "Jazz", 3}, {"Swing", "Jazz", 2}, {"Top", std::nullopt, 1}}));
    for (const auto& item : loader.filesystemItems().get()) {
        EXPECT_EQ(item.directory(), Directory::presets);
        EXPECT_TRUE(item.isFile());
    }
}

TEST_F(PresetLoaderTest, TheItemHoldsThePresetAsStoredNamedAfterItsFile)
{
    const Subdivision stored = preset(5, "Own name");
    files.set({savedPreset({"presets"}, "File name.v2.preset", stored)});
    FilesystemRepresentationListDownloader loader(files, nullptr);
    settle();
    ASSERT_EQ(loader.filesystemItems().get().size(), 1u);
    const FileSystemItem item = loader.filesystemItems().get().front();
    // The name drops only the last extension: "File name.v2.preset" becomes "File name.v2".
    EXPECT_EQ(item.name(), "File name.v2");
    Subdivision expected = stored;
    // The stored presetName is replaced by the file's name, and every other field matches the
    // file.
    expected.presetName = "File name.v2";
    EXPECT_EQ(std::get<Subdivision>(*item.metronomeItem), expected);
}

TEST_F(PresetLoaderTest, InCloudFollowsTheSettingAtLoadTime)
{
    files.set({savedPreset({"presets"}, "A.preset", preset(1))});
    for (const bool useCloud : {true, false}) {
        // The setting is read at load time, so each loader built after the change reports it.
        sharedDefaults()->set("useCloud", platform::PropertyList(useCloud));
        FilesystemRepresentationListDownloader loader(files, nullptr);
        settle();
        ASSERT_EQ(loader.filesystemItems().get().size(), 1u);
        EXPECT_EQ(loader.filesystemItems().get().front().inCloud(), useCloud);
    }
}

TEST_F(PresetLoaderTest, AnEmptyListOpensNothingAndTheSameListIsNotReloaded)
{
    GatedReader reader;
    // Only the read function is replaced; the two other options stay null.
    FilesystemRepresentationListDownloader loader(files, nullptr, {reader.function(), nullptr, nullptr});
    settle();
    EXPECT_TRUE(loader.filesystemItems().get().empty());
    // An empty list starts no read.
    EXPECT_EQ(reader.reads.load(), 0);

    const PresetFiles list{savedPreset({"presets"}, "A.preset", preset(1)),
                           savedPreset({"presets"}, "B.preset", preset(2))};
    files.set(list);
    settle();
    EXPECT_EQ(reader.reads.load(), 2);
    int published = 0;
    auto counting = loader.filesystemItems().subscribe([&](const auto&) { ++published; });
    // Zeroed after subscribing, so any call the subscription makes at once does not count.
    published = 0;
    files.set(list);
    settle();
    EXPECT_EQ(reader.reads.load(), 2);
    // An equal list neither rereads nor publishes.
    EXPECT_EQ(published, 0);
    EXPECT_EQ(loader.filesystemItems().get().size(), 2u);

    // One entry differs: cleared, and every preset read again.
    PresetFiles changed = list;
    // A listing that differs only in download status counts as a changed list.
    changed[1].downloaded = DownloadStatus::downloading;
    files.set(changed);
    // Cleared as soon as the list is set, before any read runs.
    EXPECT_TRUE(loader.filesystemItems().get().empty());
    settle();
    // 4 reads: the two earlier ones plus both presets again, not only the changed one.
    EXPECT_EQ(reader.reads.load(), 4);
    EXPECT_EQ(loader.filesystemItems().get().size(), 2u);
}

TEST_F(PresetLoaderTest, ItemsArriveInTheOrderTheirReadsFinish)
{
    GatedReader reader;
    reader.held = {"A.preset"};
    files.set({savedPreset({"presets"}, "A.preset", preset(1)), savedPreset({"presets"}, "B.preset", preset(2))});
    FilesystemRepresentationListDownloader loader(files, nullptr, {reader.function(), nullptr, nullptr});
    // B has finished while A waits at the gate.
    reader.waitForFinished(1);
    waitForAppends(1);
    // Runs B's append alone, so B is listed before A is even read.
    mainQueue->runPending();
    EXPECT_EQ(shown(loader.filesystemItems().get()), (std::vector<ShownItem>{{"B", std::nullopt, 2}}));
    reader.release("A.preset");
    settle();
    EXPECT_EQ(shown(loader.filesystemItems().get()),
              (std::vector<ShownItem>{{"B", std::nullopt, 2}, {"A", std::nullopt, 1}}));
}

TEST_F(PresetLoaderTest, ALaterListDropsWhatAnEarlierOneStillLoads)
{
    GatedReader reader;
    reader.held = {"Slow.preset"};
    const FilesystemRepresentation shared = savedPreset({"presets"}, "Shared.preset", preset(1));
    files.set({savedPreset({"presets"}, "Slow.preset", preset(2)), shared});
    FilesystemRepresentationListDownloader loader(files, nullptr, {reader.function(), nullptr, nullptr});
    // Shared finishes and its append waits on the main queue, while Slow stays held.
    reader.waitForFinished(1);
    waitForAppends(1);

    // The first list's "Shared" is waiting on the main queue when the second list comes.
    files.set({shared, savedPreset({"presets"}, "New.preset", preset(3))});
    // Three finished reads: the first list's Shared, and the second list's Shared and New.
    reader.waitForFinished(3);
    reader.release("Slow.preset");
    settle();

    std::vector<ShownItem> items = shown(loader.filesystemItems().get());
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    // Shared appears once and Slow not at all: the first list's pending append and its late read
    // are both dropped.
    EXPECT_EQ(items, (std::vector<ShownItem>{{"New", std::nullopt, 3}, {"Shared", std::nullopt, 1}}));
}

TEST_F(PresetLoaderTest, ALoaderDestroyedMidLoadIsNeverReached)
{
    GatedReader reader;
    reader.held = {"Slow.preset"};
    files.set({savedPreset({"presets"}, "Slow.preset", preset(2)), savedPreset({"presets"}, "Fast.preset", preset(1))});
    auto loader = std::make_unique<FilesystemRepresentationListDownloader>(
        files, nullptr, FilesystemRepresentationListDownloader::Options{reader.function(), nullptr, nullptr});
    reader.waitForFinished(1);
    // Destroyed while Slow is held and Fast's append may still be waiting on the main queue.
    loader.reset();
    reader.release("Slow.preset");
    settle();
    // Both reads run to the end; settle() then runs their appends, which must not reach the
    // destroyed loader.
    EXPECT_EQ(reader.finished.load(), 2);
    // A list published now reaches no one.
    files.set({});
    mainQueue->runPending();
}

TEST_F(PresetLoaderTest, FollowsTheStoresPresetListAndKeepsItsSlice)
{
    PresetFiles next;
    auto store = TactivoStore::make(
        [&next](const TactivoActions&, const AppState* previous) {
            // Copies the previous state, or a default one on the first call, and swaps in next as
            // the preset list.
            AppState state = previous ? *previous : AppState{};
            state.savedItemsState.presets = next;
            return state;
        },
        {});
    auto slice = std::make_shared<FilesystemRepresentationListDownloader::PresetSlice>(
        *store, [](const AppState& state) { return state.savedItemsState.presets; });
    std::weak_ptr<FilesystemRepresentationListDownloader::PresetSlice> weakSlice = slice;
    {
        // The loader takes the slice, and weakSlice shows whether anything still owns it.
        FilesystemRepresentationListDownloader loader(std::move(slice));
        settle();
        EXPECT_TRUE(loader.filesystemItems().get().empty());
        next = {savedPreset({"presets"}, "A.preset", preset(1))};
        // Any dispatched action makes the reducer publish next through the slice.
        store->dispatch(TactivoActions::reloadViews());
        settle();
        EXPECT_EQ(shown(loader.filesystemItems().get()), (std::vector<ShownItem>{{"A", std::nullopt, 1}}));
        EXPECT_FALSE(weakSlice.expired());
    }
    // Expired once the loader is gone, so the loader held the only owning reference.
    EXPECT_TRUE(weakSlice.expired());
}

TEST(PresetDocument, SavesThePresetAsAnXMLPropertyListOrNothing)
{
    testing::TemporaryFolder folder;
    PresetDocument document(folder / "Saved.preset");
    // An empty string while no preset is set.
    EXPECT_EQ(document.contents(), "");
    document.preset = preset(4);
    const std::string bytes = document.contents();
    EXPECT_EQ(bytes.rfind("<?xml", 0), 0u);
    ASSERT_TRUE(document.save());

    PresetDocument reopened(folder / "Saved.preset");
    ASSERT_TRUE(reopened.open());
    EXPECT_EQ(reopened.preset, document.preset);
    // Saving leaves exactly one entry in the folder, the preset file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(PresetDocument, ContentsThatHoldNoPresetLeaveTheLoadedOneAlone)
{
    PresetDocument document("unused.preset");
    const Subdivision loaded = preset(4);
    document.preset = loaded;
    for (const std::string& bytes :
         {std::string("garbage"), std::string(), platform::PropertyListWriter::xmlData(platform::PropertyList("text"))})
        EXPECT_FALSE(document.load(bytes)) << bytes;
    // Refused loads leave the earlier loaded preset in place.
    EXPECT_EQ(document.preset, loaded);
}

} // namespace
} // namespace tactivo

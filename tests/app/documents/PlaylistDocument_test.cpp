#include "app/documents/PlaylistDocument.h"

#include "core/storage/StorageFiles.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyListReader.h"
#include "platform/foundation/PropertyListWriter.h"
#include "tests/app/documents/SavedTestSupport.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tactivo {
namespace {

// What another program does while a save under test runs, each step at the
// moment it names: as the save flushes a file to disk (on a slow disk,
// where the other program gets ahead), or as it lists a folder.
struct OtherProgram {
    std::mutex mutex;
    std::vector<std::function<void()>> atFlush;
    std::vector<std::function<void()>> atListing;

    // Runs the first of `steps`, if any is left, and drops it.
    void next(std::vector<std::function<void()>>& steps)
    {
        std::function<void()> step;
        {
            std::lock_guard lock(mutex);
            if (steps.empty())
                return;
            step = std::move(steps.front());
            steps.erase(steps.begin());
        }
        step();
    }
};
std::atomic<OtherProgram*> otherProgram{nullptr};

} // namespace
} // namespace tactivo

extern "C" int fsync(int descriptor)
{
    struct stat status { };
    tactivo::OtherProgram* other = tactivo::otherProgram.load();
    if (other != nullptr && ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode))
        other->next(other->atFlush);
    return static_cast<int>(::syscall(SYS_fsync, descriptor));
}

extern "C" DIR* opendir(const char* name)
{
    static auto* const next = reinterpret_cast<DIR* (*)(const char*)>(::dlsym(RTLD_NEXT, "opendir"));
    if (tactivo::OtherProgram* other = tactivo::otherProgram.load())
        other->next(other->atListing);
    return next(name);
}

namespace tactivo {
namespace {

using testing::writeFile;

std::string readPlaylistFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string currentLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>playlist_name</key><string>Friday Gig</string>
<key>songs</key><array>
<dict><key>songName</key><string>Opener</string></dict>
<dict><key>songName</key><string>Ballad</string><key>subdirectory</key><string>Slow</string></dict>
</array></dict></plist>)";

std::string playlistBytes(const std::vector<std::string>& songs)
{
    std::vector<PlaylistSong> entries;
    for (const std::string& song : songs)
        entries.emplace_back(song, std::nullopt);
    return platform::PropertyListWriter::xmlData(Playlist("Gig", entries).encode());
}

std::vector<std::string> songsIn(const std::filesystem::path& file)
{
    std::vector<std::string> songs;
    for (const PlaylistSong& song : Playlist::decode(platform::PropertyListReader::read(readPlaylistFile(file))).songs)
        songs.push_back(song.songName());
    return songs;
}

// The notices a save posts when it finds the file changed or deleted
// elsewhere, or fails (with its reason after a colon), while alive.
class ElsewhereNotices {
public:
    ElsewhereNotices()
    {
        for (const char* name :
             {PlaylistDocument::changedElsewhereNotification, PlaylistDocument::deletedElsewhereNotification,
              PlaylistDocument::saveFailedNotification}) {
            tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, platform::Delivery::synchronous, [this, name](const platform::Notification& notification) {
                    const auto* reason = notification.value<std::string>("reason");
                    std::lock_guard lock(mutex_);
                    posted_.push_back(reason ? std::string(name) + ": " + *reason : std::string(name));
                }));
        }
    }
    ~ElsewhereNotices()
    {
        for (const platform::ObserverToken& token : tokens_)
            platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
    ElsewhereNotices(const ElsewhereNotices&) = delete;
    ElsewhereNotices& operator=(const ElsewhereNotices&) = delete;

    std::vector<std::string> posted()
    {
        std::lock_guard lock(mutex_);
        return posted_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> posted_;
    std::vector<platform::ObserverToken> tokens_;
};

// Each "playlistSaved" with the number of console lines printed before it.
struct SaveObserver {
    platform::ConsoleCapture& console;
    std::mutex mutex;
    std::vector<std::size_t> linesBefore;
    platform::ObserverToken token;

    explicit SaveObserver(platform::ConsoleCapture& capture) : console(capture)
    {
        token = platform::NotificationCenter::defaultCenter().addObserver(
            PlaylistDocument::savedNotification, platform::Delivery::synchronous,
            [this](const platform::Notification&) {
                std::lock_guard lock(mutex);
                linesBefore.push_back(console.lines().size());
            });
    }
    ~SaveObserver() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
};

TEST(PlaylistDocumentTest, EverySavePrintsItsResultAndThenPostsExactlyOneNotification)
{
    tactivo::testing::TemporaryFolder folder;
    writeFile(folder / "blocker", "a file where a folder should be");
    struct Case {
        std::filesystem::path url;
        std::string line;
    };
    const std::vector<Case> cases{
        {folder / "Gig.playlist", "Saved? : true"},
        {folder / "blocker" / "Gig.playlist", "Saved? : false"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.url.string());
        platform::ConsoleCapture console;
        SaveObserver observer(console);
        auto document = std::make_shared<PlaylistDocument>(test.url);
        document->playlist = Playlist("Gig", {PlaylistSong("Opener", std::nullopt)});
        document->saveInBackground();
        PlaylistDocument::waitForSaves();
        EXPECT_EQ(console.lines(), std::vector<std::string>{test.line});
        EXPECT_EQ(observer.linesBefore, std::vector<std::size_t>{1});
        EXPECT_EQ(PlaylistDocument::saveCounts(test.url).pending, 0u);
    }
}

TEST(PlaylistDocumentTest, TheFileIsAnXMLPropertyListWithTheSubFolderOnlyWhenSet)
{
    tactivo::testing::TemporaryFolder folder;
    const auto url = folder / "Gig.playlist";
    auto document = std::make_shared<PlaylistDocument>(url);
    document->playlist = Playlist("Gig", {PlaylistSong("Opener", std::nullopt), PlaylistSong("Ballad", "Slow")});
    document->saveInBackground();
    PlaylistDocument::waitForSaves();
    const std::string bytes = readPlaylistFile(url);
    EXPECT_EQ(bytes.rfind("<?xml", 0), 0u);
    const platform::PropertyList root = platform::PropertyListReader::read(bytes);
    const auto& dictionary = root.asDictionary();
    EXPECT_EQ(dictionary.decode<std::string>("playlist_name"), "Gig");
    const auto& songs = dictionary.decode<platform::PropertyList::Array>("songs");
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[0].asDictionary().decodeIfPresent<std::string>("subdirectory"), std::nullopt);
    EXPECT_EQ(songs[1].asDictionary().decodeIfPresent<std::string>("subdirectory"), std::optional<std::string>("Slow"));

    // Without a playlist the file is emptied, and then nothing loads from it.
    auto empty = std::make_shared<PlaylistDocument>(url);
    empty->saveInBackground();
    PlaylistDocument::waitForSaves();
    EXPECT_EQ(std::filesystem::file_size(url), 0u);
}

TEST(PlaylistDocumentTest, LoadingDeliversOnTheMainQueueOnlyWhenAPlaylistWasRead)
{
    tactivo::testing::TemporaryFolder folder;
    testing::MainQueueRunner main;
    writeFile(folder / "current.playlist", currentLayout);
    writeFile(folder / "empty.playlist", R"(<?xml version="1.0"?><plist version="1.0"><dict>
<key>playlist_name</key><string>Nothing Yet</string><key>songs</key><array/></dict></plist>)");
    writeFile(folder / "zero.playlist", "");
    writeFile(folder / "text.playlist", "not a property list");
    std::filesystem::create_directories(folder / "Folder.playlist");
    struct Case {
        std::string file;
        std::optional<std::string> delivered; // the playlist's name
        std::size_t songs = 0;
    };
    const std::vector<Case> cases{
        {"current.playlist", "Friday Gig", 2}, {"empty.playlist", "Nothing Yet", 0}, {"zero.playlist", std::nullopt},
        {"text.playlist", std::nullopt},       {"missing.playlist", std::nullopt},   {"Folder.playlist", std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.file);
        platform::ConsoleCapture console;
        std::shared_ptr<PlaylistDocument> delivered;
        std::atomic<bool> onMain{false};
        PlaylistDocument::loadForDisplay(folder / test.file, [&](std::shared_ptr<PlaylistDocument> document) {
            onMain = platform::DispatchQueue::isMainThread();
            delivered = std::move(document);
        });
        platform::DispatchQueue::global(platform::QualityOfService::background).waitUntilIdle();
        EXPECT_EQ(delivered, nullptr) << "delivered on the main queue, not before";
        main->runPending();
        EXPECT_EQ(console.lines(),
                  std::vector<std::string>{"Loading: " + StorageFiles::fileURLString(folder / test.file)});
        ASSERT_EQ(delivered != nullptr, test.delivered.has_value());
        if (!delivered)
            continue;
        EXPECT_TRUE(onMain);
        ASSERT_TRUE(delivered->playlist);
        EXPECT_EQ(delivered->playlist->playlistName, *test.delivered);
        EXPECT_EQ(delivered->playlist->songs.size(), test.songs);
        EXPECT_EQ(delivered->fileURL(), folder / test.file);
    }
}

TEST(PlaylistDocumentTest, TheOlderLayoutOfPlainNamesLoadsAndSavesBackInTheCurrentOne)
{
    testing::MainQueueRunner main;
    testing::writeMetronome(testing::metronomesFolder() / "Live" / "Encore.metronome",
                            testing::namedMetronome("Encore"));
    testing::writeMetronome(testing::metronomesFolder() / "Opener.metronome", testing::namedMetronome("Opener"));
    tactivo::testing::TemporaryFolder folder;
    const auto url = folder / "Old.playlist";
    writeFile(url, R"(<?xml version="1.0"?><plist version="1.0"><dict>
<key>playlist_name</key><string>Old</string>
<key>songs</key><array><string>Opener</string><string>Encore</string><string>Lost</string></array>
</dict></plist>)");
    std::shared_ptr<PlaylistDocument> delivered;
    PlaylistDocument::loadForDisplay(url, [&](std::shared_ptr<PlaylistDocument> document) { delivered = document; });
    testing::settle(main);
    ASSERT_TRUE(delivered && delivered->playlist);
    EXPECT_EQ(delivered->playlist->songs,
              (std::vector<PlaylistSong>{PlaylistSong("Opener", std::nullopt), PlaylistSong("Encore", "Live")}));

    delivered->saveInBackground();
    PlaylistDocument::waitForSaves();
    const auto& songs = platform::PropertyListReader::read(readPlaylistFile(url))
                            .asDictionary()
                            .decode<platform::PropertyList::Array>("songs");
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[1].asDictionary().decode<std::string>("songName"), "Encore");
    EXPECT_EQ(songs[1].asDictionary().decode<std::string>("subdirectory"), "Live");
}

// Where the file system cannot swap, another program's save takes the
// playlist aside and puts a version in its place moments later, and may do
// so over and over. An edit saved meanwhile waits for it: it is refused as
// changed elsewhere when that save put its own version in place, and goes
// through once the version read stands again, however often it finds it
// aside. While the file or the one taken aside stands it is never taken for
// deleted (past the wait's bound the save fails instead): only a playlist
// removed with nothing aside is deleted elsewhere.
TEST(PlaylistDocumentTest, APlaylistAnotherSaveHasTakenAsideIsBeingSavedNotDeleted)
{
    tactivo::testing::TemporaryFolder folder;
    std::filesystem::path url;
    // Where the other program has the file while it has it aside.
    std::filesystem::path aside;
    std::vector<std::string> uniques{"Ab12Cd", "Ef34Gh", "Ij56Kl", "Mn78Op", "Qr90St", "Uv12Wx", "Yz34Ab"};
    const std::function<void()> takeAside = [&] {
        aside = url.parent_path() / (".SaveItem-aside-" + uniques.front() + "-Gig.playlist");
        uniques.erase(uniques.begin());
        std::filesystem::rename(url, aside);
    };
    const std::function<void()> putBack = [&] {
        std::filesystem::rename(aside, url);
        aside.clear();
    };
    const std::function<void()> putItsVersion = [&] {
        writeFile(url, playlistBytes({"Lullaby"}));
        std::filesystem::remove(aside);
        aside.clear();
    };
    const std::function<void()> remove = [&] { std::filesystem::remove(url); };
    struct Case {
        const char* name;
        std::function<void()> before;               // what the other program does before the save starts
        std::vector<std::function<void()>> atPause; // in turn, as the save pauses before it tries again
        std::vector<std::function<void()>> atFlush;
        std::vector<std::function<void()>> atListing;
        std::string line;
        std::string posted;
        std::optional<std::vector<std::string>> left; // absent: nothing stands at the name
        int pauses;                                   // -1: again and again, until the bound
        bool stillAside = false;                      // the version read, as the other program has it
    };
    const std::vector<Case> cases{
        {"its version put in place",
         takeAside,
         {putItsVersion},
         {},
         {},
         "Saved? : false",
         PlaylistDocument::changedElsewhereNotification,
         std::vector<std::string>{"Lullaby"},
         1},
        {"the version read put back",
         takeAside,
         {putBack},
         {},
         {},
         "Saved? : true",
         "",
         std::vector<std::string>{"Closer"},
         1},
        {"put back, and aside again as the save flushes its new file",
         takeAside,
         {putBack, putBack},
         {takeAside},
         {},
         "Saved? : true",
         "",
         std::vector<std::string>{"Closer"},
         2},
        {"put back as the save lists the folder for it",
         takeAside,
         {},
         {},
         {putBack},
         "Saved? : true",
         "",
         std::vector<std::string>{"Closer"},
         1},
        {"its version put in place while the save was held past the wait's bound",
         takeAside,
         {},
         {},
         {[&] {
             std::this_thread::sleep_for(std::chrono::milliseconds(600));
             putItsVersion();
         }},
         "Saved? : false",
         PlaylistDocument::changedElsewhereNotification,
         std::vector<std::string>{"Lullaby"},
         1},
        {"aside past the wait's bound",
         takeAside,
         {},
         {},
         {},
         "Saved? : false",
         "playlistSaveFailed: Another program kept saving it",
         std::nullopt,
         -1,
         true},
        {"removed",
         remove,
         {},
         {},
         {},
         "Saved? : false",
         PlaylistDocument::deletedElsewhereNotification,
         std::nullopt,
         0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A folder of its own: a save sweeps a folder the first time only.
        url = folder / test.name / "Gig.playlist";
        writeFile(url, playlistBytes({"Opener", "Closer"}));
        auto document = std::make_shared<PlaylistDocument>(url);
        ASSERT_TRUE(document->openNow() && document->playlist);
        document->playlist->songs.erase(document->playlist->songs.begin());
        test.before();

        // Past the other program's steps, the save pauses as it does in use.
        std::vector<std::function<void()>> atPause = test.atPause;
        int pauses = 0;
        PlaylistDocument::setPauseWhileTakenAside([&atPause, &pauses] {
            ++pauses;
            if (atPause.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return;
            }
            atPause.front()();
            atPause.erase(atPause.begin());
        });
        OtherProgram other;
        other.atFlush = test.atFlush;
        other.atListing = test.atListing;
        platform::ConsoleCapture console;
        ElsewhereNotices notices;
        otherProgram = &other;
        document->saveInBackground();
        PlaylistDocument::waitForSaves();
        otherProgram = nullptr;
        PlaylistDocument::setPauseWhileTakenAside(nullptr);

        EXPECT_EQ(console.lines(), std::vector<std::string>{test.line});
        EXPECT_EQ(notices.posted(),
                  test.posted.empty() ? std::vector<std::string>{} : std::vector<std::string>{test.posted});
        EXPECT_TRUE(atPause.empty() && other.atFlush.empty() && other.atListing.empty())
            << "the save did not reach every moment the other program acts at";
        if (test.pauses >= 0) {
            EXPECT_EQ(pauses, test.pauses);
        } else {
            EXPECT_GT(pauses, 1);
        }
        EXPECT_EQ(std::filesystem::is_regular_file(url), test.left.has_value());
        if (test.left && std::filesystem::is_regular_file(url)) {
            EXPECT_EQ(songsIn(url), *test.left);
        }
        EXPECT_EQ(!aside.empty(), test.stillAside);
        if (!aside.empty()) {
            EXPECT_EQ(songsIn(aside), (std::vector<std::string>{"Opener", "Closer"}));
            putBack();
        }
    }
}

// A file that cannot be read (a failing disk, a network folder) fails the
// save as a full disk does, with its reason: nothing says another program changed it. Once it
// can be read again, the next save goes over the version read, with the
// edit that failed in it.
TEST(PlaylistDocumentTest, ASaveThatCannotReadTheFileFailsAndTheNextGoesOverTheVersionRead)
{
    tactivo::testing::TemporaryFolder folder;
    const auto url = folder / "Gig.playlist";
    const auto kept = folder / "kept";
    writeFile(url, playlistBytes({"Opener", "Closer", "Lullaby"}));
    auto document = std::make_shared<PlaylistDocument>(url);
    ASSERT_TRUE(document->openNow() && document->playlist);
    platform::ConsoleCapture console;
    ElsewhereNotices notices;

    // Reading this process's memory from address 0 fails, as a failing disk does.
    std::filesystem::rename(url, kept);
    std::filesystem::create_symlink("/proc/self/mem", url);
    document->playlist->songs.erase(document->playlist->songs.begin());
    document->saveInBackground();
    PlaylistDocument::waitForSaves();
    std::filesystem::remove(url);
    std::filesystem::rename(kept, url);
    EXPECT_EQ(songsIn(url), (std::vector<std::string>{"Opener", "Closer", "Lullaby"}));

    document->playlist->songs.erase(document->playlist->songs.begin());
    document->saveInBackground();
    PlaylistDocument::waitForSaves();
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Saved? : false", "Saved? : true"}));
    EXPECT_EQ(notices.posted(), std::vector<std::string>{"playlistSaveFailed: Input/output error"});
    EXPECT_EQ(songsIn(url), std::vector<std::string>{"Lullaby"});
}

// Another program puts a new version of the playlist in place every 2 ms
// while 2,000 edits are saved, each over the version last read, as the editor
// reloads after every save. The other program swaps its versions in, so it
// learns exactly which version each one replaced. Then every version but the
// last was replaced exactly once, by the other program or by a save made from
// it: a save over a version it never read leaves that version replaced by
// nobody and the one it read replaced twice.
TEST(PlaylistDocumentRaceTest, ASaveNeverReplacesAVersionAnotherProgramPutInPlaceMeanwhile)
{
    // In memory where the system has it: each save flushes twice, which on a disk takes ten times as long.
    const bool inMemory = std::filesystem::is_directory("/dev/shm");
    tactivo::testing::TemporaryFolder folder("tactivo-race",
                                             inMemory ? "/dev/shm" : std::filesystem::temp_directory_path());
    ASSERT_TRUE(folder.valid());
    const std::filesystem::path url = folder / "Gig.playlist";
    const auto bytesOf = [](const std::string& version) {
        return platform::PropertyListWriter::xmlData(Playlist("Gig", {PlaylistSong(version, std::nullopt)}).encode());
    };
    const auto versionIn = [](const std::filesystem::path& file) {
        return Playlist::decode(platform::PropertyListReader::read(readPlaylistFile(file))).songs.at(0).songName();
    };
    writeFile(url, bytesOf("first"));

    std::mutex mutex;
    std::vector<std::string> written{"first"};
    std::map<std::string, int> replaced;
    // Versions the other program put where a save had just taken the file aside.
    int putWhereNothingStood = 0;
    int otherProgramError = 0;
    std::atomic<bool> stop{false};
    std::thread otherProgram([&] {
        for (int count = 1; !stop; ++count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::string version = "theirs " + std::to_string(count);
            const std::filesystem::path temporary = folder / (".theirs " + std::to_string(count));
            writeFile(temporary, bytesOf(version));
            for (;;) {
                if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, url.c_str(), RENAME_EXCHANGE) == 0) {
                    const std::string previous = versionIn(temporary);
                    std::filesystem::remove(temporary);
                    std::lock_guard lock(mutex);
                    written.push_back(version);
                    ++replaced[previous];
                    break;
                }
                if (errno == ENOENT &&
                    ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, url.c_str(), RENAME_NOREPLACE) == 0) {
                    std::lock_guard lock(mutex);
                    written.push_back(version);
                    ++putWhereNothingStood;
                    break;
                }
                if (errno != ENOENT && errno != EEXIST) {
                    otherProgramError = errno;
                    return;
                }
            }
        }
    });

    platform::ConsoleCapture console;
    int saved = 0;
    for (int edit = 0; edit < 2000; ++edit) {
        auto document = std::make_shared<PlaylistDocument>(url);
        ASSERT_TRUE(document->openNow() && document->playlist);
        const std::string read = document->playlist->songs.at(0).songName();
        const std::string version = "mine " + std::to_string(edit);
        document->playlist = Playlist("Gig", {PlaylistSong(version, std::nullopt)});
        console.clear();
        document->saveInBackground();
        PlaylistDocument::waitForSaves();
        if (console.lines() == std::vector<std::string>{"Saved? : true"}) {
            ++saved;
            std::lock_guard lock(mutex);
            written.push_back(version);
            ++replaced[read];
        }
    }
    stop = true;
    otherProgram.join();
    if (otherProgramError == EINVAL)
        GTEST_SKIP() << "the file system cannot swap two files";
    ASSERT_EQ(otherProgramError, 0) << std::strerror(otherProgramError);

    const std::string last = versionIn(url);
    std::vector<std::string> replacedByNobody;
    std::vector<std::string> replacedTwice;
    for (const std::string& version : written) {
        const int times = replaced[version];
        if (version == last)
            EXPECT_EQ(times, 0) << version;
        else if (times == 0)
            replacedByNobody.push_back(version);
        else if (times > 1)
            replacedTwice.push_back(version);
    }
    EXPECT_GT(saved, 0);
    EXPECT_GT(written.size(), std::size_t(saved) + 1) << "the other program put no version in place";
    // A version taken aside by a save is superseded by one put in its place meanwhile.
    EXPECT_EQ(replacedByNobody.size(), std::size_t(putWhereNothingStood)) << ::testing::PrintToString(replacedByNobody);
    EXPECT_EQ(replacedTwice, std::vector<std::string>{});
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path(), url);
}

} // namespace
} // namespace tactivo

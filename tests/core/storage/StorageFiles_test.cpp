#include "core/storage/StorageFiles.h"

#include "core/model/Playlist.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/PropertyListWriter.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <set>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/storage/TemporaryStore.h"
#include "tests/support/DisabledTestProcess.h"
#include "tests/support/EnvironmentVariable.h"

namespace tactivo {
namespace {

// What this test program's renames do: a case may act just before each rename
// that names one file, as another program would at that instant, and may be
// on a file system that refuses some of renameat2's flags, and hard links.
struct RenameWatch {
    std::filesystem::path watched;
    // Run in turn, one before each rename that names `watched`.
    std::vector<std::function<void()>> before;
    unsigned refusedFlags = 0;
    // As FAT and exFAT through FUSE refuse link(2).
    bool refusesLinks = false;
};
RenameWatch* renameWatch = nullptr;
bool inRenameHook = false;

// Watches renames while alive.
class WatchingRenames {
public:
    explicit WatchingRenames(RenameWatch& watch) { renameWatch = &watch; }
    ~WatchingRenames() { renameWatch = nullptr; }
    WatchingRenames(const WatchingRenames&) = delete;
    WatchingRenames& operator=(const WatchingRenames&) = delete;
};

int watchedRename(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
    if (renameWatch != nullptr && !inRenameHook) {
        if (!renameWatch->before.empty() && (renameWatch->watched == from || renameWatch->watched == to)) {
            const std::function<void()> action = renameWatch->before.front();
            renameWatch->before.erase(renameWatch->before.begin());
            inRenameHook = true;
            action();
            inRenameHook = false;
        }
        if ((flags & renameWatch->refusedFlags) != 0) {
            errno = EINVAL;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

} // namespace
} // namespace tactivo

extern "C" int rename(const char* from, const char* to) noexcept
{
    return tactivo::watchedRename(AT_FDCWD, from, AT_FDCWD, to, 0);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) noexcept
{
    return tactivo::watchedRename(fromFolder, from, toFolder, to, flags);
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) noexcept
{
    if (tactivo::renameWatch != nullptr && tactivo::renameWatch->refusesLinks) {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_linkat, fromFolder, from, toFolder, to, flags));
}

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using Result = StorageFiles::WriteResult;

class StorageFilesTest : public testing::TemporaryStore {
protected:
    std::vector<std::string> entries(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(StorageFilesTest, WriteCreatesReplacesOrLeavesAlone)
{
    const fs::path target = local / "Groove.metronome";
    std::string error;
    EXPECT_EQ(StorageFiles::writeAtomically(target, "first", true, error), Result::written);
    EXPECT_EQ(StorageFiles::writeAtomically(target, "second", true, error), Result::written);
    EXPECT_EQ(readText(target), "second");
    EXPECT_EQ(StorageFiles::writeAtomically(target, "third", false, error), Result::existed);
    EXPECT_EQ(readText(target), "second");
    EXPECT_EQ(entries(local), std::vector<std::string>{"Groove.metronome"});
}

TEST_F(StorageFilesTest, FailedWriteLeavesNoTemporaryFileAndSaysWhy)
{
    std::string error;
    EXPECT_EQ(StorageFiles::writeAtomically(local / "missing" / "Groove.metronome", "x", true, error), Result::failed);
    EXPECT_FALSE(error.empty());

    fs::create_directories(local / "Taken.metronome" / "inside");
    error.clear();
    EXPECT_EQ(StorageFiles::writeAtomically(local / "Taken.metronome", "x", true, error), Result::failed);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(entries(local), std::vector<std::string>{"Taken.metronome"});
}

// A writer killed at any moment leaves the old or the new content, never a
// mix and never no file.
TEST_F(StorageFilesTest, KilledWriterNeverLeavesTheItemMissingOrMixed)
{
    const fs::path target = local / "Groove.metronome";
    const std::string first(2 * 1024 * 1024, 'a');
    const std::string second(3 * 1024 * 1024, 'b');
    std::string error;
    ASSERT_EQ(StorageFiles::writeAtomically(target, first, true, error), Result::written);

    for (int round = 0; round < 12; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            std::string childError;
            for (unsigned writes = 0;; ++writes) {
                StorageFiles::writeAtomically(target, writes % 2 ? first : second, true, childError);
                if (writes == static_cast<unsigned>(round % 3)) {
                    const char signal = 1;
                    if (::write(ready[1], &signal, 1) != 1)
                        ::_exit(1);
                }
            }
        }
        ::close(ready[1]);
        char signal = 0;
        ASSERT_EQ(::read(ready[0], &signal, 1), 1);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(ready[0]);

        const std::string content = readText(target);
        ASSERT_TRUE(content == first || content == second) << "round " << round << ": " << content.size() << " bytes";
        // Leftovers are hidden temporary files only.
        for (const std::string& name : entries(local)) {
            if (name != "Groove.metronome") {
                EXPECT_EQ(name.rfind(StorageFiles::temporaryPrefix, 0), 0u) << name;
                fs::remove(local / name);
            }
        }
    }
}

TEST_F(StorageFilesTest, MovesNeverReplace)
{
    writeText(local / "a" / "A.metronome", "a");
    writeText(local / "b" / "B.metronome", "b");
    fs::create_directories(local / "empty");
    std::error_code error;
    EXPECT_FALSE(StorageFiles::moveWithoutReplacing(local / "a", local / "b", error));
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_FALSE(StorageFiles::moveWithoutReplacing(local / "a", local / "empty", error));
    EXPECT_FALSE(StorageFiles::moveWithoutReplacing(local / "a" / "A.metronome", local / "b" / "B.metronome", error));
    EXPECT_EQ(readText(local / "b" / "B.metronome"), "b");
    EXPECT_TRUE(fs::exists(local / "a" / "A.metronome"));

    EXPECT_TRUE(StorageFiles::moveWithoutReplacing(local / "a", local / "c", error));
    EXPECT_EQ(readText(local / "c" / "A.metronome"), "a");
}

TEST_F(StorageFilesTest, CopiesNeverReplaceAndAFailedCopyLeavesNothing)
{
    const std::string sound(64 * 1024, 's');
    writeText(root / "picked" / "Cowbell.wav", sound);
    fs::create_directories(local / "sounds");
    std::error_code error;
    {
        // No room half-way through: neither a cut-off sound nor a leftover.
        testing::FileSizeLimit limit(4096);
        EXPECT_FALSE(StorageFiles::copyWithoutReplacing(root / "picked" / "Cowbell.wav",
                                                        local / "sounds" / "Cowbell.wav", error));
    }
    EXPECT_TRUE(error);
    EXPECT_TRUE(entries(local / "sounds").empty());

    EXPECT_TRUE(
        StorageFiles::copyWithoutReplacing(root / "picked" / "Cowbell.wav", local / "sounds" / "Cowbell.wav", error));
    EXPECT_EQ(readText(local / "sounds" / "Cowbell.wav"), sound);

    writeText(root / "other" / "Cowbell.wav", "other");
    EXPECT_FALSE(
        StorageFiles::copyWithoutReplacing(root / "other" / "Cowbell.wav", local / "sounds" / "Cowbell.wav", error));
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_FALSE(StorageFiles::copyWithoutReplacing(root / "picked", local / "sounds" / "Folder", error));
    EXPECT_FALSE(StorageFiles::copyWithoutReplacing(root / "missing.wav", local / "sounds" / "Missing.wav", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(readText(local / "sounds" / "Cowbell.wav"), sound);
    EXPECT_EQ(entries(local / "sounds"), std::vector<std::string>{"Cowbell.wav"});
}

// What another program does to the playlist just after the save has checked
// it, or at the instant the save swaps the files, decides the outcome; nothing
// but the playlist is ever left in its folder. The same on a file system that
// cannot swap two files, or cannot rename without replacing either.
TEST_F(StorageFilesTest, AReplacementGoesOnlyOverTheVersionCheckedNeverOverOneThatCameMeanwhile)
{
    using Replace = StorageFiles::ReplaceResult;
    const fs::path target = local / "Gig.playlist";
    const auto elsewhere = [&](const std::string& bytes) {
        std::string error;
        ASSERT_EQ(StorageFiles::writeAtomically(target, bytes, true, error), Result::written);
    };
    const auto appended = [&] { std::ofstream(target, std::ios::app) << " and more"; };
    const struct Case {
        const char* name;
        std::function<void()> before;              // what stands there when the save starts
        std::function<void()> checked;             // what happens right after the check
        std::vector<std::function<void()>> atSwap; // in turn, just before each rename of the playlist
        Replace result;
        std::optional<std::string> left; // the file afterwards; absent: none
    } cases[] = {
        {"unchanged", [&] { elsewhere("read"); }, [] {}, {}, Replace::written, "mine"},
        {"another version before the check", [&] { elsewhere("theirs"); }, [] {}, {}, Replace::changed, "theirs"},
        {"another version just after the check",
         [&] { elsewhere("read"); },
         [&] { elsewhere("theirs"); },
         {},
         Replace::changed,
         "theirs"},
        {"the file written in place just after the check",
         [&] { elsewhere("read"); },
         appended,
         {},
         Replace::changed,
         "read and more"},
        {"deleted just after the check",
         [&] { elsewhere("read"); },
         [&] { fs::remove(target); },
         {},
         Replace::missing,
         std::nullopt},
        {"another version at the swap",
         [&] { elsewhere("read"); },
         [] {},
         {[&] { elsewhere("theirs"); }},
         Replace::changed,
         "theirs"},
        {"the file written in place at the swap",
         [&] { elsewhere("read"); },
         [] {},
         {appended},
         Replace::changed,
         "read and more"},
        {"deleted at the swap",
         [&] { elsewhere("read"); },
         [] {},
         {[&] { fs::remove(target); }},
         Replace::missing,
         std::nullopt},
        // The later version stays: it was put over whatever stood there.
        {"another version at the swap and one more at the next rename",
         [&] { elsewhere("read"); },
         [] {},
         {[&] { elsewhere("theirs"); }, [&] { elsewhere("theirs again"); }},
         Replace::changed,
         "theirs again"},
        {"never there", [] {}, [] {}, {}, Replace::missing, std::nullopt},
        // As a plain write does, the link gives way to the file.
        {"a link to the version read",
         [&] {
             writeText(root / "elsewhere" / "Gig.playlist", "read");
             fs::create_symlink(root / "elsewhere" / "Gig.playlist", target);
         },
         [] {},
         {},
         Replace::written,
         "mine"},
        {"a folder there", [&] { fs::create_directories(target); }, [] {}, {}, Replace::changed, std::nullopt},
    };
    const struct FileSystem {
        const char* name;
        unsigned refusedFlags;
    } fileSystems[] = {
        {"swaps", 0},
        {"cannot swap", RENAME_EXCHANGE},
        {"cannot swap nor rename without replacing", RENAME_EXCHANGE | RENAME_NOREPLACE},
    };
    for (const FileSystem& fileSystem : fileSystems) {
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(fileSystem.name) + ": " + test.name);
            fs::remove_all(target);
            fs::remove_all(root / "elsewhere");
            test.before();
            RenameWatch watch{target, {}, fileSystem.refusedFlags};
            const WatchingRenames watching(watch);
            std::string error;
            const Replace result = StorageFiles::replaceIfUnchanged(
                target, "mine", 1024,
                [&](std::string_view current) {
                    test.checked();
                    watch.before = test.atSwap;
                    return current == "read";
                },
                error);
            EXPECT_EQ(result, test.result);
            EXPECT_TRUE(watch.before.empty()) << "the save renamed the playlist fewer times than the case acts";
            EXPECT_FALSE(fs::is_symlink(target));
            if (test.left) {
                EXPECT_EQ(readText(target), *test.left);
            } else {
                EXPECT_FALSE(fs::is_regular_file(target));
            }
            EXPECT_EQ(entries(local),
                      fs::exists(target) ? std::vector<std::string>{"Gig.playlist"} : std::vector<std::string>{});
        }
    }

    // A file larger than any version read is never the one read.
    fs::remove_all(target);
    elsewhere("read");
    std::string error;
    EXPECT_EQ(StorageFiles::replaceIfUnchanged(
                  target, "mine", 3, [](std::string_view) { return true; }, error),
              Replace::changed);
    EXPECT_EQ(readText(target), "read");
}

// A file the system cannot open or read (a failing disk, a network folder)
// may be the very version expected: the replacement fails and says why, as
// one that cannot write does, and leaves the file as it stands.
TEST_F(StorageFilesTest, AFileThatCannotBeReadFailsTheReplacementAndIsNeverCalledChanged)
{
    const fs::path target = local / "Gig.playlist";
    const struct Case {
        const char* name;
        fs::path linkedTo;
        int error;
    } cases[] = {
        // Reading this process's memory from address 0 fails.
        {"a read that fails", "/proc/self/mem", EIO},
        {"an open that fails", target, ELOOP},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove(target);
        fs::create_symlink(test.linkedTo, target);
        bool checked = false;
        std::string error;
        EXPECT_EQ(StorageFiles::replaceIfUnchanged(
                      target, "mine", 1024,
                      [&](std::string_view) {
                          checked = true;
                          return true;
                      },
                      error),
                  StorageFiles::ReplaceResult::failed);
        EXPECT_EQ(error, std::strerror(test.error));
        EXPECT_FALSE(checked);
        EXPECT_EQ(fs::read_symlink(target), test.linkedTo);
        EXPECT_EQ(entries(local), std::vector<std::string>{"Gig.playlist"});
    }
}

// A FUSE mount of a removable or cloud folder (exFAT): no swap, no rename
// that never replaces, no hard links. A save lands over the version it read
// and is still refused over another, with nothing left aside; new files,
// copies and moves are made there and never replace what stands; what a save
// of an earlier version left aside there goes back.
TEST_F(StorageFilesTest, WithoutSwapsRenamesThatNeverReplaceNorLinksSavesLandAndNothingIsLeftAside)
{
    using Replace = StorageFiles::ReplaceResult;
    RenameWatch watch{{}, {}, RENAME_EXCHANGE | RENAME_NOREPLACE, true};
    const WatchingRenames watching(watch);
    const fs::path target = local / "Gig.playlist";
    std::string error;
    const auto elsewhere = [&](const std::string& bytes) {
        ASSERT_EQ(StorageFiles::writeAtomically(target, bytes, true, error), Result::written) << error;
    };
    const struct Case {
        const char* name;
        std::function<void()> checked; // what happens right after the check
        Replace result;
        std::optional<std::string> left;
    } cases[] = {
        {"unchanged", [] {}, Replace::written, "mine"},
        {"another version just after the check", [&] { elsewhere("theirs"); }, Replace::changed, "theirs"},
        {"deleted just after the check", [&] { fs::remove(target); }, Replace::missing, std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(target);
        ASSERT_EQ(StorageFiles::writeAtomically(target, "read", false, error), Result::written) << error;
        const Replace result = StorageFiles::replaceIfUnchanged(
            target, "mine", 1024,
            [&](std::string_view current) {
                test.checked();
                return current == "read";
            },
            error);
        EXPECT_EQ(result, test.result) << error;
        if (test.left) {
            EXPECT_EQ(readText(target), *test.left);
        }
        EXPECT_EQ(entries(local), test.left ? std::vector<std::string>{"Gig.playlist"} : std::vector<std::string>{});
    }

    elsewhere("stands");
    EXPECT_EQ(StorageFiles::writeAtomically(target, "new", false, error), Result::existed);
    writeText(root / "picked" / "Cowbell.wav", "sound");
    std::error_code failure;
    EXPECT_TRUE(StorageFiles::copyWithoutReplacing(root / "picked" / "Cowbell.wav", local / "Cowbell.wav", failure))
        << failure.message();
    EXPECT_FALSE(StorageFiles::copyWithoutReplacing(root / "picked" / "Cowbell.wav", target, failure));
    EXPECT_EQ(failure, std::errc::file_exists);
    EXPECT_TRUE(StorageFiles::moveWithoutReplacing(local / "Cowbell.wav", local / "Bell.wav", failure))
        << failure.message();
    EXPECT_FALSE(StorageFiles::moveWithoutReplacing(local / "Bell.wav", target, failure));
    EXPECT_EQ(failure, std::errc::file_exists);
    EXPECT_EQ(readText(target), "stands");
    EXPECT_EQ(readText(local / "Bell.wav"), "sound");
    EXPECT_EQ(entries(local), (std::vector<std::string>{"Bell.wav", "Gig.playlist"}));

    const fs::path playlists = local / "playlists";
    writeText(playlists / ".SaveItem-aside-a1B2c3-Tour.playlist", "tour as read");
    StorageFiles::removeStaleTemporariesOnce(playlists);
    EXPECT_EQ(entries(playlists), std::vector<std::string>{"Tour.playlist"});
    EXPECT_EQ(readText(playlists / "Tour.playlist"), "tour as read");
}

// One version of a playlist file; every line says which.
std::string playlistVersion(unsigned number)
{
    const std::string line = "<string>version " + std::to_string(number) + "</string>\n";
    std::string bytes;
    while (bytes.size() < 1024)
        bytes += line;
    return bytes;
}

// The version a file holds whole; absent for anything else (a missing file too).
std::optional<unsigned> versionIn(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    unsigned number = 0;
    if (std::sscanf(bytes.c_str(), "<string>version %u<", &number) != 1 || bytes != playlistVersion(number))
        return std::nullopt;
    return number;
}

// Saves versions 1, 2, 3... of the playlist, each over the one before, until
// killed; says so on `ready` once the first is saved.
[[noreturn]] void saveUntilKilled(const fs::path& target, int ready)
{
    std::string saved = playlistVersion(0);
    for (unsigned number = 1;; ++number) {
        const std::string next = playlistVersion(number);
        std::string error;
        const auto result = StorageFiles::replaceIfUnchanged(
            target, next, 1 << 20, [&](std::string_view current) { return current == saved; }, error);
        if (result != StorageFiles::ReplaceResult::written)
            ::_exit(2);
        saved = next;
        const char signal = 1;
        if (number == 1 && ::write(ready, &signal, 1) != 1)
            ::_exit(3);
    }
}

// A child process's end: killed and reaped however the test leaves.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) { }
    ~ChildProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The status waitpid gives once it has stopped (`stopped`) or ended.
    int wait(bool stopped)
    {
        int status = 0;
        if (::waitpid(pid_, &status, stopped ? WUNTRACED : 0) == pid_ && !WIFSTOPPED(status))
            pid_ = -1;
        return status;
    }

private:
    pid_t pid_;
};

// Processes saving a playlist again and again are stopped at random instants,
// each as it would be left by a kill there, and then killed at one: hundreds
// of instants. The playlist's name always holds a whole version, never one
// older than a save that ended; where the file system cannot swap two files
// (but can link them), it does again once the folder is next used. Whatever else a kill leaves is
// a hidden temporary that the folder's sweep removes once stale (or an empty
// file), never the only copy of the playlist, or an older version the sweep
// keeps in view beside it.
TEST_F(StorageFilesTest, APlaylistSaveKilledAtAnyInstantNeverLeavesItMissingNorHidden)
{
    // In memory where the system has it: each save flushes its file, which on a disk takes far longer.
    const bool inMemory = fs::is_directory("/dev/shm");
    testing::TemporaryFolder base("tactivo-kill", inMemory ? "/dev/shm" : fs::temp_directory_path());
    ASSERT_TRUE(base.valid());
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // A span of a few saves, so each instant falls anywhere in one.
    std::uniform_int_distribution<int> delayMicroseconds(0, 1000);
    const auto randomInstant = [&] {
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
    };
    constexpr int stopsPerProcess = 6;

    const struct FileSystem {
        const char* name;
        unsigned refusedFlags;
        bool refusesLinks;
        bool alwaysThere; // the name holds a version even before the sweep
        int processes;
    } fileSystems[] = {
        {"swaps", 0, false, true, 60},
        {"cannot swap", RENAME_EXCHANGE, false, false, 20},
        {"cannot swap, rename without replacing nor link", RENAME_EXCHANGE | RENAME_NOREPLACE, true, true, 20}};
    for (const FileSystem& fileSystem : fileSystems) {
        RenameWatch watch{{}, {}, fileSystem.refusedFlags, fileSystem.refusesLinks};
        const WatchingRenames watching(watch);
        for (int run = 0; run < fileSystem.processes; ++run) {
            SCOPED_TRACE(std::string(fileSystem.name) + ", process " + std::to_string(run));
            // A folder of its own each time: the sweep runs once per folder and process.
            const fs::path folder = base / (std::string(fileSystem.name) + " " + std::to_string(run));
            const fs::path target = folder / "Gig.playlist";
            writeText(target, playlistVersion(0));

            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(ready[0]);
                saveUntilKilled(target, ready[1]);
            }
            ChildProcess child(pid);
            ::close(ready[1]);
            char signal = 0;
            const bool started = ::read(ready[0], &signal, 1) == 1;
            ::close(ready[0]);
            ASSERT_TRUE(started) << "the saving process ended with " << child.wait(false);

            unsigned last = 1;
            for (int stop = 0; stop < stopsPerProcess; ++stop) {
                randomInstant();
                ::kill(child.pid(), SIGSTOP);
                const int status = child.wait(true);
                ASSERT_TRUE(WIFSTOPPED(status)) << "the saving process ended with " << status;
                // Where the file system cannot swap, the name may stand empty for a moment.
                const std::optional<unsigned> now = versionIn(target);
                const bool whole = now ? *now >= last : !fileSystem.alwaysThere && !fs::exists(target);
                ASSERT_TRUE(whole) << (fs::exists(target) ? readText(target) : "nothing") << " after " << last;
                last = now.value_or(last);
                ::kill(child.pid(), SIGCONT);
            }
            randomInstant();
            ::kill(child.pid(), SIGKILL);
            const int status = child.wait(false);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "the saving process ended with " << status;

            const std::optional<unsigned> killedAt = versionIn(target);
            if (fileSystem.alwaysThere) {
                ASSERT_TRUE(killedAt && *killedAt >= last) << (killedAt ? *killedAt : 0) << " after " << last;
            }
            StorageFiles::removeStaleTemporariesOnce(folder);
            const std::optional<unsigned> swept = versionIn(target);
            ASSERT_TRUE(swept && *swept >= last) << (swept ? *swept : 0) << " after " << last << ", beside "
                                                 << ::testing::PrintToString(entries(folder));
            if (killedAt) {
                EXPECT_EQ(swept, killedAt);
            }
            for (const std::string& name : entries(folder)) {
                if (name == "Gig.playlist")
                    continue;
                const bool temporary = name.size() == StorageFiles::temporaryPrefix.size() + 6 &&
                                       name.starts_with(StorageFiles::temporaryPrefix);
                // Killed between putting the new version in and removing the one taken aside: the sweep
                // cannot tell that from another program's version put there, and keeps both.
                const std::optional<unsigned> kept = versionIn(folder / name);
                const bool keptBeside = name == "Gig (2).playlist" && kept && *kept < *swept;
                EXPECT_TRUE(temporary || keptBeside || fs::file_size(folder / name) == 0)
                    << name << " holds " << readText(folder / name);
            }
            fs::remove_all(folder);
        }
    }
}

// What killed saves left in a folder, of this program or an earlier one, when
// the folder is first used: a version taken aside goes back where nothing
// stands (earlier versions did not name the file it came from, nor do names
// too long to carry it: a playlist names its own), and where something
// stands, whatever its age or kind, it stays beside it under the next free
// name unless what stands holds the same bytes. Stale temporaries and empty
// files go; nothing else does, and what a save under way holds is left to it.
TEST_F(StorageFilesTest, WhatAKilledSaveTookAsideIsPutBackOrKeptBesideWhatStands)
{
    const fs::path playlists = local / "playlists";
    const fs::path metronomes = local / "metronomes";
    const auto playlist = [](const std::string& name, const std::string& song) {
        return platform::PropertyListWriter::xmlData(Playlist(name, {PlaylistSong(song, std::nullopt)}).encode());
    };
    // Long enough that its aside file cannot carry its name.
    const std::string longName(236, 'L');
    // A playlist larger than any sweep reads of one file.
    std::vector<PlaylistSong> songs;
    for (int song = 0; song < 2000; ++song)
        songs.emplace_back("Song " + std::to_string(song) + std::string(1200, '.'), std::nullopt);
    const std::string large = platform::PropertyListWriter::xmlData(Playlist("Large", songs).encode());
    ASSERT_GT(large.size(), 2u * 1024 * 1024);

    const struct Leftover {
        fs::path path;
        std::string bytes;
        bool stale;
    } leftovers[] = {
        {playlists / ".SaveItem-aside-a1B2c3", playlist("Gig", "old"), true},
        {playlists / ".SaveItem-aside-d4E5f6", playlist("Set: Two", "old"), false},
        {playlists / ".SaveItem-aside-g7H8i9-Tour.playlist", "tour as read", false},
        {playlists / ".SaveItem-aside-j1K2l3-Band.playlist", "band as read", true},
        {playlists / ".SaveItem-aside-m4N5o6", "", false},
        {playlists / ".SaveItem-aside-p7Q8r9", "", true},
        {playlists / ".SaveItem-aside-s1T2u3", "not a playlist", false},
        {playlists / ".SaveItem-aside-v4W5x6", "no playlist either", true},
        {playlists / ".SaveItem-y7Z8a9", "the next version, never put in place", true},
        // Linux allows a backslash in a name.
        {playlists / ".SaveItem-aside-b1C2d3-AC\\DC.playlist", "acdc as read", true},
        // Newer than what stands there, with other songs.
        {playlists / ".SaveItem-aside-e4F5g6-Encore.playlist", "encore with other songs", false},
        {playlists / ".SaveItem-aside-h7I8j9-Same.playlist", "the same bytes", true},
        {playlists / ".SaveItem-aside-k1L2m3-Live.playlist", "live as read", true},
        {playlists / ".SaveItem-aside-n4O5p6", playlist(longName, "old"), true},
        {playlists / ".SaveItem-aside-q7R8s9", large, true},
        {metronomes / ".SaveItem-aside-t1U2v3-Groove.metronome", "groove as read", true},
        // A kill inside a put-back where links stand in for renames left two names for one file.
        {playlists / ".SaveItem-aside-w1X2y3-Linked.playlist", "linked", true},
        {playlists / ".SaveItem-aside-z4A5b6-.SaveItem-c7D8e9", "named as a temporary", true},
    };
    const std::map<fs::path, std::string> standing = {
        {playlists / "Set Two.playlist", playlist("Set: Two", "new")},
        {playlists / "Band.playlist", "band as saved"},
        {playlists / "Band (2).playlist", "another band"},
        {playlists / "Encore.playlist", "encore"},
        {playlists / "Same.playlist", "the same bytes"},
        {playlists / (longName + ".playlist"), "long as saved"},
        {metronomes / "Groove.metronome", "groove as saved"},
    };
    for (const auto& [path, bytes] : standing) {
        writeText(path, bytes);
        fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(2));
    }
    fs::create_directories(playlists / "Live.playlist");
    for (const Leftover& leftover : leftovers) {
        writeText(leftover.path, leftover.bytes);
        if (leftover.stale)
            fs::last_write_time(leftover.path, fs::last_write_time(leftover.path) - std::chrono::hours(1));
    }
    fs::create_hard_link(playlists / ".SaveItem-aside-w1X2y3-Linked.playlist", playlists / "Linked.playlist");

    for (const fs::path& folder : {playlists, metronomes})
        StorageFiles::removeStaleTemporariesOnce(folder);

    std::map<std::string, std::string> left;
    for (const fs::path& folder : {playlists, metronomes}) {
        for (const std::string& name : entries(folder)) {
            const fs::path path = folder / name;
            left[fs::relative(path, local).string()] = fs::is_directory(path) ? "a folder" : readText(path);
        }
    }
    const std::map<std::string, std::string> expected = {
        {"playlists/Gig.playlist", playlist("Gig", "old")},
        {"playlists/Set Two.playlist", playlist("Set: Two", "new")},
        {"playlists/Set Two (2).playlist", playlist("Set: Two", "old")},
        {"playlists/Tour.playlist", "tour as read"},
        {"playlists/Band.playlist", "band as saved"},
        {"playlists/Band (2).playlist", "another band"},
        {"playlists/Band (3).playlist", "band as read"},
        // Fresh: a save under way in another process may still need it.
        {"playlists/.SaveItem-aside-m4N5o6", ""},
        // No name to go back to, and maybe the only copy of something.
        {"playlists/.SaveItem-aside-s1T2u3", "not a playlist"},
        {"playlists/.SaveItem-aside-v4W5x6", "no playlist either"},
        {"playlists/AC\\DC.playlist", "acdc as read"},
        {"playlists/Encore.playlist", "encore"},
        {"playlists/Encore (2).playlist", "encore with other songs"},
        {"playlists/Same.playlist", "the same bytes"},
        {"playlists/Live.playlist", "a folder"},
        {"playlists/Live (2).playlist", "live as read"},
        {"playlists/" + longName + ".playlist", "long as saved"},
        {"playlists/" + longName + " (2).playlist", playlist(longName, "old")},
        // Too large to be read by a sweep: it waits, untouched.
        {"playlists/.SaveItem-aside-q7R8s9", large},
        {"playlists/Linked.playlist", "linked"},
        // Put back, it would be taken for a temporary.
        {"playlists/.SaveItem-aside-z4A5b6-.SaveItem-c7D8e9", "named as a temporary"},
        {"metronomes/Groove.metronome", "groove as saved"},
        {"metronomes/Groove (2).metronome", "groove as read"},
    };
    EXPECT_EQ(left.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
        const auto found = left.find(name);
        if (found == left.end())
            ADD_FAILURE() << name << " is gone";
        else
            EXPECT_TRUE(found->second == bytes) << name << " holds " << found->second.substr(0, 80);
    }
    for (const auto& [name, bytes] : left)
        EXPECT_TRUE(expected.contains(name)) << name << " is left";
}

// What a save under way holds aside is its own: whether something stands at
// its name or not, a sweep leaves it to that save.
TEST_F(StorageFilesTest, ASweepLeavesWhatASaveUnderWayHoldsAside)
{
    const fs::path folder = local / "playlists";
    writeText(folder / "Held.playlist", "held as saved");
    const struct {
        const char* aside;
        const char* target;
    } held[] = {
        {".SaveItem-aside-a1B2c3-Held.playlist", "Held.playlist"},
        {".SaveItem-aside-d4E5f6-Busy.playlist", "Busy.playlist"},
    };
    std::vector<std::unique_ptr<platform::FileDescriptor>> locks;
    for (const auto& file : held) {
        writeText(folder / file.aside, "as read");
        fs::last_write_time(folder / file.aside, fs::last_write_time(folder / file.aside) - std::chrono::hours(1));
        locks.push_back(
            std::make_unique<platform::FileDescriptor>(::open((folder / file.aside).c_str(), O_RDONLY | O_CLOEXEC)));
        ASSERT_GE(locks.back()->get(), 0);
        ASSERT_EQ(::flock(locks.back()->get(), LOCK_SH), 0);
    }

    StorageFiles::removeStaleTemporariesOnce(folder);

    EXPECT_EQ(entries(folder), (std::vector<std::string>{".SaveItem-aside-a1B2c3-Held.playlist",
                                                         ".SaveItem-aside-d4E5f6-Busy.playlist", "Held.playlist"}));
    EXPECT_EQ(readText(folder / "Held.playlist"), "held as saved");
}

// However many aside files lie in a folder, one sweep reads only so much of
// them: the rest wait, untouched, for a later one, and none is lost.
TEST_F(StorageFilesTest, ASweepReadsABoundedAmountAndLosesNothingItLeaves)
{
    const fs::path folder = local / "playlists";
    constexpr int count = 8;
    std::map<std::string, std::string> versions;
    for (int number = 0; number < count; ++number) {
        std::vector<PlaylistSong> songs;
        const std::string name = "Set " + std::to_string(number);
        while (songs.size() < 600)
            songs.emplace_back(name + " song " + std::to_string(songs.size()) + std::string(1200, '.'), std::nullopt);
        const std::string bytes = platform::PropertyListWriter::xmlData(Playlist(name, songs).encode());
        ASSERT_GT(bytes.size(), 512u * 1024);
        ASSERT_LT(bytes.size(), 1024u * 1024);
        versions[name + ".playlist"] = bytes;
        const fs::path aside = folder / (".SaveItem-aside-" + std::string("abcdefgh").substr(number, 1) + "1B2c3");
        writeText(aside, bytes);
    }

    StorageFiles::removeStaleTemporariesOnce(folder);

    int restored = 0;
    std::multiset<std::string> found;
    for (const std::string& name : entries(folder)) {
        found.insert(readText(folder / name));
        restored += versions.contains(name) ? 1 : 0;
        if (versions.contains(name)) {
            EXPECT_EQ(readText(folder / name), versions[name]);
        }
    }
    EXPECT_GT(restored, 0);
    EXPECT_LT(restored, count);
    std::multiset<std::string> all;
    for (const auto& [name, bytes] : versions)
        all.insert(bytes);
    EXPECT_TRUE(found == all) << "a version was lost";
}

TEST(StorageFilesNames, PlainPathComponents)
{
    for (const std::string name : {"Jazz", "Take 2.5", "...wav", "..hidden", "Groove (2)", "Ünïcode"})
        EXPECT_TRUE(StorageFiles::isPlainPathComponent(name)) << name;
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", "/", "a\\b", std::string("a\0b", 3)})
        EXPECT_FALSE(StorageFiles::isPlainPathComponent(name)) << name;
}

TEST(StorageFilesNames, FileURLText)
{
    EXPECT_EQ(StorageFiles::fileURLString("/store/metronomes/My Groove (2).metronome"),
              "file:///store/metronomes/My%20Groove%20(2).metronome");
    EXPECT_EQ(StorageFiles::fileURLString("/a/50%#?.wav"), "file:///a/50%25%23%3F.wav");
    EXPECT_EQ(StorageFiles::fileURLString("/a/é"), "file:///a/%C3%A9");
}

// Run by the test below in a process of its own, which it ends with exit():
// a folder first used while the process exits, as by a worker still busy
// then, after the statics built by the first use have been destroyed.
TEST(StorageFilesExit, DISABLED_FirstUseWhileExiting)
{
    ASSERT_NE(std::getenv("TACTIVO_TEST_EXIT_FOLDER"), nullptr);
    // Registered before the first use builds the cleaner's statics, so it runs after their destructors.
    std::atexit([] {
        const fs::path late = fs::path(std::getenv("TACTIVO_TEST_EXIT_FOLDER")) / "late";
        StorageFiles::removeStaleTemporariesOnce(late);
        ::_exit(fs::exists(late / ".SaveItem-a1b2c3") ? 2 : 0);
    });
    StorageFiles::removeStaleTemporariesOnce(fs::path(std::getenv("TACTIVO_TEST_EXIT_FOLDER")) / "early");
    std::exit(3);
}

TEST(StorageFilesExit, AFolderFirstUsedWhileTheProcessExitsIsStillCleaned)
{
    testing::TemporaryFolder folder;
    fs::create_directories(folder / "early");
    fs::create_directories(folder / "late");
    const fs::path stale = folder / "late" / ".SaveItem-a1b2c3";
    std::ofstream(stale) << "half a save";
    fs::last_write_time(stale, fs::last_write_time(stale) - std::chrono::hours(1));

    pid_t child = -1;
    {
        testing::EnvironmentVariable exitFolder("TACTIVO_TEST_EXIT_FOLDER", folder.path().string());
        child = testing::spawnDisabledTest("StorageFilesExit.DISABLED_FirstUseWhileExiting");
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(stale));
}

} // namespace
} // namespace tactivo

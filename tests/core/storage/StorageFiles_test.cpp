#include "core/storage/StorageFiles.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/storage/TemporaryStore.h"
#include "tests/support/DisabledTestProcess.h"
#include "tests/support/EnvironmentVariable.h"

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
// it decides the outcome; nothing but the playlist is ever left in its folder.
TEST_F(StorageFilesTest, AReplacementGoesOnlyOverTheVersionCheckedNeverOverOneThatCameMeanwhile)
{
    using Replace = StorageFiles::ReplaceResult;
    const fs::path target = local / "Gig.playlist";
    const auto elsewhere = [&](const std::string& bytes) {
        std::string error;
        ASSERT_EQ(StorageFiles::writeAtomically(target, bytes, true, error), Result::written);
    };
    const struct Case {
        const char* name;
        std::function<void()> before;  // what stands there when the save starts
        std::function<void()> checked; // what happens right after the check
        Replace result;
        std::optional<std::string> left; // the file afterwards; absent: none
    } cases[] = {
        {"unchanged", [&] { elsewhere("read"); }, [] {}, Replace::written, "mine"},
        {"another version before the check", [&] { elsewhere("theirs"); }, [] {}, Replace::changed, "theirs"},
        {"another version just after the check", [&] { elsewhere("read"); }, [&] { elsewhere("theirs"); },
         Replace::changed, "theirs"},
        {"the file written in place just after the check", [&] { elsewhere("read"); },
         [&] { std::ofstream(target, std::ios::app) << " and more"; }, Replace::changed, "read and more"},
        {"deleted just after the check", [&] { elsewhere("read"); }, [&] { fs::remove(target); }, Replace::missing,
         std::nullopt},
        {"never there", [] {}, [] {}, Replace::missing, std::nullopt},
        // As a plain write does, the link gives way to the file.
        {"a link to the version read",
         [&] {
             writeText(root / "elsewhere" / "Gig.playlist", "read");
             fs::create_symlink(root / "elsewhere" / "Gig.playlist", target);
         },
         [] {}, Replace::written, "mine"},
        {"a folder there", [&] { fs::create_directories(target); }, [] {}, Replace::changed, std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(target);
        test.before();
        std::string error;
        const Replace result = StorageFiles::replaceIfUnchanged(
            target, "mine", 1024,
            [&](std::string_view current) {
                test.checked();
                return current == "read";
            },
            error);
        EXPECT_EQ(result, test.result);
        EXPECT_FALSE(fs::is_symlink(target));
        if (test.left) {
            EXPECT_EQ(readText(target), *test.left);
        } else {
            EXPECT_FALSE(fs::is_regular_file(target));
        }
        EXPECT_EQ(entries(local),
                  fs::exists(target) ? std::vector<std::string>{"Gig.playlist"} : std::vector<std::string>{});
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

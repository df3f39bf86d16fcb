#include "app/effects/WidgetCenterRuntimeFiles.h"

#include "platform/foundation/ConsoleCapture.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tactivo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kind = "com.quorbel.tactivo.glintpad";

class WidgetReloadFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.valid());
        ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
        fs::create_directories(folder / "run");
    }

    // Everything under the temporary folder, as relative paths.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> result;
        for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
            result.push_back(fs::relative(entry.path(), folder.path()).string());
        std::sort(result.begin(), result.end());
        return result;
    }

    testing::TemporaryFolder folder{"tactivo-widget"};
    platform::ConsoleCapture console;
    WidgetCenterRuntimeFiles center;
};

TEST_F(WidgetReloadFiles, AReloadIsSeenByAWatcherOfTheRuntimeFolder)
{
    const fs::path watched = folder / "run" / "tactivo";
    center.reloadTimelines(kind); // the first request makes the folder
    ASSERT_TRUE(fs::is_regular_file(watched / (std::string(kind) + ".reload")));
    EXPECT_EQ(fs::status(watched).permissions() & fs::perms::all, fs::perms::owner_all);

    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(::inotify_add_watch(watcher, watched.c_str(), IN_CLOSE_WRITE | IN_ATTRIB), 0);

    center.reloadTimelines(kind);

    alignas(inotify_event) char buffer[4096];
    const ssize_t length = ::read(watcher, buffer, sizeof buffer);
    ::close(watcher);
    ASSERT_GT(length, 0);
    bool seen = false;
    for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        if (event->len > 0 && std::string(event->name) == std::string(kind) + ".reload")
            seen = true;
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    EXPECT_TRUE(seen);
}

TEST_F(WidgetReloadFiles, WithoutARuntimeFolderTheCacheFolderHoldsTheFile)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    center.reloadTimelines(kind);
    EXPECT_TRUE(fs::is_regular_file(folder / "cache" / "tactivo" / "runtime" / (std::string(kind) + ".reload")));
}

TEST_F(WidgetReloadFiles, KindsThatAreNotOnePlainNameTouchNothing)
{
    for (const char* hostile : {"", ".", "..", "../escape", "a/b", ".hidden", "back\\slash"})
        center.reloadTimelines(hostile);
    EXPECT_EQ(entries(), (std::vector<std::string>{"run"}));
}

TEST_F(WidgetReloadFiles, ALinkOrAPipeAtThePathIsNeitherFollowedNorWaitedOn)
{
    const fs::path reload = *WidgetCenterRuntimeFiles::reloadFile(kind, true);
    const fs::path victim = folder / "victim.txt";
    std::ofstream(victim) << "keep";
    fs::last_write_time(victim, fs::file_time_type::clock::now() - std::chrono::hours(24));
    const auto before = fs::last_write_time(victim);
    fs::create_symlink(victim, reload);

    center.reloadTimelines(kind);
    EXPECT_EQ(fs::last_write_time(victim), before);

    fs::remove(reload);
    ASSERT_EQ(::mkfifo(reload.c_str(), 0600), 0);
    center.reloadTimelines(kind); // returns: nobody reads the pipe
    EXPECT_TRUE(fs::is_fifo(reload));
}

} // namespace
} // namespace tactivo

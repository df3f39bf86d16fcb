/*
 * Checks how WidgetCenterRuntimeFiles asks widgets to reload. Each request leaves a file named
 * after the widget kind plus .reload in a private widgets folder, put there by a rename so that a
 * watcher sees a whole file arrive. The folder sits under the runtime directory when one is set,
 * and otherwise under the group container. Kinds that are not one plain name create nothing, and a
 * link or pipe already at the path is replaced rather than followed or opened. The fixture points
 * the runtime and data folders into a temporary folder, and one test watches the widgets folder
 * with inotify.
 */
#include "app/effects/WidgetCenterRuntimeFiles.h"

#include "platform/foundation/ConsoleCapture.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <cstdint>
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
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        ::unsetenv("TACTIVO_GROUP_CONTAINER");
        // Only run is made here; the tactivo folder below it is left for the first reload to
        // create.
        fs::create_directories(folder / "run");
    }

    // Everything under the temporary folder, as relative paths.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> result;
        // Sorted so the comparison does not depend on directory order.
        for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
            result.push_back(fs::relative(entry.path(), folder.path()).string());
        std::sort(result.begin(), result.end());
        return result;
    }

    testing::TemporaryFolder folder{"tactivo-widget"};
    platform::ConsoleCapture console;
    WidgetCenterRuntimeFiles center;
};

// The events a watcher of the folder gets for `name`, as inotify masks.
std::vector<std::uint32_t> eventsFor(int watcher, const std::string& name)
{
    std::vector<std::uint32_t> masks;
    // Aligned for inotify_event, since events are read in place from the buffer.
    alignas(inotify_event) char buffer[4096];
    ssize_t length;
    // The watcher is non-blocking, so the loop ends when read finds no more queued events instead
    // of waiting for new ones.
    while ((length = ::read(watcher, buffer, sizeof buffer)) > 0) {
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Events about the watched folder itself carry no name, so len is checked before the
            // name is read.
            if (event->len > 0 && std::string(event->name) == name)
                masks.push_back(event->mask);
            // Each record is the fixed header followed by len bytes of padded name.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return masks;
}

TEST_F(WidgetReloadFiles, EachReloadRenamesAWholeFileIntoThePrivateWidgetsFolder)
{
    const fs::path watched = folder / "run" / "tactivo" / "widgets";
    const std::string name = std::string(kind) + ".reload";
    center.reloadTimelines(kind); // the first request makes the folder
    ASSERT_TRUE(fs::is_regular_file(watched / name));
    // Both folders the first request made give the owner read, write and search, and give group
    // and others nothing.
    EXPECT_EQ(fs::status(watched).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder / "run" / "tactivo").permissions() & fs::perms::all, fs::perms::owner_all);

    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    // Watching starts after the first request, so only the next two are seen.
    ASSERT_GE(::inotify_add_watch(watcher, watched.c_str(), IN_ALL_EVENTS), 0);

    center.reloadTimelines(kind);
    center.reloadTimelines(kind);

    const auto masks = eventsFor(watcher, name);
    ::close(watcher);
    // Two arrivals by rename, and the reload file itself is never opened for writing.
    EXPECT_EQ(std::count_if(masks.begin(), masks.end(), [](std::uint32_t mask) { return mask & IN_MOVED_TO; }), 2);
    EXPECT_EQ(std::count_if(masks.begin(), masks.end(),
                            [](std::uint32_t mask) { return mask & (IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB); }),
              0);
    // Only the reload file remains, so nothing written before a rename is left behind.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(watched))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{name});
}

TEST_F(WidgetReloadFiles, WithoutARuntimeFolderTheGroupContainerHoldsTheFile)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    center.reloadTimelines(kind);
    EXPECT_TRUE(fs::is_regular_file(folder / "data" / "tactivo" / "group.com.quorbel.tactivo" / "widgets" /
                                    (std::string(kind) + ".reload")));

    ::setenv("TACTIVO_GROUP_CONTAINER", (folder / "group").c_str(), 1);
    center.reloadTimelines(kind);
    EXPECT_TRUE(fs::is_regular_file(folder / "group" / "widgets" / (std::string(kind) + ".reload")));
}

TEST_F(WidgetReloadFiles, KindsThatAreNotOnePlainNameTouchNothing)
{
    // Empty and dot names, paths with separators, a leading dot and a backslash are all refused.
    for (const char* hostile : {"", ".", "..", "../escape", "a/b", ".hidden", "back\\slash"})
        center.reloadTimelines(hostile);
    // Only SetUp's run folder exists, so not even a widgets folder was made.
    EXPECT_EQ(entries(), (std::vector<std::string>{"run"}));
}

TEST_F(WidgetReloadFiles, ALinkOrAPipeAtThePathIsReplacedNeitherFollowedNorWaitedOn)
{
    const fs::path reload = *WidgetCenterRuntimeFiles::reloadFile(kind, true);
    const fs::path victim = folder / "victim.txt";
    std::ofstream(victim) << "keep";
    // The victim's time is set a day back, so any write through the link would show as a change.
    fs::last_write_time(victim, fs::file_time_type::clock::now() - std::chrono::hours(24));
    const auto before = fs::last_write_time(victim);
    fs::create_symlink(victim, reload);

    center.reloadTimelines(kind);
    EXPECT_EQ(fs::last_write_time(victim), before);
    // symlink_status does not follow links, so this shows the link itself was replaced by a
    // regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(reload)));

    fs::remove(reload);
    // A pipe takes the link's place at the same path.
    ASSERT_EQ(::mkfifo(reload.c_str(), 0600), 0);
    center.reloadTimelines(kind); // returns: nobody reads the pipe
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(reload)));
}

} // namespace
} // namespace tactivo

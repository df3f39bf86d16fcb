/*
 * Tests how Folders resolves its locations from the environment. Each test clears every variable
 * involved and points HOME at a fresh temporary root. The tests check XDG defaults and overrides,
 * the private 0700 mode of created folders, validation of settings file names, and that cloud
 * documents exist only when their container does. They also follow the temporary directory's life:
 * it is made private, remade when removed, replaced when something foreign stands at its path, and
 * removed when its process exits. fork keeps each child's folders apart from the parent's.
 */
#include "platform/foundation/Folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tactivo::platform::Folders;

namespace {

// Every variable the folders read, pointed at a fresh folder per test and put
// back afterwards.
class FoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each value is saved as an optional, so a variable that was unset is unset again on
        // teardown rather than set to an empty string.
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR",
                                 "TACTIVO_GROUP_CONTAINER", "TACTIVO_CLOUD_CONTAINER", "TACTIVO_RESOURCES"}) {
            const char* value = std::getenv(name);
            saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(name);
        }
        std::string pattern = (fs::temp_directory_path() / "tactivo-folders-XXXXXX").string();
        // mkdtemp rewrites the X's of the pattern in place and creates the folder.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // HOME points at a "home" folder that does not exist yet; the default paths are derived
        // from it.
        setenv("HOME", (root / "home").c_str(), 1);
    }

    void TearDown() override
    {
        for (const auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        fs::remove_all(root);
    }

    // Only the permission bits are kept; if stat fails, the zeroed status gives 0.
    static unsigned mode(const fs::path& path)
    {
        struct stat status { };
        stat(path.c_str(), &status);
        return status.st_mode & 0777;
    }

    std::map<std::string, std::optional<std::string>> saved;
    fs::path root;
};

TEST_F(FoldersTest, GroupContainerDefaultsUnderXdgDataHomeAndIsPrivate)
{
    // With XDG_DATA_HOME unset, the default comes from $HOME/.local/share.
    EXPECT_EQ(Folders::groupContainer(), root / "home/.local/share/tactivo/group.com.quorbel.tactivo");

    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    const fs::path container = Folders::groupContainer();
    EXPECT_EQ(container, root / "data/tactivo/group.com.quorbel.tactivo");
    EXPECT_TRUE(fs::is_directory(container));
    // Both the container and its parent tactivo folder are created with mode 0700.
    EXPECT_EQ(mode(container), 0700u);
    EXPECT_EQ(mode(root / "data/tactivo"), 0700u);

    // TACTIVO_GROUP_CONTAINER takes precedence over XDG_DATA_HOME, and the folder is created.
    setenv("TACTIVO_GROUP_CONTAINER", (root / "group").c_str(), 1);
    EXPECT_EQ(Folders::groupContainer(), root / "group");
    EXPECT_TRUE(fs::is_directory(root / "group"));
}

TEST_F(FoldersTest, RelativeXdgValuesAreIgnored)
{
    // A relative XDG_CONFIG_HOME is ignored, so the path falls back to $HOME/.config.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(Folders::settingsFile("group.com.quorbel.tactivo"),
              root / "home/.config/tactivo/group.com.quorbel.tactivo.plist");
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    EXPECT_EQ(Folders::settingsFile("com.quorbel.tactivo"), root / "config/tactivo/com.quorbel.tactivo.plist");
}

TEST_F(FoldersTest, SettingsFileNamesMustStayInsideTheFolder)
{
    // The empty name, dot names and any name with a separator must throw invalid_argument.
    for (const char* name : {"", ".", "..", "../escape", "a/b"})
        EXPECT_THROW(Folders::settingsFile(name), std::invalid_argument) << name;
}

TEST_F(FoldersTest, CloudDocumentsOnlyWhenTheContainerExists)
{
    // With the variable unset there is no cloud folder.
    EXPECT_FALSE(Folders::cloudDocuments().has_value());
    setenv("TACTIVO_CLOUD_CONTAINER", (root / "cloud").c_str(), 1);
    // The variable is set but its folder does not exist yet, so there is still none.
    EXPECT_FALSE(Folders::cloudDocuments().has_value());
    fs::create_directories(root / "cloud");
    // Once the container exists, the result is its Documents subfolder.
    EXPECT_EQ(Folders::cloudDocuments(), std::optional<fs::path>(root / "cloud/Documents"));
    // An empty value counts as unset.
    setenv("TACTIVO_CLOUD_CONTAINER", "", 1);
    EXPECT_FALSE(Folders::cloudDocuments().has_value());
}

TEST_F(FoldersTest, CachesUnderXdgCacheHome)
{
    EXPECT_EQ(Folders::caches(), root / "home/.cache/tactivo");
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    EXPECT_EQ(Folders::caches(), root / "cache/tactivo");
    EXPECT_TRUE(fs::is_directory(root / "cache/tactivo"));
}

TEST_F(FoldersTest, TemporaryDirectoryIsPrivateAndStable)
{
    fs::create_directories(root / "tmp");
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    const fs::path first = Folders::temporaryDirectory();
    EXPECT_EQ(first.parent_path(), root / "tmp");
    // The folder is created directly in TMPDIR, with a name starting "tactivo-".
    EXPECT_EQ(first.filename().string().rfind("tactivo-", 0), 0u);
    EXPECT_EQ(mode(first), 0700u);
    // Later calls return the same folder.
    EXPECT_EQ(Folders::temporaryDirectory(), first);

    // Made again when something removed it.
    fs::remove_all(first);
    const fs::path second = Folders::temporaryDirectory();
    EXPECT_TRUE(fs::is_directory(second));
    EXPECT_EQ(second.parent_path(), root / "tmp");
}

// A cleaner removed our folder and someone else made one of the same name:
// it is never used nor removed; a new private folder is made instead.
TEST_F(FoldersTest, TemporaryDirectoryThatIsNoLongerOursIsLeftAloneAndANewOneMade)
{
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "elsewhere");
    std::ofstream(root / "elsewhere" / "theirs.txt") << "theirs";
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    const struct {
        const char* name;
        std::function<bool(const fs::path&)> replace; // false: not possible here
    } cases[] = {
        {"a link to another folder",
         [&](const fs::path& folder) {
             // A link to another folder stands where ours was.
             fs::create_directory_symlink(root / "elsewhere", folder);
             return true;
         }},
        {"a folder anyone may write",
         [&](const fs::path& folder) {
             fs::create_directory(folder);
             ::chmod(folder.c_str(), 0777);
             // A world-writable folder of the same name holds someone else's file.
             std::ofstream(folder / "theirs.txt") << "theirs";
             return true;
         }},
        {"a folder of another user",
         [&](const fs::path& folder) {
             fs::create_directory(folder);
             ::chmod(folder.c_str(), 0700);
             std::ofstream(folder / "theirs.txt") << "theirs";
             // Changing the owner to 65534 needs privilege; when it fails, the case cannot be set
             // up and the child exits 77 to skip it.
             return ::chown(folder.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // In a child, so the folders it made go when it exits.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The first call makes the child's folder, which is then removed and replaced by the
            // impostor.
            const fs::path first = Folders::temporaryDirectory();
            fs::remove_all(first);
            if (!test.replace(first))
                std::_Exit(77);
            const fs::path second = Folders::temporaryDirectory();
            // The new folder must be a different path under the same TMPDIR, private, and not a
            // link.
            const bool fresh = second != first && second.parent_path() == root / "tmp" && mode(second) == 0700 &&
                               !fs::is_symlink(second);
            // Writing a file means the folder removed at the child's exit is not empty.
            std::ofstream(second / "All Metronomes.metronomes") << "ours";
            // A further call must return the same new folder.
            std::exit(fresh && Folders::temporaryDirectory() == second ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // Exit code 77 marks a case that could not be set up here.
        if (WEXITSTATUS(status) == 77)
            continue;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // What stood there is untouched; the child's own folder went.
        EXPECT_EQ(std::distance(fs::directory_iterator(root / "elsewhere"), {}), 1);
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(root / "tmp"))
            left.push_back(entry.path());
        // Only the impostor may remain: the child's own folder went when it exited.
        ASSERT_EQ(left.size(), 1u);
        const fs::path impostor = left.front();
        if (!fs::is_symlink(impostor)) {
            // The impostor still holds just its one file; the child wrote nothing into it.
            EXPECT_EQ(std::distance(fs::directory_iterator(impostor), {}), 1);
            EXPECT_TRUE(fs::exists(impostor / "theirs.txt"));
        }
        // Removed so the next case starts with an empty TMPDIR.
        fs::remove_all(impostor);
    }
}

TEST_F(FoldersTest, TemporaryDirectoryGoesWhenTheProcessThatMadeItExits)
{
    fs::create_directories(root / "tmp");
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    // The parent makes its folder before the fork.
    const fs::path ours = Folders::temporaryDirectory();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const fs::path theirs = Folders::temporaryDirectory();
        std::ofstream(theirs / "take.caf") << "samples";
        // The child starts with the parent's state copied by fork, yet it must get a folder of its
        // own.
        std::exit(theirs != ours && fs::exists(theirs / "take.caf") ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child's folder went with it, with what it held; ours stays.
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(root / "tmp"))
        left.push_back(entry.path());
    // Exactly the parent's folder is left.
    EXPECT_EQ(left, std::vector<fs::path>{ours});
}

TEST_F(FoldersTest, ResourcesFromTheEnvironmentElseBesideTheBinary)
{
    setenv("TACTIVO_RESOURCES", (root / "res").c_str(), 1);
    EXPECT_EQ(Folders::resources(), root / "res");
    unsetenv("TACTIVO_RESOURCES");
    // The test binary lives in the build folder, next to its resources.
    const fs::path binaryFolder = fs::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(Folders::resources(), binaryFolder / "resources");
    // The build-time resources path must agree with the folder beside the binary.
    EXPECT_EQ(fs::path(TACTIVO_BUILD_RESOURCES_DIR), binaryFolder / "resources");
}

} // namespace

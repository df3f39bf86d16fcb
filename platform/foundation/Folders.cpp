/*
 * Resolves the per-user folders from environment variables, falling back to XDG defaults under the
 * home folder, and creates the ones it hands out with mode 0700. The environment helper treats an
 * unset and an empty variable alike, and every XDG base goes through xdgFolder, which rejects
 * relative values. Temporary folders are tracked in a leaked process-wide registry guarded by its
 * mutex. temporaryDirectory records each folder it makes against its base, and an exit handler
 * registered on the first success removes those that still pass the ownership check, but only in
 * the process that made them.
 */
#include "platform/foundation/Folders.h"

#include "platform/foundation/SystemLog.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tactivo::platform {

namespace fs = std::filesystem;

namespace {

// Absent both when the variable is unset and when it is set to the empty string, so callers never
// get an empty path from it.
std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

// Uses $HOME first, otherwise the password database entry for the real user id, and the root
// folder as the last resort.
fs::path homeFolder()
{
    if (auto home = environment("HOME"))
        return fs::path(*home);
    // 16384 bytes of scratch space for the strings getpwuid_r fills in; if that is too small the
    // call fails and the code falls through to "/".
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return fs::path(result->pw_dir);
    return fs::path("/");
}

// An XDG base folder; relative values are invalid and fall back to the default.
fs::path xdgFolder(const char* variable, const char* defaultUnderHome)
{
    // For example XDG_DATA_HOME=data is relative, so it is ignored and dataHome gives
    // $HOME/.local/share.
    if (auto value = environment(variable)) {
        fs::path folder(*value);
        if (folder.is_absolute())
            return folder;
    }
    return homeFolder() / defaultUnderHome;
}

} // namespace

// Recurses up to the first existing folder, then makes each missing level on the way back, so the
// deepest folder is made last.
void Folders::createFolder(const fs::path& folder)
{
    std::error_code error;
    // is_directory follows links, so a link to a folder also counts as existing and nothing is
    // made.
    if (fs::is_directory(folder, error))
        return;
    const fs::path parent = folder.parent_path();
    // The parent != folder test stops the recursion at a root, whose parent is itself.
    if (!parent.empty() && parent != folder)
        createFolder(parent);
    // EEXIST is not logged: another thread or process may have made the folder between the check
    // and mkdir. A failure does not stop the caller, which still returns the path.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        SystemLog::log("folders", "cannot create " + folder.string() + ": " + std::generic_category().message(errno));
}

fs::path Folders::dataHome()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

fs::path Folders::configHome()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

fs::path Folders::cacheHome()
{
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}

// A relative override is made absolute against the current folder, so the result keeps its meaning
// if the process later changes folder.
fs::path Folders::groupContainer()
{
    fs::path folder;
    if (auto value = environment("TACTIVO_GROUP_CONTAINER"))
        folder = fs::absolute(fs::path(*value));
    else
        folder = dataHome() / "tactivo" / "group.com.quorbel.tactivo";
    createFolder(folder);
    return folder;
}

std::optional<fs::path> Folders::cloudDocuments()
{
    auto value = environment("TACTIVO_CLOUD_CONTAINER");
    if (!value)
        return std::nullopt;
    const fs::path container = fs::absolute(fs::path(*value));
    std::error_code error;
    // Unlike groupContainer, nothing is created: a missing container means no cloud store, and the
    // Documents folder inside it is not checked.
    if (!fs::is_directory(container, error))
        return std::nullopt;
    return container / "Documents";
}

fs::path Folders::caches()
{
    fs::path folder = cacheHome() / "tactivo";
    createFolder(folder);
    return folder;
}

namespace {

// The folders temporaryDirectory made, removed at exit by the process that
// made them (a forked child inherits the list but not the folders).
struct TemporaryFolders {
    std::mutex mutex;
    std::map<fs::path, fs::path> made; // base folder -> our folder in it
    std::vector<fs::path> toRemove;
    // The pid that owns the lists, compared with getpid() to spot a forked child, which must
    // neither reuse nor remove the parent's folders.
    pid_t owner = ::getpid();
};

TemporaryFolders& temporaryFolders()
{
    // Leaked: the exit handler below runs after static destructors may have.
    static TemporaryFolders* folders = new TemporaryFolders;
    return *folders;
}

// Whether the folder at `path` is still the private one we made: a folder
// itself (no link), of this user, 0700. A cleaner may have removed ours and
// another user made something of the same name.
bool isOurPrivateFolder(const fs::path& path)
{
    // O_NOFOLLOW makes open fail on a symbolic link and O_DIRECTORY on anything but a folder;
    // fstat on the descriptor then checks the very object opened, not a path that could be
    // swapped.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status { };
    // Masking with 07777 keeps the setuid, setgid and sticky bits as well, so any extra bit also
    // makes the folder not ours.
    const bool ours = ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
                      (status.st_mode & 07777) == 0700;
    ::close(descriptor);
    return ours;
}

void removeTemporaryFoldersAtExit()
{
    TemporaryFolders& folders = temporaryFolders();
    std::lock_guard lock(folders.mutex);
    // A forked child that exits runs this handler too; it leaves the parent's folders alone.
    if (folders.owner != ::getpid())
        return;
    for (const fs::path& folder : folders.toRemove) {
        if (!isOurPrivateFolder(folder))
            continue;
        // Removal errors are ignored; at exit there is nothing left to report them to.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    folders.toRemove.clear();
}

} // namespace

std::optional<fs::path> Folders::temporaryDirectory(std::error_code& error)
{
    // Only an absolute TMPDIR is used; a relative one leaves /tmp as the base.
    fs::path base("/tmp");
    if (auto value = environment("TMPDIR")) {
        if (fs::path(*value).is_absolute())
            base = *value;
    }

    TemporaryFolders& folders = temporaryFolders();
    std::lock_guard lock(folders.mutex);
    // First call in a forked child: the inherited entries are dropped so that this process makes
    // and owns its own folder.
    if (folders.owner != ::getpid()) {
        folders.made.clear();
        folders.toRemove.clear();
        folders.owner = ::getpid();
    }
    // Folders are cached per base, so changing TMPDIR between calls gives a different folder, each
    // made once.
    auto found = folders.made.find(base);
    if (found != folders.made.end()) {
        if (isOurPrivateFolder(found->second))
            return found->second;
        // Not ours any more: never written to, nor removed at exit.
        std::erase(folders.toRemove, found->second);
        folders.made.erase(found);
    }

    int failure = 0;
    // Tries the chosen base, then /tmp; with no TMPDIR both are /tmp and mkdtemp is tried there
    // twice. The result is recorded under the requested base even when the /tmp fallback made it.
    for (const fs::path& candidate : {base, fs::path("/tmp")}) {
        std::string pattern = (candidate / "tactivo-XXXXXX").string();
        // mkdtemp replaces the six X's of pattern in place, so pattern then holds the new folder's
        // path.
        if (::mkdtemp(pattern.data()) != nullptr) {
            // Exactly 0700 whatever the umask, as the check above wants it.
            ::chmod(pattern.c_str(), 0700);
            // A function-local static registers the exit handler once, on the first folder made,
            // while the registry mutex is held.
            static const bool registered = std::atexit(removeTemporaryFoldersAtExit) == 0;
            (void)registered;
            folders.made[base] = fs::path(pattern);
            folders.toRemove.push_back(fs::path(pattern));
            error.clear();
            return folders.made[base];
        }
        // Keeps the errno of the first failure, the one from the requested base.
        if (failure == 0)
            failure = errno;
    }
    error = std::error_code(failure, std::generic_category());
    return std::nullopt;
}

fs::path Folders::temporaryDirectory()
{
    std::error_code error;
    if (std::optional<fs::path> folder = temporaryDirectory(error))
        return *folder;
    throw fs::filesystem_error("cannot create a temporary folder", error);
}

fs::path Folders::resources()
{
    if (auto value = environment("TACTIVO_RESOURCES"))
        return fs::path(*value);

    std::error_code error;
    // If /proc/self/exe cannot be read, resources is looked for in the current folder; if that
    // fails too, current_path gives an empty path and the result is the relative path "resources".
    const fs::path binary = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return fs::current_path(error) / "resources";
    const fs::path binaryFolder = binary.parent_path();
    const fs::path candidates[] = {
        binaryFolder.parent_path() / "share" / "tactivo",
        binaryFolder / "resources",
        binaryFolder.parent_path() / "resources",
    };
    // The first existing candidate wins, in the order listed; when none exists, the path next to
    // the binary is returned anyway.
    for (const fs::path& candidate : candidates)
        if (fs::is_directory(candidate, error))
            return candidate;
    return binaryFolder / "resources";
}

fs::path Folders::settingsFile(const std::string& storeName)
{
    // The NUL test is there because a std::string can hold '\0', which would cut the path short at
    // the system call.
    if (storeName.empty() || storeName == "." || storeName == ".." || storeName.find('/') != std::string::npos ||
        storeName.find('\0') != std::string::npos)
        throw std::invalid_argument("settings store name must be a plain file name: " + storeName);
    // For example storeName "prefs" gives $XDG_CONFIG_HOME/tactivo/prefs.plist.
    return configHome() / "tactivo" / (storeName + ".plist");
}

} // namespace tactivo::platform

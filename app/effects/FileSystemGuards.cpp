/*
 * Gates the library's destructive and outward-facing file work. removablePath resolves a path
 * through its real parent folder and allows it only at least two levels inside a canonical store
 * root, and removeInsideStore removes only what that returns. writeForSharing and
 * privateCopyOfOpenedFile write into the temporary folder. The second first checks, through an
 * open descriptor, that the source is a regular file within the size limit. Failures come back as
 * an empty result or false, with a reason in `error`.
 */
#include "app/effects/FileSystemGuards.h"

#include "core/storage/StorageFiles.h"
#include "core/storage/StoreRoots.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tactivo {

namespace fs = std::filesystem;

namespace {

// Absent when the folder does not exist or cannot be resolved, so callers refuse rather than
// compare unresolved paths.
std::optional<fs::path> canonicalFolder(const fs::path& folder)
{
    std::error_code error;
    fs::path resolved = fs::canonical(folder, error);
    if (error)
        return std::nullopt;
    return resolved;
}

// Number of components of `path` below `root`; 0 when it is not below it.
std::size_t depthBelow(const fs::path& path, const fs::path& root)
{
    const fs::path relative = path.lexically_relative(root);
    if (relative.empty())
        return 0;
    std::size_t depth = 0;
    for (const fs::path& part : relative) {
        if (part == ".." || part == ".")
            return 0;
        ++depth;
    }
    return depth;
}

} // namespace

bool FileSystemGuards::isPlainFolderName(std::string_view name)
{
    // Sizes are counted in bytes, not characters. A leading dot also rules out "." and "..".
    if (name.empty() || name.size() > 255 || name.front() == '.')
        return false;
    // The three-byte view includes the NUL; a plain literal would end at it.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<fs::path> FileSystemGuards::removablePath(const fs::path& url)
{
    if (!url.is_absolute())
        return std::nullopt;
    // Normalising first removes "." and "..", so the last component is the real name. A path
    // ending in a separator has an empty filename and is refused.
    const fs::path normal = url.lexically_normal();
    const fs::path name = normal.filename();
    if (name.empty() || !StorageFiles::isPlainPathComponent(name.string()))
        return std::nullopt;
    // Only the parent is resolved through links, so a link as the last component is removed
    // itself, not its target.
    std::optional<fs::path> parent = canonicalFolder(normal.parent_path());
    if (!parent)
        return std::nullopt;
    const fs::path resolved = *parent / name;

    // Each root is canonicalised too, so a root reached through a link still matches. A depth of
    // at least 2 excludes the root itself and its top folders.
    std::vector<fs::path> roots{StoreRoots::localRoot()};
    if (std::optional<fs::path> cloud = StoreRoots::cloudRoot())
        roots.push_back(*cloud);
    for (const fs::path& root : roots) {
        std::optional<fs::path> canonicalRoot = canonicalFolder(root);
        if (canonicalRoot && depthBelow(resolved, *canonicalRoot) >= 2)
            return resolved;
    }
    return std::nullopt;
}

bool FileSystemGuards::removeInsideStore(const fs::path& url, std::string& error)
{
    std::optional<fs::path> target = removablePath(url);
    if (!target) {
        error = "Not inside a store folder: " + url.string();
        return false;
    }
    // lstat does not follow a final link, so a link counts as a non-folder and is unlinked, never
    // its target.
    struct stat status { };
    if (::lstat(target->c_str(), &status) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        if (::unlink(target->c_str()) != 0) {
            error = std::strerror(errno);
            return false;
        }
        return true;
    }
    // remove_all removes links inside the folder and does not follow them.
    std::error_code failure;
    fs::remove_all(*target, failure);
    if (failure) {
        error = failure.message();
        return false;
    }
    return true;
}

std::optional<fs::path> FileSystemGuards::writeForSharing(const std::string& visibleName, std::string_view bytes,
                                                          std::string& error)
{
    // Besides being one plain component, the name must not start with a dot.
    if (!StorageFiles::isPlainPathComponent(visibleName) || visibleName.front() == '.') {
        error = "Not a file name: " + visibleName;
        return std::nullopt;
    }
    std::error_code failure;
    std::optional<fs::path> folder = platform::Folders::temporaryDirectory(failure);
    if (!folder) {
        error = "No temporary folder: " + failure.message();
        return std::nullopt;
    }
    const fs::path target = *folder / visibleName;
    // Any result other than written returns absent, with `error` as writeAtomically left it.
    if (StorageFiles::writeAtomically(target, bytes, true, error) != StorageFiles::WriteResult::written)
        return std::nullopt;
    return target;
}

std::optional<fs::path> FileSystemGuards::privateCopyOfOpenedFile(const fs::path& url, std::uintmax_t maximumSize,
                                                                  std::string& error)
{
    // Only the file name is checked here; the copy keeps that name inside a fresh folder.
    const std::string name = url.filename().string();
    if (!StorageFiles::isPlainPathComponent(name)) {
        error = "Not a file name: " + url.string();
        return std::nullopt;
    }
    // Non-blocking, so opening a FIFO without a writer returns at once.
    platform::FileDescriptor source{::open(url.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (source.get() < 0) {
        error = std::string(std::strerror(errno)) + ": " + url.string();
        return std::nullopt;
    }
    struct stat status { };
    // The check is made on the open descriptor rather than the path, so the file examined is the
    // one that will be read.
    if (::fstat(source.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "Not a regular file: " + url.string();
        return std::nullopt;
    }
    // This check uses the size at open; the loop below counts again while reading. For example, a
    // 70 MiB file is refused here against maximumItemFileSize (64 MiB).
    if (static_cast<std::uintmax_t>(status.st_size) > maximumSize) {
        error = "The file is too large: " + url.string();
        return std::nullopt;
    }
    // The descriptor is made blocking again so that reads wait for data; if the flags cannot be
    // read, it stays non-blocking.
    const int flags = ::fcntl(source.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(source.get(), F_SETFL, flags & ~O_NONBLOCK);

    std::error_code failure;
    std::optional<fs::path> temporary = platform::Folders::temporaryDirectory(failure);
    if (!temporary) {
        error = "No temporary folder: " + failure.message();
        return std::nullopt;
    }
    // mkdtemp replaces the trailing Xs in place with a unique suffix and creates the folder with
    // owner-only access.
    std::string pattern = (*temporary / "import-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    const fs::path folder = pattern;
    const fs::path copy = folder / name;
    // Each failure after the folder exists removes the folder and anything written into it, so
    // only a successful copy leaves something for the caller to clean up.
    auto fail = [&](std::string reason) -> std::optional<fs::path> {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        error = std::move(reason);
        return std::nullopt;
    };
    // O_EXCL and O_NOFOLLOW refuse an existing entry or a link at the copy's name, and mode 0600
    // keeps the copy private.
    platform::FileDescriptor destination{
        ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
    if (destination.get() < 0)
        return fail(std::strerror(errno));
    std::vector<char> buffer(1 << 16);
    std::uintmax_t total = 0;
    for (;;) {
        // Reads 64 KiB at a time; a read interrupted by a signal is retried.
        const ssize_t count = ::read(source.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(std::string(std::strerror(errno)) + ": " + url.string());
        }
        if (count == 0)
            break;
        // The file may grow while it is read.
        total += static_cast<std::uintmax_t>(count);
        if (total > maximumSize)
            return fail("The file is too large: " + url.string());
        if (!FileSystemGuards::writeAll(destination.get(), buffer.data(), static_cast<std::size_t>(count)))
            return fail(std::strerror(errno));
    }
    return copy;
}

bool FileSystemGuards::writeAll(int fd, const char* bytes, std::size_t size)
{
    // After a short write, the pointer advances by the amount written and the rest is written. A
    // size of zero returns true at once.
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace tactivo

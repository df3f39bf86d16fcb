#include "core/storage/StorageFiles.h"

#include "platform/foundation/FileDescriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tactivo {

namespace {

std::string errnoText(int number)
{
    return std::strerror(number);
}

bool writeAll(int fd, std::string_view bytes)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// The rename itself is only durable once the folder entry is on disk.
void syncFolder(const std::filesystem::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

int renameNoReplace(const char* from, const char* to)
{
    int result = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    if (result == 0 || (errno != EINVAL && errno != ENOSYS))
        return result;
    // File systems without the flag: link(2) never replaces either.
    struct stat status;
    if (::lstat(from, &status) == 0 && !S_ISDIR(status.st_mode)) {
        if (::link(from, to) != 0)
            return -1;
        ::unlink(from);
        return 0;
    }
    if (::lstat(to, &status) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

// Whether two looks at a file saw the same file, unchanged: the same inode
// (which a file held open keeps to itself), size and modification time.
bool sameVersion(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino && one.st_size == other.st_size &&
           one.st_mtim.tv_sec == other.st_mtim.tv_sec && one.st_mtim.tv_nsec == other.st_mtim.tv_nsec;
}

// Exactly what makeTemporaryFile names: the prefix and mkstemp's six letters or digits.
bool isTemporaryName(std::string_view name)
{
    constexpr std::size_t uniqueLength = 6;
    if (name.size() != StorageFiles::temporaryPrefix.size() + uniqueLength ||
        !name.starts_with(StorageFiles::temporaryPrefix))
        return false;
    for (char c : name.substr(StorageFiles::temporaryPrefix.size())) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// False when the folder cannot be read.
bool removeStaleTemporaries(const std::filesystem::path& folder)
{
    constexpr std::time_t staleAfterSeconds = 60;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return false;
    const int folderDescriptor = ::dirfd(listing);
    std::vector<std::string> stale;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        if (!isTemporaryName(entry->d_name))
            continue;
        struct stat status { };
        // Names relative to the open folder: a folder swapped for a link meanwhile is not followed.
        if (::fstatat(folderDescriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && now - status.st_mtime > staleAfterSeconds)
            stale.emplace_back(entry->d_name);
    }
    for (const std::string& name : stale)
        ::unlinkat(folderDescriptor, name.c_str(), 0);
    ::closedir(listing);
    return true;
}

// The folder a file of that path goes in; "." for a bare name.
std::filesystem::path folderOf(const std::filesystem::path& target)
{
    return target.parent_path().empty() ? "." : target.parent_path();
}

// A unique hidden file next to `target`, mode 0644 (mkstemp makes 0600;
// stored files are ordinary documents). -1 with errno on failure.
int makeTemporaryFile(const std::filesystem::path& target, std::string& temporary)
{
    const std::filesystem::path folder = folderOf(target);
    StorageFiles::removeStaleTemporariesOnce(folder);
    temporary = (folder / (std::string(StorageFiles::temporaryPrefix) + "XXXXXX")).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fchmod(fd, 0644) != 0) {
        const int number = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = number;
        return -1;
    }
    return fd;
}

// Hands what is left of `fd` to `take` chunk by chunk, to the end or until
// `take` refuses one. False on a failed read (with errno) or a refused chunk.
template <class Take> bool readChunks(int fd, Take take)
{
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (count == 0)
            return true;
        if (!take(std::string_view(buffer, static_cast<std::size_t>(count))))
            return false;
    }
}

// Copies what is left of `from` into `to`. False with errno on failure.
bool copyContents(int from, int to)
{
    return readChunks(from, [to](std::string_view chunk) { return writeAll(to, chunk); });
}

// Reads all of the regular file open as `fd`, of at most `limit` bytes;
// `status` is the file as it was read. False when it is no such file, or
// changed while it was read.
bool readRegularFile(int fd, std::uintmax_t limit, std::string& bytes, struct stat& status)
{
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || std::uintmax_t(status.st_size) > limit)
        return false;
    bytes.clear();
    const bool whole = readChunks(fd, [&](std::string_view chunk) {
        bytes.append(chunk);
        return bytes.size() <= limit;
    });
    if (!whole)
        return false;
    struct stat after { };
    return ::fstat(fd, &after) == 0 && sameVersion(status, after);
}

// A new temporary file beside `target` holding `bytes`, on disk. On failure
// nothing is left and `error` says why.
bool writeTemporary(const std::filesystem::path& target, std::string_view bytes, std::string& temporary,
                    std::string& error)
{
    int fd = makeTemporaryFile(target, temporary);
    if (fd < 0) {
        error = errnoText(errno);
        return false;
    }
    auto fail = [&](int number) {
        error = errnoText(number);
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    };
    if (!writeAll(fd, bytes))
        return fail(errno);
    if (::fsync(fd) != 0)
        return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail(errno);
    return true;
}

} // namespace

StorageFiles::WriteResult StorageFiles::writeAtomically(const std::filesystem::path& target, std::string_view bytes,
                                                        bool replaceExisting, std::string& error)
{
    const std::filesystem::path folder = folderOf(target);
    std::string temporary;
    if (!writeTemporary(target, bytes, temporary, error))
        return WriteResult::failed;

    int renamed = replaceExisting ? ::rename(temporary.c_str(), target.c_str())
                                  : renameNoReplace(temporary.c_str(), target.c_str());
    if (renamed != 0) {
        int number = errno;
        ::unlink(temporary.c_str());
        if (!replaceExisting && number == EEXIST)
            return WriteResult::existed;
        error = errnoText(number);
        return WriteResult::failed;
    }
    syncFolder(folder);
    return WriteResult::written;
}

StorageFiles::ReplaceResult StorageFiles::replaceIfUnchanged(const std::filesystem::path& target,
                                                             std::string_view bytes, std::uintmax_t maximumSize,
                                                             const std::function<bool(std::string_view)>& isExpected,
                                                             std::string& error)
{
    // Held open to the end: while it is, no other file can take its inode number.
    platform::FileDescriptor held{::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (held.get() < 0) {
        const int number = errno;
        error = errnoText(number);
        return number == ENOENT ? ReplaceResult::missing : ReplaceResult::changed;
    }
    struct stat read { };
    std::string current;
    if (!readRegularFile(held.get(), maximumSize, current, read) || !isExpected(current))
        return ReplaceResult::changed;

    std::string temporary;
    if (!writeTemporary(target, bytes, temporary, error))
        return ReplaceResult::failed;
    const std::filesystem::path folder = folderOf(target);
    // What stands at the target is taken aside in one step, so a version put
    // in place after that point is never replaced: the new file only goes in
    // where nothing stands.
    std::string aside = (folder / (std::string(StorageFiles::asidePrefix) + "XXXXXX")).string();
    platform::FileDescriptor placeholder{::mkostemp(aside.data(), O_CLOEXEC)};
    if (placeholder.get() < 0 || ::rename(target.c_str(), aside.c_str()) != 0) {
        const int number = errno;
        if (placeholder.get() >= 0)
            ::unlink(aside.c_str());
        ::unlink(temporary.c_str());
        error = errnoText(number);
        return number == ENOENT ? ReplaceResult::missing : ReplaceResult::failed;
    }
    placeholder.close();
    // Through a link, as the file was read through it.
    struct stat taken { };
    const bool unchanged = ::stat(aside.c_str(), &taken) == 0 && sameVersion(taken, read);
    if (unchanged && renameNoReplace(temporary.c_str(), target.c_str()) == 0) {
        ::unlink(aside.c_str());
        syncFolder(folder);
        return ReplaceResult::written;
    }
    const int number = unchanged ? errno : 0;
    ::unlink(temporary.c_str());
    if (number == EEXIST) {
        // Another version came in meanwhile: it supersedes the one read, as it would have without this save.
        ::unlink(aside.c_str());
        return ReplaceResult::changed;
    }
    // Back where it was, unless a newer version came in meanwhile.
    if (renameNoReplace(aside.c_str(), target.c_str()) != 0 && errno == EEXIST)
        ::unlink(aside.c_str());
    syncFolder(folder);
    if (number != 0) {
        error = errnoText(number);
        return ReplaceResult::failed;
    }
    return ReplaceResult::changed;
}

bool StorageFiles::copyWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                        std::error_code& error)
{
    auto fail = [&](int number) {
        error = std::error_code(number, std::generic_category());
        return false;
    };
    // Refused before any work; the rename below still never replaces.
    if (entryExists(to))
        return fail(EEXIST);
    // Non-blocking, so that a named pipe is refused below instead of waited on.
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (source < 0)
        return fail(errno);
    // Only plain files: a folder or a device would copy nothing sensible.
    struct stat status { };
    const int statusNumber = ::fstat(source, &status) != 0 ? errno
                             : S_ISDIR(status.st_mode)     ? EISDIR
                             : !S_ISREG(status.st_mode)    ? EINVAL
                                                           : 0;
    if (statusNumber != 0) {
        ::close(source);
        return fail(statusNumber);
    }
    std::string temporary;
    const int copy = makeTemporaryFile(to, temporary);
    if (copy < 0) {
        const int number = errno;
        ::close(source);
        return fail(number);
    }
    bool copied = copyContents(source, copy) && ::fsync(copy) == 0;
    int number = copied ? 0 : errno;
    ::close(source);
    if (::close(copy) != 0 && copied) {
        copied = false;
        number = errno;
    }
    if (copied && renameNoReplace(temporary.c_str(), to.c_str()) != 0) {
        copied = false;
        number = errno;
    }
    if (!copied) {
        ::unlink(temporary.c_str());
        return fail(number);
    }
    syncFolder(folderOf(to));
    error.clear();
    return true;
}

bool StorageFiles::moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                        std::error_code& error)
{
    if (renameNoReplace(from.c_str(), to.c_str()) != 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    error.clear();
    return true;
}

void StorageFiles::removeStaleTemporariesOnce(const std::filesystem::path& folder)
{
    // Never destroyed: a worker still saving while the process exits may get here after static destructors ran.
    static auto* mutex = new std::mutex;
    static auto* cleaned = new std::set<std::string>;
    const std::string key = folder.lexically_normal().string();
    {
        std::lock_guard lock(*mutex);
        if (cleaned->contains(key))
            return;
    }
    // Outside the lock: two first uses at once only clean twice.
    if (!removeStaleTemporaries(folder))
        return;
    std::lock_guard lock(*mutex);
    cleaned->insert(key);
}

bool StorageFiles::isPlainPathComponent(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool StorageFiles::entryExists(const std::filesystem::path& path)
{
    std::error_code error;
    const auto type = std::filesystem::symlink_status(path, error).type();
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

std::string StorageFiles::fileURLString(const std::filesystem::path& path)
{
    static constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string result = "file://";
    for (unsigned char c : path.string()) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     allowed.find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            result.push_back(static_cast<char>(c));
        } else {
            result.push_back('%');
            result.push_back(hex[c >> 4]);
            result.push_back(hex[c & 0x0F]);
        }
    }
    return result;
}

} // namespace tactivo

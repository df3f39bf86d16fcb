#include "core/storage/StorageFiles.h"

#include "core/model/Playlist.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/PropertyListReader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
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

// Whether renameat2 failed for want of the flag on this file system or kernel.
bool flagUnsupported(int number)
{
    return number == EINVAL || number == ENOSYS || number == EOPNOTSUPP;
}

// Whether link(2) failed for want of hard links on this file system (FAT and
// exFAT, many FUSE mounts), rather than for the names given.
bool linksUnsupported(int number)
{
    return number == EPERM || number == EOPNOTSUPP || number == ENOSYS || number == EXDEV || number == EMLINK;
}

// Names relative to two open folders (or AT_FDCWD). `checkedOnly`, when
// given, tells whether the file system offered no move that never replaces,
// so that only a look just before a plain rename kept it from replacing.
int renameNoReplaceAt(int fromFolder, const char* from, int toFolder, const char* to, bool* checkedOnly = nullptr)
{
    if (checkedOnly != nullptr)
        *checkedOnly = false;
    int result = ::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE);
    if (result == 0 || !flagUnsupported(errno))
        return result;
    // File systems without the flag: link(2) never replaces either.
    struct stat status;
    if (::fstatat(fromFolder, from, &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(status.st_mode)) {
        if (::linkat(fromFolder, from, toFolder, to, 0) == 0) {
            ::unlinkat(fromFolder, from, 0);
            return 0;
        }
        if (!linksUnsupported(errno))
            return -1;
    }
    if (::fstatat(toFolder, to, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (checkedOnly != nullptr)
        *checkedOnly = true;
    return ::renameat(fromFolder, from, toFolder, to);
}

int renameNoReplace(const char* from, const char* to)
{
    return renameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
}

int exchange(const char* one, const char* other)
{
    return ::renameat2(AT_FDCWD, one, AT_FDCWD, other, RENAME_EXCHANGE);
}

// Whether two looks at a file saw the same file, unchanged: the same inode
// (which a file held open keeps to itself), size and modification time.
bool sameVersion(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino && one.st_size == other.st_size &&
           one.st_mtim.tv_sec == other.st_mtim.tv_sec && one.st_mtim.tv_nsec == other.st_mtim.tv_nsec;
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
    // The main thread never waits for a sweep: the folder is left to the listing or a write elsewhere.
    if (!platform::DispatchQueue::isMainThread())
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
// `status` is the file as it was read. False when it is no such file, when
// it changed while it was read, or when the system could not read it:
// `failure` then holds the error number (a failing disk or network folder),
// and 0 otherwise.
bool readRegularFile(int fd, std::uintmax_t limit, std::string& bytes, struct stat& status, int& failure)
{
    failure = 0;
    if (::fstat(fd, &status) != 0) {
        failure = errno;
        return false;
    }
    if (!S_ISREG(status.st_mode) || std::uintmax_t(status.st_size) > limit)
        return false;
    bytes.clear();
    bool tooLong = false;
    const bool whole = readChunks(fd, [&](std::string_view chunk) {
        bytes.append(chunk);
        tooLong = bytes.size() > limit;
        return !tooLong;
    });
    if (!whole) {
        failure = tooLong ? 0 : errno;
        return false;
    }
    struct stat after { };
    if (::fstat(fd, &after) != 0) {
        failure = errno;
        return false;
    }
    return sameVersion(status, after);
}

// The length of mkstemp's unique part: six letters or digits.
constexpr std::size_t uniqueLength = 6;

bool isUniquePart(std::string_view text)
{
    if (text.size() != uniqueLength)
        return false;
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Exactly what makeTemporaryFile names: the prefix and the unique part.
bool isTemporaryName(std::string_view name)
{
    return name.starts_with(StorageFiles::temporaryPrefix) &&
           isUniquePart(name.substr(StorageFiles::temporaryPrefix.size()));
}

// What a replacement names the file it takes aside: the aside prefix, the
// unique part and, unless too long a name, "-" and the target's name.
bool isAsideName(std::string_view name)
{
    if (!name.starts_with(StorageFiles::asidePrefix))
        return false;
    const std::string_view rest = name.substr(StorageFiles::asidePrefix.size());
    return isUniquePart(rest.substr(0, uniqueLength)) && (rest.size() == uniqueLength || rest[uniqueLength] == '-');
}

// Any name Linux allows for one entry of a folder: what a user or another
// program may have named an item, beyond what names typed here may be.
bool isEntryName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.size() <= NAME_MAX &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// What one sweep of a folder may do, whatever lies there: each aside file is
// read only up to a size, and all reads together stay within a budget; the
// rest waits, untouched, for a later sweep.
struct SweepBudget {
    static constexpr std::size_t asides = 256;
    static constexpr std::uintmax_t bytesPerFile = 1024 * 1024;
    static constexpr int freeNameTries = 64;
    std::uintmax_t bytesLeft = 4 * 1024 * 1024;

    // Takes `size` bytes from the budget; false when they are not there.
    bool take(std::uintmax_t size)
    {
        if (size > bytesPerFile || size > bytesLeft)
            return false;
        bytesLeft -= size;
        return true;
    }
};

// The whole of the regular file open as `fd`, read from its start, when the
// budget grants its size.
bool readWithin(int fd, const struct stat& status, SweepBudget& budget, std::string& bytes)
{
    if (!S_ISREG(status.st_mode) || status.st_size < 0 || !budget.take(std::uintmax_t(status.st_size)))
        return false;
    struct stat read { };
    int failure = 0;
    return ::lseek(fd, 0, SEEK_SET) == 0 && readRegularFile(fd, std::uintmax_t(status.st_size), bytes, read, failure) &&
           sameVersion(read, status);
}

// The name in the folder of the item the aside file `name` (open as `fd`)
// was taken from: the one it carries, or for a file of earlier versions and
// of names too long to carry, which carry none, that of the playlist it
// holds (only playlists are taken aside). Empty when neither tells.
std::string asideTarget(std::string_view name, int fd, const struct stat& status, SweepBudget& budget)
{
    const std::string_view carried =
        name.substr(std::min(name.size(), StorageFiles::asidePrefix.size() + uniqueLength + 1));
    // Never a name of our own leftovers: a sweep would take it for one.
    if (!carried.empty())
        return isEntryName(carried) && !isTemporaryName(carried) && !isAsideName(carried) ? std::string(carried)
                                                                                          : std::string();
    std::string bytes;
    if (!readWithin(fd, status, budget, bytes))
        return {};
    try {
        const Playlist playlist = Playlist::decode(platform::PropertyListReader::read(bytes));
        const std::string fileName = playlist.itemType().filenameForName(playlist.playlistName);
        return !playlist.playlistName.empty() && fileName.front() != '.' && isEntryName(fileName) ? fileName
                                                                                                  : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

// Whether what stands at `target` is the aside file open as `fd` under a
// second name, or holds byte for byte what it holds: only then is another
// copy of it sure to stand.
bool standsIdentical(int folder, const std::string& target, int fd, const struct stat& status, SweepBudget& budget)
{
    platform::FileDescriptor standing{
        ::openat(folder, target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY)};
    struct stat other { };
    if (standing.get() < 0 || ::fstat(standing.get(), &other) != 0 || !S_ISREG(other.st_mode) ||
        other.st_size != status.st_size)
        return false;
    if (other.st_dev == status.st_dev && other.st_ino == status.st_ino)
        return true;
    std::string mine;
    std::string theirs;
    return readWithin(fd, status, budget, mine) && readWithin(standing.get(), other, budget, theirs) && mine == theirs;
}

struct Aside {
    std::string name;
    bool stale;
};

// Whether the name in the folder is still the file open as `fd`.
bool stillNames(int folder, const std::string& name, const struct stat& status)
{
    struct stat now { };
    return ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == status.st_dev &&
           now.st_ino == status.st_ino;
}

// A file a killed replacement took aside may be the only copy of its item:
// it goes back to its name where nothing stands, and where something does,
// it stays beside it under the next free name, as a move would, unless what
// stands holds the very same bytes. It goes only then, or when it is empty
// (a replacement killed before it took anything aside) and stale. One a save
// under way still holds, and one that tells no target, stay as they are.
// True when the folder changed.
bool settleAside(int folder, const Aside& aside, SweepBudget& budget)
{
    platform::FileDescriptor file{
        ::openat(folder, aside.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY)};
    struct stat status { };
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // A replacement holds the file it takes aside locked until it is done with it.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return false;
    if (status.st_size == 0) {
        if (!aside.stale || !stillNames(folder, aside.name, status))
            return false;
        return ::unlinkat(folder, aside.name.c_str(), 0) == 0;
    }
    std::string target = asideTarget(aside.name, file.get(), status, budget);
    if (target.empty())
        return false;
    if (renameNoReplaceAt(folder, aside.name.c_str(), folder, target.c_str()) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    if (standsIdentical(folder, target, file.get(), status, budget)) {
        if (!stillNames(folder, aside.name, status))
            return false;
        return ::unlinkat(folder, aside.name.c_str(), 0) == 0;
    }
    for (int turn = 0; turn < SweepBudget::freeNameTries; ++turn) {
        target = MetronomeFileSystemInterface::duplicateFileName(target);
        if (!isEntryName(target))
            return false;
        if (renameNoReplaceAt(folder, aside.name.c_str(), folder, target.c_str()) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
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
    std::vector<Aside> asides;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        const bool temporary = isTemporaryName(entry->d_name);
        if (!temporary && (!isAsideName(entry->d_name) || asides.size() >= SweepBudget::asides))
            continue;
        struct stat status { };
        // Names relative to the open folder: a folder swapped for a link meanwhile is not followed.
        if (::fstatat(folderDescriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
            continue;
        const bool isStale = now - status.st_mtime > staleAfterSeconds;
        if (!temporary)
            asides.push_back({entry->d_name, isStale});
        else if (isStale)
            stale.emplace_back(entry->d_name);
    }
    for (const std::string& name : stale)
        ::unlinkat(folderDescriptor, name.c_str(), 0);
    SweepBudget budget;
    bool changed = false;
    for (const Aside& aside : asides)
        changed = settleAside(folderDescriptor, aside, budget) || changed;
    if (changed)
        ::fsync(folderDescriptor);
    ::closedir(listing);
    return true;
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

// A file as a name stands for it (a link itself, not followed), held open
// so that its inode number stays its own while it is compared.
class HeldFile {
public:
    explicit HeldFile(const char* path) : descriptor_(::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC))
    {
        identified_ = descriptor_.get() >= 0 && ::fstat(descriptor_.get(), &status_) == 0;
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool identified() const { return identified_; }
    // Whether `status` (of lstat) is of this very file.
    bool is(const struct stat& status) const
    {
        return identified_ && status.st_dev == status_.st_dev && status.st_ino == status_.st_ino;
    }

private:
    platform::FileDescriptor descriptor_;
    struct stat status_ { };
    bool identified_ = false;
};

// After a swap put `placed` at the target and brought out, under the
// temporary's name, something other than the version checked: puts that back.
// Should a version have come over `placed` meanwhile, it is the newer one and
// goes back instead, and what it came over goes.
StorageFiles::ReplaceResult putBack(const std::filesystem::path& target, const std::string& temporary,
                                    const HeldFile& mine, std::string& error)
{
    using ReplaceResult = StorageFiles::ReplaceResult;
    // Bounds the turns where inode numbers are not stable (some network file systems).
    constexpr int turns = 8;
    std::unique_ptr<HeldFile> other;
    const HeldFile* placed = &mine;
    for (int turn = 0; turn < turns; ++turn) {
        auto hand = std::make_unique<HeldFile>(temporary.c_str());
        if (!hand->identified()) {
            error = errnoText(errno);
            return ReplaceResult::failed;
        }
        if (exchange(temporary.c_str(), target.c_str()) != 0) {
            const int number = errno;
            if (number != ENOENT) {
                error = errnoText(number);
                return ReplaceResult::failed;
            }
            // Removed meanwhile: back where nothing stands, unless a newer version came in.
            if (renameNoReplace(temporary.c_str(), target.c_str()) != 0 && errno == EEXIST)
                ::unlink(temporary.c_str());
            return ReplaceResult::changed;
        }
        struct stat out { };
        if (::lstat(temporary.c_str(), &out) == 0 && placed->is(out)) {
            ::unlink(temporary.c_str());
            return ReplaceResult::changed;
        }
        other = std::move(hand);
        placed = other.get();
    }
    error = errnoText(EAGAIN);
    return ReplaceResult::failed;
}

// Where the file system cannot swap two files: what stands at the target is
// taken aside in one step, and the new file goes in only where nothing stands,
// so a version put in place at any point is still never replaced. Between the
// two steps no file stands at the target; the aside file carries the target's
// name, so that after a kill there the folder's next sweep puts it back. The
// file read (open as `held`) is locked meanwhile: a sweep leaves alone what a
// save under way holds, and a kill ends the lock.
StorageFiles::ReplaceResult replaceThroughAside(const std::filesystem::path& target, const std::string& temporary,
                                                int held, const struct stat& read, std::string& error)
{
    using ReplaceResult = StorageFiles::ReplaceResult;
    const std::filesystem::path folder = folderOf(target);
    const std::string unique = (folder / (std::string(StorageFiles::asidePrefix) + "XXXXXX")).string();
    const std::string carried = "-" + target.filename().string();
    std::string aside = unique + carried;
    int made = ::mkostemps(aside.data(), static_cast<int>(carried.size()), O_CLOEXEC);
    if (made < 0 && errno == ENAMETOOLONG) {
        // As earlier versions named it; the sweep finds its target by what it holds.
        aside = unique;
        made = ::mkostemp(aside.data(), O_CLOEXEC);
    }
    platform::FileDescriptor placeholder{made};
    // Without locks a sweep may settle it while this save runs: the save then finds it changed, nothing is lost.
    ::flock(held, LOCK_SH | LOCK_NB);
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

// Whether the file system of the temporary's folder can move a file where
// nothing stands without ever replacing what does (renameat2's flag or a hard
// link). Finds out by moving the temporary to a fresh name of its own kind,
// which `temporary` then holds; absent with errno when that move failed.
std::optional<bool> offersMoveWithoutReplacing(std::string& temporary)
{
    std::string fresh = (folderOf(temporary) / (std::string(StorageFiles::temporaryPrefix) + "XXXXXX")).string();
    const int made = ::mkostemp(fresh.data(), O_CLOEXEC);
    if (made < 0)
        return std::nullopt;
    ::close(made);
    ::unlink(fresh.c_str());
    bool checkedOnly = false;
    if (renameNoReplaceAt(AT_FDCWD, temporary.c_str(), AT_FDCWD, fresh.c_str(), &checkedOnly) != 0)
        return std::nullopt;
    temporary = fresh;
    return !checkedOnly;
}

// Where the file system offers neither a swap nor a move that never replaces
// (FUSE mounts of removable or cloud folders), taking the target aside could
// leave the version read only in the aside file. The new file goes over the
// target by a plain rename instead, once the version read is seen standing
// just before it: the target holds a whole version at every moment.
StorageFiles::ReplaceResult replaceByCheckedRename(const std::filesystem::path& target, const std::string& temporary,
                                                   const struct stat& read, std::string& error)
{
    using ReplaceResult = StorageFiles::ReplaceResult;
    struct stat standing { };
    const bool stands = ::stat(target.c_str(), &standing) == 0;
    const int number = stands ? 0 : errno;
    if (!stands || !sameVersion(standing, read)) {
        ::unlink(temporary.c_str());
        if (number == 0)
            return ReplaceResult::changed;
        error = errnoText(number);
        return number == ENOENT ? ReplaceResult::missing : ReplaceResult::failed;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errnoText(errno);
        ::unlink(temporary.c_str());
        return ReplaceResult::failed;
    }
    syncFolder(folderOf(target));
    return ReplaceResult::written;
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
        return number == ENOENT ? ReplaceResult::missing : ReplaceResult::failed;
    }
    struct stat read { };
    std::string current;
    int failure = 0;
    if (!readRegularFile(held.get(), maximumSize, current, read, failure)) {
        // What could not be read may well be the version expected: only a file seen to differ is another version.
        if (failure == 0)
            return ReplaceResult::changed;
        error = errnoText(failure);
        return ReplaceResult::failed;
    }
    if (!isExpected(current))
        return ReplaceResult::changed;

    std::string temporary;
    if (!writeTemporary(target, bytes, temporary, error))
        return ReplaceResult::failed;
    const std::filesystem::path folder = folderOf(target);
    auto abandon = [&](int number, ReplaceResult result) {
        ::unlink(temporary.c_str());
        if (number != 0)
            error = errnoText(number);
        return result;
    };
    // A version put in place since the check is left alone here, without
    // being swapped out and back below.
    struct stat standing { };
    if (::stat(target.c_str(), &standing) != 0) {
        const int number = errno;
        return abandon(number, number == ENOENT ? ReplaceResult::missing : ReplaceResult::failed);
    }
    if (!sameVersion(standing, read))
        return abandon(0, ReplaceResult::changed);
    const HeldFile mine(temporary.c_str());
    if (!mine.identified())
        return abandon(errno, ReplaceResult::failed);

    // One step, so the target holds the version read or the new one at every
    // moment, and whatever stood there comes out under the temporary's name.
    if (exchange(temporary.c_str(), target.c_str()) != 0) {
        const int number = errno;
        if (!flagUnsupported(number))
            return abandon(number, number == ENOENT ? ReplaceResult::missing : ReplaceResult::failed);
        const std::optional<bool> neverReplaces = offersMoveWithoutReplacing(temporary);
        if (!neverReplaces)
            return abandon(errno, ReplaceResult::failed);
        return *neverReplaces ? replaceThroughAside(target, temporary, held.get(), read, error)
                              : replaceByCheckedRename(target, temporary, read, error);
    }
    // Through a link, as the file was read through it.
    struct stat out { };
    if (::stat(temporary.c_str(), &out) == 0 && sameVersion(out, read)) {
        ::unlink(temporary.c_str());
        syncFolder(folder);
        return ReplaceResult::written;
    }
    const ReplaceResult result = putBack(target, temporary, mine, error);
    syncFolder(folder);
    return result;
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

bool StorageFiles::isTakenAside(const std::filesystem::path& target)
{
    DIR* listing = ::opendir(folderOf(target).c_str());
    if (listing == nullptr)
        return false;
    const std::string name = target.filename().string();
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entryName = entry->d_name;
        if (isAsideName(entryName) && entryName.substr(asidePrefix.size() + uniqueLength) == "-" + name) {
            found = true;
            break;
        }
    }
    ::closedir(listing);
    return found;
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

/*
 * Keeps the process's settings stores. Each store holds its own values over registered defaults,
 * mirrors them to one XML property-list file, and tells observers when a key's effective value
 * changes. Writes mark keys pending and wake the store's watcher thread, which waits briefly and
 * then merges under an exclusive lock file: the file's contents win except for pending keys, and
 * the result replaces the file by rename. The same thread watches the folder with inotify and
 * merges in changes other programs make. Observers hear local changes at once on the changing
 * thread and file-borne ones on the main queue, and a per-change sequence keeps an older value
 * from following a newer one.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/PropertyListReader.h"
#include "platform/foundation/PropertyListWriter.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tactivo::platform {

// Per-observer state shared by the store's list and by any queued main-queue deliveries, so it
// lives on after removal until those deliveries have run.
struct UserDefaults::ObserverRecord {
    ObserverToken token;
    std::string key;
    Observer callback;
    // Cleared by removeObserver, and checked by deliver just before each call.
    std::atomic<bool> active{true};
    // Guards lastDelivered only; the callback runs outside it.
    std::mutex deliveryMutex;
    std::uint64_t lastDelivered = 0; // the change sequence of the last value handed over
};

// One pending call: the observer, the key's new effective value (nullopt when neither a stored
// value nor a default remains), and the change's sequence.
struct UserDefaults::Notification {
    std::shared_ptr<ObserverRecord> observer;
    std::optional<PropertyList> value;
    std::uint64_t sequence; // orders the changes of one store
};

namespace {

// Changes are gathered for a moment before the background write.
constexpr auto writeDelay = std::chrono::milliseconds(200);
// After a failed background write, the watcher tries again this long later.
constexpr auto retryDelay = std::chrono::seconds(1);
// The name of the standard store's file until setProgramIdentifier picks another.
constexpr const char* defaultProgramIdentifier = "com.quorbel.Tactivo";

// A store name becomes a file name: nothing that could point elsewhere.
bool isPlainName(const std::string& name)
{
    // For example, "../prefs", ".hidden" and "a/b" are refused while "prefs" passes; a name longer
    // than 200 bytes is refused too.
    return !name.empty() && name.size() <= 200 && name != "." && name != ".." && name.front() != '.' &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// The process-wide table: one store per suite name, the standard store, the identifier its file is
// named after, and a switch that tests use to make suite() fail.
struct StoreRegistry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<UserDefaults>> suites;
    std::shared_ptr<UserDefaults> standardStore;
    std::string programIdentifier = defaultProgramIdentifier;
    bool suiteAvailable = true;
};

StoreRegistry& storeRegistry()
{
    // Built once on first use. atexit handlers and static destructors run in reverse order of
    // registration, so flushProcessStores runs while the main queue still exists.
    static StoreRegistry* instance = [] {
        // The main queue must outlive the exit flush, so it is made first.
        DispatchQueue::main();
        auto* made = new StoreRegistry; // never destroyed: stores are flushed at exit instead
        std::atexit(&UserDefaults::flushProcessStores);
        return made;
    }();
    return *instance;
}

// ASCII letters only; other bytes, including UTF-8 sequences, are left as they are.
std::string lowercase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Drops the characters that C's isspace counts as space in the "C" locale.
std::string_view skipLeadingSpace(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                             text.front() == '\r' || text.front() == '\v' || text.front() == '\f'))
        text.remove_prefix(1);
    return text;
}

// The leading integer of a text, as settings stores read texts as numbers ("12abc" is 12).
std::int64_t leadingInteger(std::string_view text)
{
    // For " -12abc": the space is skipped, the sign is taken, and the digits "12" give -12. With
    // no digits at all, as in "abc", from_chars fails and leaves magnitude at 0, so the result is
    // 0.
    text = skipLeadingSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + digits, magnitude);
    (void)end;
    // Magnitudes past INT64_MAX clamp: "99999999999999999999" gives INT64_MAX and its negative
    // gives INT64_MIN. "-9223372036854775808" also reaches INT64_MIN this way, because its
    // magnitude is one above the maximum.
    constexpr std::uint64_t maximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (error == std::errc::result_out_of_range || magnitude > maximum)
        return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    // Here magnitude is at most INT64_MAX, so the negation fits.
    return negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
}

double leadingReal(std::string_view text)
{
    // from_chars takes a leading '-' but not '+', hence the strip. It reads the longest number it
    // can, so "2.5kg" gives 2.5; text with no number, or one out of range, gives 0.
    text = skipLeadingSpace(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    return error == std::errc() ? value : 0.0;
}

std::int64_t truncatedInteger(double value)
{
    // NaN gives 0, and values at or beyond ±2^63 clamp to the int64 ends because the plain cast is
    // defined only inside the range. Everything else truncates toward zero, so -2.9 gives -2.
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// A numeric view of a value: booleans as 1 or 0, strings by their leading number (so "abc" gives
// 0.0, not nullopt). Any other type gives nullopt.
std::optional<double> numberOf(const PropertyList& value)
{
    switch (value.type()) {
    case PropertyList::Type::boolean:
        return value.asBool() ? 1.0 : 0.0;
    case PropertyList::Type::integer:
        return static_cast<double>(value.asInteger());
    case PropertyList::Type::real:
        return value.asReal();
    case PropertyList::Type::string:
        return leadingReal(value.asString());
    default:
        return std::nullopt;
    }
}

std::string fileURL(const std::string& path)
{
    static const char* digits = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += digits[c >> 4];
            url += digits[c & 15];
        }
    }
    return url;
}

// Settings may be private: folders made here are for the user alone.
void createPrivateFolders(const std::filesystem::path& folder)
{
    std::error_code error;
    // Stops at the first folder that already exists; otherwise the parents are made first, from
    // the root downward.
    if (folder.empty() || std::filesystem::is_directory(folder, error))
        return;
    // The check parent_path() != folder ends the recursion at a root such as "/", whose parent is
    // itself.
    if (folder.has_parent_path() && folder.parent_path() != folder)
        createPrivateFolders(folder.parent_path());
    ::mkdir(folder.c_str(), 0700);
}

// The file's dictionary; a missing file, or one whose contents are no
// property-list dictionary, reads as empty. nullopt when the file is there but
// could not be read (too many open files, an I/O error): taking that as empty
// would drop every key at the next merge.
std::optional<PropertyList::Dictionary> readStoreFile(const std::filesystem::path& file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No file yet is the normal first run and reads as an empty dictionary.
        if (errno == ENOENT || errno == ENOTDIR)
            return PropertyList::Dictionary{};
        return std::nullopt;
    }
    struct stat status { };
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // A folder, device or other non-regular file at the path reads as empty rather than as an
    // error.
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return PropertyList::Dictionary{};
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t length = ::read(fd, buffer, sizeof buffer);
        // Interrupted reads are retried; any other read error gives nullopt.
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (length == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(length));
        // Too large to be a property list: the reader refuses it below.
        if (bytes.size() > PropertyListReader::maximumSize)
            break;
    }
    ::close(fd);
    // Parse errors and a root that is not a dictionary both fall through to empty.
    try {
        PropertyList root = PropertyListReader::read(bytes);
        if (root.isDictionary())
            return root.asDictionary();
    } catch (const PropertyListError&) {
    }
    return PropertyList::Dictionary{};
}

// write may write less than asked, so this loops until every byte is out and retries on EINTR. Any
// other error returns false with part of the data written.
bool writeAll(int fd, const std::string& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    return true;
}

// Whether bytes about to replace the store file read back: a file that does not
// would read as empty at the next start and lose every setting.
bool readsBack(const std::string& bytes)
{
    try {
        return PropertyListReader::read(bytes).isDictionary();
    } catch (const PropertyListError&) {
        return false;
    }
}

// The temporaries replaceFileAtomically makes: "." + the store's file name + "." + six
// letters or digits (mkostemp's pattern).
bool isOurTemporaryName(std::string_view name, std::string_view storeFileName)
{
    // Example: with store file "x.plist" (7 bytes), ".x.plist.Ab12Cd" matches: 15 bytes is 7 + 8,
    // made of a dot, the name, a dot, then six characters that the loop below checks are letters
    // or digits.
    if (name.size() != storeFileName.size() + 8 || name.front() != '.' ||
        name.substr(1, storeFileName.size()) != storeFileName || name[storeFileName.size() + 1] != '.')
        return false;
    for (char c : name.substr(storeFileName.size() + 2))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// A process killed while writing leaves its temporary behind for good. One that
// has not been touched for a minute is no write in progress any more; only this
// user's plain files are removed.
void removeStaleTemporaries(const std::filesystem::path& file)
{
    constexpr auto staleAfter = std::chrono::minutes(1);
    const std::string storeFileName = file.filename().string();
    // The folder is opened once and its descriptor serves the listing, fstatat and unlinkat, so
    // each name is resolved in that same folder. fdopendir takes the descriptor over, and closedir
    // closes it.
    int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    DIR* listing = ::fdopendir(folder);
    if (listing == nullptr) {
        ::close(folder);
        return;
    }
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = ::readdir(listing)) {
        if (!isOurTemporaryName(entry->d_name, storeFileName))
            continue;
        struct stat status { };
        // AT_SYMLINK_NOFOLLOW makes a symbolic link report itself, so it fails S_ISREG and is left
        // alone.
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != ::geteuid())
            continue;
        // The modification time, seconds plus nanoseconds, as a system_clock time point.
        const auto modified =
            std::chrono::system_clock::time_point(std::chrono::seconds(status.st_mtim.tv_sec) +
                                                  std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                      std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
        if (now - modified > staleAfter)
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(listing);
}

// A unique temporary file in the same folder, flushed, then renamed over the target.
bool replaceFileAtomically(const std::filesystem::path& file, const std::string& bytes)
{
    // ".../x.plist" gives ".../.x.plist.XXXXXX". mkostemp replaces the six X's in place and
    // creates the file exclusively, so pattern then holds the real name that rename and unlink
    // use. The temporary is in the same folder, so rename stays within one file system, where it
    // replaces the target atomically.
    std::string pattern = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // The data is fsynced before the rename, so the new name does not point at unflushed contents.
    // The result of close is checked too, and close still runs when an earlier step failed.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(pattern.c_str(), file.c_str()) == 0;
    // Any failure removes the temporary and leaves the old file in place.
    if (!ok) {
        ::unlink(pattern.c_str());
        return false;
    }
    // fsync on the folder records the rename itself; its result does not change the return value.
    int directory = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}

} // namespace

// MARK: Stores of the process

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& suiteName)
{
    // Returns nullptr while tests have switched suites off, for a name that is not plain, or when
    // Folders::settingsFile throws. Otherwise it returns the single store for that name, made on
    // the first request.
    StoreRegistry& r = storeRegistry();
    std::lock_guard lock(r.mutex);
    if (!r.suiteAvailable || !isPlainName(suiteName))
        return nullptr;
    auto found = r.suites.find(suiteName);
    if (found != r.suites.end())
        return found->second;
    std::filesystem::path file;
    try {
        file = Folders::settingsFile(suiteName);
    } catch (const std::exception&) {
        return nullptr;
    }
    auto store = std::make_shared<UserDefaults>(file);
    r.suites.emplace(suiteName, store);
    return store;
}

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    StoreRegistry& r = storeRegistry();
    std::lock_guard lock(r.mutex);
    // Made on the first request under the current program identifier; later calls share it.
    if (!r.standardStore)
        r.standardStore = std::make_shared<UserDefaults>(Folders::settingsFile(r.programIdentifier));
    return r.standardStore;
}

// A name that is not plain is refused with false, and an unchanged one returns true and keeps the
// store. Otherwise the standard store leaves the registry, so the next standard() opens the file
// for the new identifier.
bool UserDefaults::setProgramIdentifier(const std::string& identifier)
{
    if (!isPlainName(identifier))
        return false;
    StoreRegistry& r = storeRegistry();
    std::shared_ptr<UserDefaults> previous;
    {
        std::lock_guard lock(r.mutex);
        if (r.programIdentifier == identifier)
            return true;
        r.programIdentifier = identifier;
        // previous holds the old store until the function returns. If it is the last reference,
        // the destructor's shutdown then joins the watcher and writes pending keys, with r.mutex
        // already released.
        previous = std::move(r.standardStore);
    }
    // The old store (if nobody else holds it) writes its changes here, outside the lock.
    return true;
}

std::string UserDefaults::programIdentifier()
{
    StoreRegistry& r = storeRegistry();
    std::lock_guard lock(r.mutex);
    return r.programIdentifier;
}

// While false, suite() returns nullptr for every name; resetForTesting switches it back on.
void UserDefaults::setSuiteAvailableForTesting(bool available)
{
    StoreRegistry& r = storeRegistry();
    std::lock_guard lock(r.mutex);
    r.suiteAvailable = available;
}

void UserDefaults::flushProcessStores()
{
    StoreRegistry& r = storeRegistry();
    // The pointers are copied under the lock and each store is shut down outside it, since
    // shutdown joins a thread and writes a file. The stores stay registered, and a later shutdown
    // from a destructor returns at once.
    std::vector<std::shared_ptr<UserDefaults>> stores;
    {
        std::lock_guard lock(r.mutex);
        for (auto& [name, store] : r.suites)
            stores.push_back(store);
        if (r.standardStore)
            stores.push_back(r.standardStore);
    }
    // The watchers must not post to the main queue while it is being torn down.
    for (auto& store : stores)
        store->shutdown();
}

// Empties the registry and writes each old store's pending keys without main-queue notifications.
// Stores nobody else holds are destroyed when the local map and pointer go out of scope.
void UserDefaults::resetForTesting()
{
    StoreRegistry& r = storeRegistry();
    std::map<std::string, std::shared_ptr<UserDefaults>> suites;
    std::shared_ptr<UserDefaults> standardStore;
    {
        std::lock_guard lock(r.mutex);
        suites.swap(r.suites);
        standardStore.swap(r.standardStore);
        r.suiteAvailable = true;
    }
    for (auto& [name, store] : suites)
        store->synchronize(false);
    if (standardStore)
        standardStore->synchronize(false);
}

void UserDefaults::releaseUnusedStores()
{
    StoreRegistry& r = storeRegistry();
    std::vector<std::shared_ptr<UserDefaults>> released;
    {
        std::lock_guard lock(r.mutex);
        for (auto entry = r.suites.begin(); entry != r.suites.end();) {
            // A use_count of 1 means only the registry holds the store, so no other holder exists
            // that could copy it.
            if (entry->second.use_count() == 1) {
                released.push_back(std::move(entry->second));
                entry = r.suites.erase(entry);
            } else {
                ++entry;
            }
        }
        if (r.standardStore && r.standardStore.use_count() == 1)
            released.push_back(std::move(r.standardStore));
    }
    // Written and freed outside the lock; each destructor ends its watcher.
    for (auto& store : released)
        store->synchronize(false);
}

// MARK: Life cycle

UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::move(file)), lockFile_(file_.parent_path() / ("." + file_.filename().string() + ".lock"))
{
    // The folders come first so that temporaries and the lock file can be made, and temporaries
    // left by crashed writers are cleared before the first read.
    createPrivateFolders(file_.parent_path());
    removeStaleTemporaries(file_);
    // An unreadable file starts the store empty. Since no key is pending yet, the next merge takes
    // the file's contents whole.
    values_ = readStoreFile(file_).value_or(PropertyList::Dictionary{});
    // The eventfd lets other threads end the watcher's poll.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The thread starts last, once every member it reads is set.
    watcher_ = std::thread([this] { watch(); });
}

UserDefaults::~UserDefaults()
{
    // shutdown runs before wakeFd_ is closed, so the watcher has been joined and nothing still
    // polls or writes the descriptor.
    shutdown();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void UserDefaults::shutdown()
{
    {
        std::lock_guard lock(mutex_);
        // Only the first call goes on; both the exit flush and the destructor call this.
        if (stopping_)
            return;
        stopping_ = true;
    }
    // wake makes poll return so the watcher sees stopping_ and leaves its loop; join then waits
    // for it.
    wake();
    if (watcher_.joinable())
        watcher_.join();
    // The final write passes false, so nothing is posted to the main queue during shutdown.
    synchronize(false);
}

void UserDefaults::wake()
{
    if (wakeFd_ < 0)
        return;
    // Each write adds 1 to the eventfd counter; its result is ignored, since one pending wake is
    // enough.
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void UserDefaults::watch()
{
    // The folder is watched rather than the file: the file is replaced by rename, which leaves a
    // watch on the old inode behind, and IN_MOVED_TO reports the new one arriving. Without inotify
    // the loop still handles wakes and writes but sees no outside changes.
    int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd >= 0 && ::inotify_add_watch(inotifyFd, file_.parent_path().c_str(),
                                              IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) < 0) {
        ::close(inotifyFd);
        inotifyFd = -1;
    }
    const std::string fileName = file_.filename().string();
    std::optional<std::chrono::steady_clock::time_point> writeAt;
    for (;;) {
        // With no write scheduled, poll waits without a timeout. With one scheduled, the remaining
        // time is rounded up (150.2 ms gives 151) so poll does not return just short of writeAt
        // and spin.
        int timeout = -1;
        if (writeAt) {
            auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*writeAt - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, remaining.count()));
        }
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
        // With inotify missing, only the eventfd entry is passed.
        int ready = ::poll(fds, inotifyFd >= 0 ? 2 : 1, timeout);
        // EINTR just runs the loop again; any other poll error ends the watcher.
        if (ready < 0 && errno != EINTR)
            break;

        // Draining the eventfd counter makes the next poll block again.
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] ssize_t got = ::read(wakeFd_, &count, sizeof count);
        }
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                break;
            // The write is timed from the first change since the last write. Later changes do not
            // push it back, so a steady stream of changes is still written every 200 ms.
            if (syncRequested_ && !writeAt)
                writeAt = std::chrono::steady_clock::now() + writeDelay;
        }
        if (inotifyFd >= 0 && (fds[1].revents & POLLIN)) {
            bool ours = false;
            alignas(inotify_event) char buffer[16384];
            // The inotify descriptor is non-blocking, so this reads until the queue is empty and
            // read returns -1.
            for (;;) {
                ssize_t length = ::read(inotifyFd, buffer, sizeof buffer);
                if (length <= 0)
                    break;
                // Events vary in length (the fixed header plus len bytes of name), so each step
                // adds both. Only events naming the store file count; the temporaries and the lock
                // file share the folder.
                for (ssize_t at = 0; at < length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    if (event->len > 0 && fileName == event->name)
                        ours = true;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            if (ours)
                reloadFromFile();
        }
        if (writeAt && std::chrono::steady_clock::now() >= *writeAt) {
            writeAt.reset();
            {
                std::lock_guard lock(mutex_);
                // syncRequested_ is cleared before the write, so a change made during the write
                // sets it again and gets a write of its own.
                syncRequested_ = false;
            }
            // A failed write keeps its changes pending; without a retry they
            // would wait for the next change or for exit.
            if (!synchronize(true))
                writeAt = std::chrono::steady_clock::now() + retryDelay;
        }
    }
    if (inotifyFd >= 0)
        ::close(inotifyFd);
}

// MARK: Reads

std::optional<PropertyList> UserDefaults::effectiveValue(std::string_view key) const
{
    // Stored values shadow registered defaults; the caller holds mutex_.
    if (const PropertyList* value = values_.find(key))
        return *value;
    if (const PropertyList* value = registered_.find(key))
        return *value;
    return std::nullopt;
}

std::optional<PropertyList> UserDefaults::objectForKey(std::string_view key) const
{
    // The value is copied out under the lock, so later changes do not touch what the caller holds.
    std::lock_guard lock(mutex_);
    return effectiveValue(key);
}

bool UserDefaults::boolForKey(std::string_view key) const
{
    std::optional<PropertyList> value = objectForKey(key);
    if (!value)
        return false;
    // Strings are read here: "YES" or "true" in any case give true, and otherwise the leading
    // integer decides, so "12abc" is true while "no" and "0.9" are false. This comes before
    // numberOf, which would read "0.9" as 0.9 and so as true.
    if (value->isString()) {
        std::string text = lowercase(value->asString());
        if (text == "yes" || text == "true")
            return true;
        return leadingInteger(text) != 0;
    }
    std::optional<double> number = numberOf(*value);
    // Numbers count when nonzero; types numberOf cannot read give false.
    return number && *number != 0;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const
{
    std::optional<PropertyList> value = objectForKey(key);
    if (!value)
        return 0;
    // Integers pass exactly, without a trip through double that would lose precision above 2^53.
    // Strings go by their leading integer, so "3.7" gives 3; reals truncate, and booleans give 1
    // or 0.
    if (value->isInteger())
        return value->asInteger();
    if (value->isString())
        return leadingInteger(value->asString());
    std::optional<double> number = numberOf(*value);
    return number ? truncatedInteger(*number) : 0;
}

// Exposes the clamping truncation that integerForKey uses for reals.
std::int64_t UserDefaults::integerOfReal(double value)
{
    return truncatedInteger(value);
}

double UserDefaults::doubleForKey(std::string_view key) const
{
    std::optional<PropertyList> value = objectForKey(key);
    if (!value)
        return 0;
    // For example, "2.5kg" gives 2.5; types numberOf cannot read give 0.
    return numberOf(*value).value_or(0.0);
}

float UserDefaults::floatForKey(std::string_view key) const
{
    return static_cast<float>(doubleForKey(key));
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const
{
    std::optional<PropertyList> value = objectForKey(key);
    if (!value)
        return std::nullopt;
    if (value->isString())
        return value->asString();
    // Booleans read as "1" or "0" and numbers as PropertyList::description gives them; arrays,
    // dictionaries and data give nullopt.
    if (value->isBool())
        return value->asBool() ? "1" : "0";
    if (value->isInteger() || value->isReal())
        return value->description();
    return std::nullopt;
}

std::optional<PropertyList::Array> UserDefaults::arrayForKey(std::string_view key) const
{
    std::optional<PropertyList> value = objectForKey(key);
    if (!value || !value->isArray())
        return std::nullopt;
    return value->asArray();
}

std::optional<PropertyList::Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const
{
    std::optional<PropertyList> value = objectForKey(key);
    if (!value || !value->isDictionary())
        return std::nullopt;
    return value->asDictionary();
}

std::optional<PropertyList::Data> UserDefaults::dataForKey(std::string_view key) const
{
    std::optional<PropertyList> value = objectForKey(key);
    if (!value || !value->isData())
        return std::nullopt;
    return value->asData();
}

std::optional<std::string> UserDefaults::urlForKey(std::string_view key) const
{
    std::optional<PropertyList> value = objectForKey(key);
    if (!value || !value->isString())
        return std::nullopt;
    std::string text = value->asString();
    // "~" alone or "~/..." expands with HOME, so "~/a" gives HOME followed by "/a"; "~name" and an
    // unset HOME give nullopt.
    if (text.starts_with("~")) {
        const char* home = std::getenv("HOME");
        if (home == nullptr || (text.size() > 1 && text[1] != '/'))
            return std::nullopt;
        text = std::string(home) + text.substr(1);
    }
    // Absolute paths become percent-encoded file URLs.
    if (text.starts_with("/"))
        return fileURL(text);
    std::size_t colon = text.find(':');
    if (colon == 0 || colon == std::string::npos)
        return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = text[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
        if (!letter && !other)
            return std::nullopt;
    }
    return text;
}

void UserDefaults::setURL(std::string_view key, const std::optional<std::string>& url)
{
    // nullopt removes the key, so a registered default, if there is one, shows again.
    if (url) {
        set(key, *url);
    } else {
        removeObject(key);
    }
}

PropertyList::Dictionary UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(mutex_);
    // Defaults go in first and stored values over them, so a key in both shows the stored value.
    PropertyList::Dictionary result = registered_;
    for (const auto& entry : values_)
        result.set(entry.key, entry.value);
    return result;
}

// MARK: Writes

std::vector<std::shared_ptr<UserDefaults::ObserverRecord>> UserDefaults::observersOf(std::string_view key) const
{
    // The caller holds mutex_. The shared pointers are copied, so the records survive a removal
    // while notifications are delivered.
    std::vector<std::shared_ptr<ObserverRecord>> result;
    for (const auto& observer : observers_)
        if (observer->key == key)
            result.push_back(observer);
    return result;
}

void UserDefaults::changed(std::string_view key, const std::function<void()>& change)
{
    std::vector<Notification> notifications;
    {
        std::lock_guard lock(mutex_);
        // Comparing the effective value before and after means observers hear only real changes:
        // setting a key to the value its default already has, or removing a key that has no value,
        // notifies no one.
        std::optional<PropertyList> before = effectiveValue(key);
        change();
        // Marks the key so the next merge keeps this process's value over the file's.
        pendingKeys_.emplace(key);
        syncRequested_ = true;
        std::optional<PropertyList> after = effectiveValue(key);
        // Every change takes a new sequence, even one that produces no notifications.
        const std::uint64_t sequence = ++changeSequence_;
        if (before != after)
            for (auto& observer : observersOf(key))
                notifications.push_back({observer, after, sequence});
    }
    // Wakes the watcher so it schedules the delayed write.
    wake();
    // Delivered on this thread after mutex_ is released, so observers may read or change the
    // store.
    deliver(std::move(notifications));
}

void UserDefaults::set(std::string_view key, PropertyList value)
{
    // The value is moved into values_ inside the function that changed runs once under the lock.
    changed(key, [&] { values_.set(std::string(key), std::move(value)); });
}

void UserDefaults::removeObject(std::string_view key)
{
    changed(key, [&] { values_.erase(key); });
}

// Defaults live in memory only: keys are not marked pending and nothing is written. A default for
// a key that has a stored value changes nothing visible, so its observers are not called.
void UserDefaults::registerDefaults(const PropertyList::Dictionary& defaults)
{
    std::vector<Notification> notifications;
    {
        std::lock_guard lock(mutex_);
        // Only keys that have observers need a before value.
        std::vector<std::pair<std::string, std::optional<PropertyList>>> before;
        for (const auto& entry : defaults)
            if (!observersOf(entry.key).empty())
                before.emplace_back(entry.key, effectiveValue(entry.key));
        // A later registration of the same key replaces the earlier default.
        for (const auto& entry : defaults)
            registered_.set(entry.key, entry.value);
        const std::uint64_t sequence = ++changeSequence_;
        for (auto& [key, value] : before) {
            std::optional<PropertyList> after = effectiveValue(key);
            if (after != value)
                for (auto& observer : observersOf(key))
                    notifications.push_back({observer, after, sequence});
        }
    }
    // Delivered at once on the calling thread, as with set().
    deliver(std::move(notifications));
}

// MARK: File

std::vector<UserDefaults::Notification> UserDefaults::adoptFileContents(const PropertyList::Dictionary& onDisk)
{
    // Caller holds mutex_.
    PropertyList::Dictionary merged = onDisk;
    // Pending keys keep this process's state, including a removal: disk {a:1, b:2} with b removed
    // here and still pending gives {a:1}. Every other key takes the file's value, so keys that
    // other programs added or removed come in.
    for (const std::string& key : pendingKeys_) {
        if (const PropertyList* mine = values_.find(key)) {
            merged.set(key, *mine);
        } else {
            merged.erase(key);
        }
    }
    // A before value is taken once per distinct key; several observers of one key share it.
    std::map<std::string, std::optional<PropertyList>, std::less<>> before;
    for (const auto& observer : observers_)
        if (!before.contains(observer->key))
            before.emplace(observer->key, effectiveValue(observer->key));
    values_ = std::move(merged);
    const std::uint64_t sequence = ++changeSequence_;
    std::vector<Notification> notifications;
    for (const auto& observer : observers_) {
        std::optional<PropertyList> after = effectiveValue(observer->key);
        // find always succeeds, because every observer's key went into before just above, with the
        // lock still held.
        if (after != before.find(observer->key)->second)
            notifications.push_back({observer, after, sequence});
    }
    return notifications;
}

bool UserDefaults::synchronize()
{
    // The public form: changes adopted from the file are reported on the main queue.
    return synchronize(true);
}

bool UserDefaults::synchronize(bool notify)
{
    // syncMutex_ allows one merge at a time per store, shared with reloadFromFile.
    std::lock_guard syncLock(syncMutex_);
    // The folder may have been removed since the store was made.
    createPrivateFolders(file_.parent_path());

    // Other programs merge under the same lock file; the store file itself is
    // replaced by rename, so it cannot carry the lock.
    int lockFd = ::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return false;
    // Blocks until other holders of the lock file release it; an interrupted wait is retried.
    while (::flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(lockFd);
            return false;
        }
    }

    std::optional<PropertyList::Dictionary> onDisk = readStoreFile(file_);
    // An unreadable file changes nothing and leaves the keys pending.
    if (!onDisk) {
        ::flock(lockFd, LOCK_UN);
        ::close(lockFd);
        return false;
    }
    std::vector<Notification> notifications;
    std::set<std::string, std::less<>> written;
    std::optional<PropertyList::Dictionary> toWrite;
    {
        std::lock_guard lock(mutex_);
        notifications = adoptFileContents(*onDisk);
        // The merged dictionary is written only when keys are pending; otherwise values_ now
        // equals the file's contents.
        if (!pendingKeys_.empty()) {
            // A snapshot is taken under mutex_ and written outside it, so reads and sets go on
            // during the disk work. Keys set meanwhile land in the fresh pendingKeys_.
            toWrite = values_;
            written.swap(pendingKeys_);
        }
    }
    bool ok = true;
    if (toWrite) {
        std::string bytes = PropertyListWriter::xmlData(*toWrite);
        // Bytes that would not parse back as a dictionary are not written, and the old file stays.
        ok = readsBack(bytes) && replaceFileAtomically(file_, bytes);
        if (!ok) {
            std::lock_guard lock(mutex_);
            // The written keys return to pending (merge skips any that are pending again already),
            // and syncRequested_ makes the watcher try again.
            pendingKeys_.merge(written);
            syncRequested_ = true;
        }
    }
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    // With notify false, changes adopted from the file are not reported at all.
    if (notify)
        deliverOnMainQueue(std::move(notifications));
    // true when nothing was pending or the write succeeded.
    return ok;
}

void UserDefaults::reloadFromFile()
{
    // A read that raced a synchronize() could hold the file from before its
    // write; adopting it after the write cleared the pending keys would undo
    // this process's own changes.
    std::lock_guard syncLock(syncMutex_);
    // Read without the lock file.
    std::optional<PropertyList::Dictionary> onDisk = readStoreFile(file_);
    if (!onDisk)
        return;
    std::vector<Notification> notifications;
    {
        std::lock_guard lock(mutex_);
        // Once shutdown has begun, nothing more is adopted or posted.
        if (stopping_)
            return;
        notifications = adoptFileContents(*onDisk);
    }
    deliverOnMainQueue(std::move(notifications));
}

// MARK: Observers

UserDefaults::ObserverToken UserDefaults::addObserver(std::string key, Observer observer)
{
    // The callback is not called with the current value. It hears only later changes, with nullopt
    // when the key ends up with no value; several observers may watch one key.
    auto record = std::make_shared<ObserverRecord>();
    record->key = std::move(key);
    record->callback = std::move(observer);
    std::lock_guard lock(mutex_);
    // Tokens count up from nextToken_, one per call.
    record->token = nextToken_++;
    observers_.push_back(record);
    return record->token;
}

void UserDefaults::removeObserver(ObserverToken token)
{
    // Released after the lock: what the observer holds may use this store as it goes.
    std::shared_ptr<ObserverRecord> removed;
    std::lock_guard lock(mutex_);
    // An unknown token changes nothing.
    for (auto it = observers_.begin(); it != observers_.end(); ++it) {
        if ((*it)->token == token) {
            // Deliveries already queued on the main queue check this flag.
            (*it)->active = false;
            removed = std::move(*it);
            observers_.erase(it);
            return;
        }
    }
}

void UserDefaults::deliver(std::vector<Notification> notifications)
{
    // Uses nothing of the store beyond the notifications, so the main-queue task needs only them.
    for (Notification& notification : notifications) {
        ObserverRecord& observer = *notification.observer;
        {
            // Changes found in the file reach observers later, on the main
            // queue; one must not undo a newer change delivered meanwhile.
            std::lock_guard lock(observer.deliveryMutex);
            // Example: a set() delivers sequence 9 on its own thread, and a file change with
            // sequence 8, queued earlier, reaches the main queue afterwards and is skipped.
            if (notification.sequence <= observer.lastDelivered)
                continue;
            observer.lastDelivered = notification.sequence;
        }
        // The callback runs outside deliveryMutex.
        if (observer.active)
            observer.callback(notification.value);
    }
}

void UserDefaults::deliverOnMainQueue(std::vector<Notification> notifications)
{
    // Nothing is posted when no observer's value changed.
    if (notifications.empty())
        return;
    DispatchQueue::main().async(
        [notifications = std::move(notifications)]() mutable { deliver(std::move(notifications)); });
}

} // namespace tactivo::platform

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/foundation/PropertyList.h"

namespace tactivo::platform {

// A settings store kept as one XML property-list file, shared between programs.
//
// Values the user set hide the registered defaults (kept in memory only); an
// unset key reads false / 0 / nullopt. Changes are written back by
// synchronize(), and soon after every change by a background thread: the file
// is merged under flock (keys this process changed since its last sync win,
// everything else comes from the file) and replaced atomically. Writes of
// other programs are picked up through inotify.
//
// Observers of a key are called when its value (including registered defaults)
// changes: synchronously on the writing thread for changes made through this
// object, on the main queue for changes found in the file. All operations are
// thread-safe.
class UserDefaults {
public:
    using Observer = std::function<void(const std::optional<PropertyList>& newValue)>;
    using ObserverToken = std::uint64_t;

    // The store of a named suite (e.g. the app group), one per process and
    // name; nullptr when the suite is unavailable or the name is no plain file name.
    static std::shared_ptr<UserDefaults> suite(const std::string& suiteName);
    // The running program's own store, named by its program identifier.
    static std::shared_ptr<UserDefaults> standard();
    // Set once at start-up ("com.quorbel.Tactivo"); the plug-in sets its own
    // rather than deriving one from the host. A name that is no plain file name is refused.
    static bool setProgramIdentifier(const std::string& identifier);
    static std::string programIdentifier();

    // Makes suite() answer nullptr, so that the paths without a shared store can be tested.
    static void setSuiteAvailableForTesting(bool available);
    // Flushes and forgets the per-process stores, so that the next suite() or
    // standard() call opens the file in the current settings folder.
    static void resetForTesting();
    // Stops the watchers of the per-process stores and writes their pending
    // changes; registered to run at exit.
    static void flushProcessStores();
    // Writes and forgets the per-process stores nobody else holds, ending their
    // watchers; the next suite() or standard() call opens the file again
    // (registered defaults are not kept). For a plug-in whose last instance
    // went, since its host may keep it loaded.
    static void releaseUnusedStores();

    // A store over the given file; suite() and standard() are the usual ways in.
    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // In memory only; they answer for every key the user has not set.
    void registerDefaults(const PropertyList::Dictionary& defaults);

    std::optional<PropertyList> objectForKey(std::string_view key) const;
    // Numbers and "YES"/"true" texts count; anything else is false.
    bool boolForKey(std::string_view key) const;
    // Reals are cut toward zero; texts are read as their leading integer.
    std::int64_t integerForKey(std::string_view key) const;
    // How integerForKey reads a real: cut toward zero, clamped to the integer
    // range, NaN as 0.
    static std::int64_t integerOfReal(double value);
    float floatForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    // Numbers are given as their text.
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<PropertyList::Array> arrayForKey(std::string_view key) const;
    std::optional<PropertyList::Dictionary> dictionaryForKey(std::string_view key) const;
    std::optional<PropertyList::Data> dataForKey(std::string_view key) const;
    // URLs are kept as their text. A stored absolute path ("/..." or "~/...")
    // reads as a file URL; other text must be an absolute URL ("scheme:...").
    std::optional<std::string> urlForKey(std::string_view key) const;
    // nullopt removes the key.
    void setURL(std::string_view key, const std::optional<std::string>& url);
    // The user's values over the registered defaults.
    PropertyList::Dictionary dictionaryRepresentation() const;

    void set(std::string_view key, PropertyList value);
    void removeObject(std::string_view key);

    // Merges with the file and writes it if this process changed anything.
    // False when the file could not be written, or what would replace it does not
    // read back (the old file is kept and the changes stay pending).
    bool synchronize();

    ObserverToken addObserver(std::string key, Observer observer);
    void removeObserver(ObserverToken token);

    // Re-reads the file now, as the inotify watcher does when another program wrote it.
    void reloadFromFile();

private:
    struct ObserverRecord;
    struct Notification;

    std::optional<PropertyList> effectiveValue(std::string_view key) const;
    std::vector<std::shared_ptr<ObserverRecord>> observersOf(std::string_view key) const;
    // Adopts the file's contents (keeping this process's pending changes) and
    // returns the notifications for keys whose value changed.
    std::vector<Notification> adoptFileContents(const PropertyList::Dictionary& onDisk);
    static void deliver(std::vector<Notification> notifications);
    static void deliverOnMainQueue(std::vector<Notification> notifications);
    void changed(std::string_view key, const std::function<void()>& change);
    bool synchronize(bool notify);
    void watch();
    void wake();
    void shutdown();

    const std::filesystem::path file_;
    const std::filesystem::path lockFile_;

    mutable std::mutex mutex_;
    PropertyList::Dictionary values_;
    PropertyList::Dictionary registered_;
    std::set<std::string, std::less<>> pendingKeys_;
    std::vector<std::shared_ptr<ObserverRecord>> observers_;
    ObserverToken nextToken_ = 1;
    std::uint64_t changeSequence_ = 0;

    // Serialises whole synchronisations; taken before mutex_.
    std::mutex syncMutex_;

    int wakeFd_ = -1;
    bool syncRequested_ = false;
    bool stopping_ = false;
    std::thread watcher_;
};

} // namespace tactivo::platform

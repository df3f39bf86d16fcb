#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tactivo {

class DirectoryMonitor;

// The process's one inotify instance and its one reader thread, shared by
// every directory monitor (the per-user limit on instances is small; watches
// are plentiful). Each read batch announces every monitor it concerns once.
// Monitors that watch the same folder share its watch; the watch goes with
// the last of them. Changes of names starting with "." are not announced.
// Nothing here blocks on the reader: adding and removing
// watches are safe from any thread, the reader's own included.
class DirectoryMonitorEvents {
public:
    // Entry changes only: creations, removals and renames inside the folder.
    static constexpr std::uint32_t watchedEvents = 0x00000100 /* IN_CREATE */ | 0x00000200 /* IN_DELETE */ |
                                                   0x00000040 /* IN_MOVED_FROM */ | 0x00000080 /* IN_MOVED_TO */ |
                                                   0x01000000 /* IN_ONLYDIR */;

    static DirectoryMonitorEvents& shared();

    // The watch descriptor, or -1 when the folder cannot be watched.
    int addWatch(const std::filesystem::path& folder, const std::shared_ptr<DirectoryMonitor>& monitor);
    void removeWatch(int watch, const DirectoryMonitor* monitor);
    // The watch a monitor of `folder` would get now: the one it has unless the
    // folder was replaced (renamed over, or removed and made again) since.
    // Makes and keeps no watch of its own; -1 when the folder cannot be watched.
    int currentWatch(const std::filesystem::path& folder);

    // The inotify descriptor, -1 before the first watch or when none could be made.
    int descriptor() const;

    // With no watch left, closes the descriptor and waits for the reader to
    // end; the next watch starts both again. For a plug-in whose last
    // instance went, since its host may keep it loaded. Not on the reader.
    void endReaderIfUnwatched();

private:
    DirectoryMonitorEvents() = default;
    bool startLocked();
    void readEvents(int descriptor, int wake);
    // A watch (or a monitor) with news, and whether a folder came or went there.
    struct Change {
        int watch;
        bool folders;
        std::shared_ptr<DirectoryMonitor> monitor;
    };
    std::vector<Change> monitorsFor(const std::vector<Change>& watches, bool all);

    struct Watcher {
        const DirectoryMonitor* monitor;
        std::weak_ptr<DirectoryMonitor> reference;
    };

    mutable std::mutex mutex_;
    int descriptor_ = -1;
    // Ends the reader's wait.
    int wake_ = -1;
    std::thread reader_;
    std::map<int, std::vector<Watcher>> watches_;
};

} // namespace tactivo

/*
 * Runs one inotify instance for the whole process, with a reader thread that polls it together
 * with an eventfd used to stop it. addWatch creates the descriptor and reader on first use and
 * files each monitor under its watch number. removeWatch drops a monitor, and removes the kernel
 * watch once that watch's list is empty. The reader folds each read batch into one Change per
 * watch, maps those to live monitors through monitorsFor under the mutex, forgets the watches the
 * kernel reports as ignored, then calls each monitor outside the lock. endReaderIfUnwatched takes
 * the descriptors and thread out under the lock, wakes the reader and joins it.
 */
#include "app/effects/DirectoryMonitorEvents.h"

#include "app/effects/DirectoryMonitor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace tactivo {

// Keeps the header's literal mask in step with the system constants, so a platform that numbers
// them differently fails to compile.
static_assert(DirectoryMonitorEvents::watchedEvents ==
              (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR));

DirectoryMonitorEvents& DirectoryMonitorEvents::shared()
{
    // Lives as long as the process: its reader thread never has to be joined.
    static DirectoryMonitorEvents* events = new DirectoryMonitorEvents();
    return *events;
}

int DirectoryMonitorEvents::descriptor() const
{
    std::lock_guard lock(mutex_);
    return descriptor_;
}

bool DirectoryMonitorEvents::startLocked()
{
    // Already started: every later watch reuses the one descriptor and reader.
    if (descriptor_ >= 0)
        return true;
    descriptor_ = ::inotify_init1(IN_CLOEXEC);
    if (descriptor_ < 0)
        return false;
    // When eventfd fails, wake_ is negative: the reader then polls the inotify descriptor alone,
    // and endReaderIfUnwatched leaves it running.
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    // The thread object only, kept for endReaderIfUnwatched(): the process
    // never has to join it.
    if (reader_.joinable())
        reader_.detach();
    // The reader gets its own copies of both descriptors, so the members can be reset under the
    // lock while the thread still uses the old values until it is woken.
    reader_ = std::thread([this, descriptor = descriptor_, wake = wake_] { readEvents(descriptor, wake); });
    return true;
}

void DirectoryMonitorEvents::endReaderIfUnwatched()
{
    std::thread reader;
    int descriptor = -1;
    int wake = -1;
    {
        std::lock_guard lock(mutex_);
        if (descriptor_ < 0 || !watches_.empty() || wake_ < 0)
            return;
        // Takes the thread and descriptors out while locked, so an addWatch that comes in
        // meanwhile starts a fresh pair instead of reusing these.
        reader.swap(reader_);
        std::swap(descriptor, descriptor_);
        std::swap(wake, wake_);
    }
    const std::uint64_t one = 1;
    // One 8-byte increment makes the eventfd readable; the reader sees activity on it and returns,
    // so the join below ends.
    [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    if (reader.joinable())
        reader.join();
    ::close(descriptor);
    ::close(wake);
}

int DirectoryMonitorEvents::addWatch(const std::filesystem::path& folder,
                                     const std::shared_ptr<DirectoryMonitor>& monitor)
{
    std::lock_guard lock(mutex_);
    if (!startLocked())
        return -1;
    // Never through a link: a folder swapped for one is not watched.
    const int watch = ::inotify_add_watch(descriptor_, folder.c_str(), watchedEvents | IN_DONT_FOLLOW);
    if (watch < 0)
        return -1;
    // Monitors of one folder get the same watch number from the kernel and share its entry. The
    // raw pointer identifies the monitor for removal; the weak reference lets the reader skip
    // monitors already destroyed.
    watches_[watch].push_back({monitor.get(), monitor});
    return watch;
}

int DirectoryMonitorEvents::currentWatch(const std::filesystem::path& folder)
{
    std::lock_guard lock(mutex_);
    if (descriptor_ < 0)
        return -1;
    // The same folder answers its existing watch; a new one a new watch, which
    // no monitor owns yet and so goes again at once.
    const int watch = ::inotify_add_watch(descriptor_, folder.c_str(), watchedEvents | IN_DONT_FOLLOW);
    if (watch >= 0 && !watches_.contains(watch))
        ::inotify_rm_watch(descriptor_, watch);
    return watch;
}

void DirectoryMonitorEvents::removeWatch(int watch, const DirectoryMonitor* monitor)
{
    std::lock_guard lock(mutex_);
    auto found = watches_.find(watch);
    if (found == watches_.end())
        return;
    // Removes only this monitor's entries; the kernel watch stays while another monitor of the
    // folder is still listed.
    std::erase_if(found->second, [monitor](const Watcher& watcher) { return watcher.monitor == monitor; });
    if (!found->second.empty())
        return;
    watches_.erase(found);
    ::inotify_rm_watch(descriptor_, watch);
}

// Turns a batch's watches into distinct live monitors, merging the folders flag when one monitor
// turns up under several watches. With all set (a queue overflow), every live monitor is returned
// with folders true.
std::vector<DirectoryMonitorEvents::Change> DirectoryMonitorEvents::monitorsFor(const std::vector<Change>& watches,
                                                                                bool all)
{
    std::vector<Change> monitors;
    auto collect = [&monitors](const std::vector<Watcher>& watchers, bool folders) {
        for (const Watcher& watcher : watchers) {
            auto monitor = watcher.reference.lock();
            if (!monitor)
                continue;
            auto found = std::find_if(monitors.begin(), monitors.end(),
                                      [&](const Change& change) { return change.monitor == monitor; });
            // The watch field is 0 here: results are keyed by monitor.
            if (found == monitors.end())
                monitors.push_back({0, folders, std::move(monitor)});
            else
                found->folders = found->folders || folders;
        }
    };
    std::lock_guard lock(mutex_);
    if (all) {
        for (const auto& entry : watches_)
            collect(entry.second, true);
        return monitors;
    }
    for (const Change& change : watches) {
        if (auto found = watches_.find(change.watch); found != watches_.end())
            collect(found->second, change.folders);
    }
    return monitors;
}

void DirectoryMonitorEvents::readEvents(int descriptor, int wake)
{
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        pollfd waits[2] = {{descriptor, POLLIN, 0}, {wake, POLLIN, 0}};
        // Without a wake eventfd only the inotify descriptor is polled; the wait has no timeout.
        if (::poll(waits, wake >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any activity on the wake descriptor, error or hangup included, ends the thread without
        // reading.
        if (waits[1].revents != 0)
            return;
        const ssize_t length = ::read(descriptor, buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        std::vector<Change> changed;
        std::vector<int> gone;
        bool overflow = false;
        for (ssize_t offset = 0; offset < length;) {
            struct inotify_event event;
            std::memcpy(&event, buffer + offset, sizeof event);
            // Each record is a header followed by len bytes of padded name: with len 16, the next
            // record starts 16 bytes past the end of this header.
            offset += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                // Changes were lost: every folder may have changed.
                overflow = true;
                continue;
            }
            if (event.mask & IN_IGNORED) {
                gone.push_back(event.wd);
                continue;
            }
            // Dot-names are never listed: a library write's temporary
            // announces nothing until it is renamed into place.
            if (event.len > 0 && buffer[offset - static_cast<ssize_t>(event.len)] == '.')
                continue;
            // One folder entry among a watch's events marks that watch's whole change as
            // concerning folders.
            const bool folder = (event.mask & IN_ISDIR) != 0;
            const int watch = event.wd;
            auto found = std::find_if(changed.begin(), changed.end(),
                                      [watch](const Change& change) { return change.watch == watch; });
            if (found == changed.end())
                changed.push_back({watch, folder, nullptr});
            else
                found->folders = found->folders || folder;
        }
        // Resolved before the ignored watches are erased, so a folder's last events in the same
        // batch still reach its monitors.
        const auto monitors = monitorsFor(changed, overflow);
        if (!gone.empty()) {
            // The folders went, and their watches with them.
            std::lock_guard lock(mutex_);
            // Only erased from the map: the kernel has already dropped these watches.
            for (int watch : gone)
                watches_.erase(watch);
        }
        // Called without the lock: a monitor's delegate may stop monitors.
        for (const Change& change : monitors)
            change.monitor->observeChange(change.folders);
    }
}

} // namespace tactivo

#include "app/effects/DirectoryMonitorPublisher.h"

#include "app/effects/DirectoryMonitorEvents.h"
#include "app/effects/DocumentTrackerFolderWalk.h"

#include <set>
#include <utility>

namespace tactivo {

namespace fs = std::filesystem;

std::shared_ptr<DirectoryMonitorPublisher> DirectoryMonitorPublisher::create(fs::path url)
{
    auto publisher = std::make_shared<DirectoryMonitorPublisher>(Private{}, std::move(url));
    std::lock_guard lock(publisher->mutex_);
    publisher->watchTreeLocked();
    return publisher;
}

DirectoryMonitorPublisher::DirectoryMonitorPublisher(Private, fs::path url) : url_(std::move(url))
{ }

DirectoryMonitorPublisher::~DirectoryMonitorPublisher()
{
    for (const auto& monitor : monitors_)
        monitor->stopMonitoring();
}

void DirectoryMonitorPublisher::watchTreeLocked()
{
    addMonitorLocked(url_);
    subdirectories_ = enumerateSubfolders(url_);
    for (const fs::path& folder : subdirectories_)
        addMonitorLocked(folder);
}

void DirectoryMonitorPublisher::addMonitorLocked(const fs::path& folder)
{
    auto monitor = std::make_shared<DirectoryMonitor>(folder);
    monitor->setDelegate(weak_from_this());
    monitor->startMonitoring();
    monitors_.push_back(std::move(monitor));
}

void DirectoryMonitorPublisher::stopAll()
{
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (const auto& monitor : monitors_)
        monitor->stopMonitoring();
    monitors_.clear();
}

std::vector<std::shared_ptr<DirectoryMonitor>> DirectoryMonitorPublisher::monitors() const
{
    std::lock_guard lock(mutex_);
    return monitors_;
}

std::vector<fs::path> DirectoryMonitorPublisher::subdirectories() const
{
    std::lock_guard lock(mutex_);
    return subdirectories_;
}

void DirectoryMonitorPublisher::directoryMonitorDidObserveChange(const std::shared_ptr<DirectoryMonitor>& monitor)
{
    subject_.send(monitor);
    std::shared_ptr<DirectoryMonitor> root;
    {
        std::lock_guard lock(mutex_);
        // Only a folder coming or going changes the set: files need no walk.
        if (stopped_ || !monitor->changeConcernsFolders() || watchesCurrentTreeLocked())
            return;
        // The new monitors come first: folders that stay keep their watch
        // throughout, as monitors of one folder share it. Then every old one
        // stops, the reporting one too: stopping never waits for the reader.
        std::vector<std::shared_ptr<DirectoryMonitor>> old = std::move(monitors_);
        monitors_.clear();
        watchTreeLocked();
        for (const auto& monitor : old)
            monitor->stopMonitoring();
        root = monitors_.front();
    }
    subject_.send(root);
}

bool DirectoryMonitorPublisher::watchesCurrentTreeLocked() const
{
    if (enumerateSubfolders(url_) != subdirectories_)
        return false;
    // The same names may hide other folders: a sync client swaps a folder for
    // a copy by renames, and the old watch follows the old folder away.
    for (const auto& monitor : monitors_) {
        if (DirectoryMonitorEvents::shared().currentWatch(monitor->url()) !=
            monitor->monitoredDirectoryFileDescriptor())
            return false;
    }
    return true;
}

std::vector<fs::path> DirectoryMonitorPublisher::enumerateSubfolders(const fs::path& folder)
{
    std::set<fs::path> folders;
    DocumentTrackerFolderWalk::walk(folder, [&folders](const fs::path& url, bool isDirectory) {
        if (isDirectory)
            folders.insert(url);
    });
    return {folders.begin(), folders.end()};
}

} // namespace tactivo

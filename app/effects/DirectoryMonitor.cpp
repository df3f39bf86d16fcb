/*
 * Ties one watched folder to the shared event reader. Starting registers a watch at most once,
 * since started_ stays set even after a stop. Stopping hands the watch back outside the lock, and
 * reports reach the delegate only while a watch is held.
 */
#include "app/effects/DirectoryMonitor.h"

#include "app/effects/DirectoryMonitorEvents.h"

#include <utility>

namespace tactivo {

DirectoryMonitor::DirectoryMonitor(std::filesystem::path url) : url_(std::move(url))
{ }

DirectoryMonitor::~DirectoryMonitor()
{
    if (watch_ >= 0)
        DirectoryMonitorEvents::shared().removeWatch(watch_, this);
}

void DirectoryMonitor::setDelegate(std::weak_ptr<DirectoryMonitorDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void DirectoryMonitor::startMonitoring()
{
    std::lock_guard lock(mutex_);
    if (started_)
        return;
    started_ = true;
    watch_ = DirectoryMonitorEvents::shared().addWatch(url_, shared_from_this());
}

void DirectoryMonitor::stopMonitoring()
{
    int watch;
    {
        std::lock_guard lock(mutex_);
        // Clearing watch_ under the lock keeps the destructor from removing the same watch again,
        // and removeWatch runs after the lock is released.
        watch = std::exchange(watch_, -1);
        delegate_.reset();
    }
    if (watch >= 0)
        DirectoryMonitorEvents::shared().removeWatch(watch, this);
}

int DirectoryMonitor::monitoredDirectoryFileDescriptor() const
{
    std::lock_guard lock(mutex_);
    return watch_;
}

void DirectoryMonitor::observeChange(bool folders)
{
    std::shared_ptr<DirectoryMonitorDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        if (watch_ < 0)
            return;
        delegate = delegate_.lock();
    }
    // Written outside the lock; the delegate reads it during the call below, on the same reader
    // thread.
    changeConcernsFolders_ = folders;
    if (delegate)
        delegate->directoryMonitorDidObserveChange(shared_from_this());
}

} // namespace tactivo

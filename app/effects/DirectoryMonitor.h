#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

namespace tactivo {

class DirectoryMonitor;

// Told about every change a monitor sees, on the directory monitors' reader thread.
class DirectoryMonitorDelegate {
public:
    virtual ~DirectoryMonitorDelegate() = default;
    virtual void directoryMonitorDidObserveChange(const std::shared_ptr<DirectoryMonitor>& monitor) = 0;
};

// Watches one folder for changes of its entries (created, removed, renamed;
// not changes of a file's contents in place). Create through make_shared.
// A stopped monitor is not restarted; make a new one.
class DirectoryMonitor : public std::enable_shared_from_this<DirectoryMonitor> {
public:
    explicit DirectoryMonitor(std::filesystem::path url);
    ~DirectoryMonitor();
    DirectoryMonitor(const DirectoryMonitor&) = delete;
    DirectoryMonitor& operator=(const DirectoryMonitor&) = delete;

    // Held weakly.
    void setDelegate(std::weak_ptr<DirectoryMonitorDelegate> delegate);

    // Starts an idle monitor; does nothing to a running or stopped one.
    void startMonitoring();
    // Ends the watch and forgets the delegate. Never blocks: callable from the
    // reader thread while it reports this monitor.
    void stopMonitoring();

    // The watch descriptor; -1 while idle or when the folder could not be watched.
    int monitoredDirectoryFileDescriptor() const;
    const std::filesystem::path& url() const { return url_; }

    // The reader's report of a change: tells the delegate, if still there.
    // `folders`: a folder was among the entries that changed.
    void observeChange(bool folders = true);
    // During the delegate's call: whether the change concerned a folder.
    bool changeConcernsFolders() const { return changeConcernsFolders_; }

private:
    const std::filesystem::path url_;
    mutable std::mutex mutex_;
    std::weak_ptr<DirectoryMonitorDelegate> delegate_;
    int watch_ = -1;
    bool started_ = false;
    // Written and read on the reader thread only.
    bool changeConcernsFolders_ = true;
};

} // namespace tactivo

#pragma once

#include "app/effects/DirectoryMonitor.h"
#include "app/effects/DirectoryMonitorSubject.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace tactivo {

// Watches a root folder and every folder below it (hidden ones excepted), one
// monitor each, and announces every change on `subject` with the monitor that
// saw it, on the reader thread. A change that adds or removes folders rebuilds
// the monitors after it is announced, then announces the root once more: what
// changed while the watches were replaced is listed too. Change handling is
// serialised; stopAll() may come from any thread. Create with create().
class DirectoryMonitorPublisher : public DirectoryMonitorDelegate,
                                  public std::enable_shared_from_this<DirectoryMonitorPublisher> {
    struct Private { };

public:
    static std::shared_ptr<DirectoryMonitorPublisher> create(std::filesystem::path url);
    DirectoryMonitorPublisher(Private, std::filesystem::path url);
    ~DirectoryMonitorPublisher() override;

    const std::filesystem::path& url() const { return url_; }
    DirectoryMonitorSubject& subject() { return subject_; }

    // Stops every monitor and empties the list; the publisher stays, watching nothing.
    void stopAll();

    // The root's monitor first, then one per folder below it.
    std::vector<std::shared_ptr<DirectoryMonitor>> monitors() const;
    std::vector<std::filesystem::path> subdirectories() const;

    void directoryMonitorDidObserveChange(const std::shared_ptr<DirectoryMonitor>& monitor) override;

    // Every folder below `folder`, in path order.
    static std::vector<std::filesystem::path> enumerateSubfolders(const std::filesystem::path& folder);

private:
    void watchTreeLocked();
    // Whether the monitors still watch the folders now under the root.
    bool watchesCurrentTreeLocked() const;
    void addMonitorLocked(const std::filesystem::path& folder);

    const std::filesystem::path url_;
    DirectoryMonitorSubject subject_;
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> subdirectories_;
    std::vector<std::shared_ptr<DirectoryMonitor>> monitors_;
    bool stopped_ = false;
};

} // namespace tactivo

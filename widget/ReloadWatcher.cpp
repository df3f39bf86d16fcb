/*
 * Watches the widgets folder with inotify and calls the callback when the kind's reload file is
 * renamed in, written or touched. start makes the folder when needed, opens a non-blocking inotify
 * descriptor and hands it to a QSocketNotifier. Each activation of the notifier drains all pending
 * events in readEvents. A second start returns true without doing anything, and the descriptor
 * lives until destruction.
 */
#include "widget/ReloadWatcher.h"

#include "widget/UsageReader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tactivo::glintpad {

namespace fs = std::filesystem;

namespace {

bool ensureFolder(const fs::path& folder)
{
    std::error_code error;
    if (fs::is_directory(folder, error))
        return true;
    const fs::path parent = folder.parent_path();
    // Parents are made first, recursively. The parent != folder test stops at the root, whose
    // parent is itself.
    if (!parent.empty() && parent != folder && !ensureFolder(parent))
        return false;
    // EEXIST counts as success, so a folder that appeared in the meantime does not make the start
    // fail.
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

ReloadWatcher::ReloadWatcher(std::string_view kind, std::function<void()> onReload)
    : fileName_(std::string(kind) + ".reload"), onReload_(std::move(onReload))
{ }

ReloadWatcher::~ReloadWatcher()
{
    // The notifier is dropped before the descriptor is closed, so it never watches a closed
    // descriptor.
    notifier_.reset();
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

fs::path ReloadWatcher::folder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && fs::path(runtime).is_absolute())
        return fs::path(runtime) / "tactivo" / "widgets";
    return UsageReader::groupContainerPath() / "widgets";
}

bool ReloadWatcher::start()
{
    if (descriptor_ >= 0)
        return true;
    const fs::path watched = folder();
    if (!ensureFolder(watched)) {
        std::fprintf(stderr, "glintpad: cannot make %s: %s\n", watched.c_str(), std::strerror(errno));
        return false;
    }
    descriptor_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor_ < 0)
        return false;
    // A rename into place, a write in place, or a touch.
    if (::inotify_add_watch(descriptor_, watched.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB) < 0) {
        std::fprintf(stderr, "glintpad: cannot watch %s: %s\n", watched.c_str(), std::strerror(errno));
        ::close(descriptor_);
        descriptor_ = -1;
        return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readEvents(); });
    return true;
}

void ReloadWatcher::readEvents()
{
    bool requested = false;
    alignas(inotify_event) char buffer[4096];
    ssize_t length;
    // On the non-blocking descriptor, reading repeats until a read returns nothing or fails, which
    // empties everything this activation reported.
    while ((length = ::read(descriptor_, buffer, sizeof buffer)) > 0) {
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Events on the watched folder itself carry len zero. Each record is the fixed header
            // followed by len bytes of null-padded name, and the offset steps over both.
            if (event->len > 0 && fileName_ == event->name)
                requested = true;
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // Requests that arrived together are one reload.
    if (requested && onReload_)
        onReload_();
}

} // namespace tactivo::glintpad

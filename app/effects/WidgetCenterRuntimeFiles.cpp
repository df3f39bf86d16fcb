/*
 * Signals widget reloads by replacing a stamp file for each widget kind. folder picks the runtime
 * folder and can create it. reloadFile checks the kind and forms the path. reloadTimelines writes
 * the current time to a hidden temporary file beside the target and renames it over the target,
 * logging each failure instead of returning it.
 */
#include "app/effects/WidgetCenterRuntimeFiles.h"

#include "core/storage/StorageFiles.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/SystemLog.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace tactivo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view widgetLogCategory = "widgets";

// Creates missing ancestors first, recursing upward until it meets an existing directory or an
// empty parent. The parent != folder test stops at a root, whose parent is itself.
bool ensureFolder(const fs::path& folder)
{
    std::error_code error;
    if (fs::is_directory(folder, error))
        return true;
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder && !ensureFolder(parent))
        return false;
    // EEXIST counts as success, so a folder made by someone else between the check and mkdir does
    // not fail the call.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        platform::SystemLog::log(widgetLogCategory,
                                 "cannot create " + folder.string() + ": " + std::generic_category().message(errno));
        return false;
    }
    return true;
}

} // namespace

std::optional<fs::path> WidgetCenterRuntimeFiles::folder(bool create)
{
    fs::path result;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative XDG_RUNTIME_DIR is ignored in favour of the group container.
    if (runtime != nullptr && fs::path(runtime).is_absolute())
        result = fs::path(runtime) / "tactivo" / "widgets";
    else
        result = platform::Folders::groupContainer() / "widgets";
    if (create && !ensureFolder(result))
        return std::nullopt;
    return result;
}

std::optional<fs::path> WidgetCenterRuntimeFiles::reloadFile(std::string_view kind, bool create)
{
    // The leading-dot test keeps a kind from taking one of the hidden names used for temporary
    // files.
    if (!StorageFiles::isPlainPathComponent(kind) || kind.front() == '.')
        return std::nullopt;
    auto base = folder(create);
    if (!base)
        return std::nullopt;
    return *base / (std::string(kind) + ".reload");
}

void WidgetCenterRuntimeFiles::reloadTimelines(std::string_view kind)
{
    auto file = reloadFile(kind, true);
    if (!file) {
        platform::SystemLog::log(widgetLogCategory, "no reload file for widget kind " + std::string(kind));
        return;
    }
    // A new file renamed over the old one: a watcher never sees it half
    // written, and a link or pipe planted at the path is replaced, never
    // followed or waited on. The hidden name is no kind's reload file.
    std::string temporary = (file->parent_path() / ("." + file->filename().string() + ".XXXXXX")).string();
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        platform::SystemLog::log(widgetLogCategory,
                                 "cannot write " + file->string() + ": " + std::generic_category().message(errno));
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Seconds and nanoseconds are joined by a dot without padding, so 12 s and 5 ns give "12.5\n".
    const std::string stamp = std::to_string(now.tv_sec) + "." + std::to_string(now.tv_nsec) + "\n";
    const bool written = ::write(descriptor, stamp.data(), stamp.size()) == static_cast<ssize_t>(stamp.size());
    // errno is saved here because close may overwrite it.
    const int writeError = errno;
    ::close(descriptor);
    // On either failure the temporary file is removed, and the error logged is the write's or the
    // rename's.
    if (!written || ::rename(temporary.c_str(), file->c_str()) != 0) {
        const int error = written ? errno : writeError;
        ::unlink(temporary.c_str());
        platform::SystemLog::log(widgetLogCategory,
                                 "cannot write " + file->string() + ": " + std::generic_category().message(error));
    }
}

} // namespace tactivo

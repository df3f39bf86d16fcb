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
#include <unistd.h>

namespace tactivo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view logCategory = "widgets";

bool ensureFolder(const fs::path& folder)
{
    std::error_code error;
    if (fs::is_directory(folder, error))
        return true;
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder && !ensureFolder(parent))
        return false;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        platform::SystemLog::log(logCategory,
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
    if (runtime != nullptr && fs::path(runtime).is_absolute())
        result = fs::path(runtime) / "tactivo";
    else
        result = platform::Folders::cacheHome() / "tactivo" / "runtime";
    if (create && !ensureFolder(result))
        return std::nullopt;
    return result;
}

std::optional<fs::path> WidgetCenterRuntimeFiles::reloadFile(std::string_view kind, bool create)
{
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
        platform::SystemLog::log(logCategory, "no reload file for widget kind " + std::string(kind));
        return;
    }
    // Never follow a link planted there, and never wait on a FIFO.
    const int descriptor = ::open(file->c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        platform::SystemLog::log(logCategory,
                                 "cannot touch " + file->string() + ": " + std::generic_category().message(errno));
        return;
    }
    if (::futimens(descriptor, nullptr) != 0)
        platform::SystemLog::log(logCategory,
                                 "cannot touch " + file->string() + ": " + std::generic_category().message(errno));
    ::close(descriptor);
}

} // namespace tactivo

#pragma once

#include <QSocketNotifier>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tactivo::glintpad {

// Follows the program's reload requests for one widget kind: the file
// "<kind>.reload" in the widgets folder, renamed into place (or written) on
// each request. Only the file's change counts, never what it holds.
class ReloadWatcher {
public:
    ReloadWatcher(std::string_view kind, std::function<void()> onReload);
    ~ReloadWatcher();
    ReloadWatcher(const ReloadWatcher&) = delete;
    ReloadWatcher& operator=(const ReloadWatcher&) = delete;

    // Starts watching, making the folder (mode 0700) when missing; false when
    // that cannot be done.
    bool start();

    // $XDG_RUNTIME_DIR/tactivo/widgets, else "widgets" in the app-group container.
    static std::filesystem::path folder();

private:
    void readEvents();

    std::string fileName_;
    std::function<void()> onReload_;
    int descriptor_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace tactivo::glintpad

#pragma once

#include "app/effects/WidgetCenter.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace tactivo {

// Reload requests as files the widget program watches: one file per widget
// kind in the user's runtime folder, written anew and renamed into place on
// every request, so a watcher sees one complete file appear each time.
class WidgetCenterRuntimeFiles : public WidgetCenter {
public:
    void reloadTimelines(std::string_view kind) override;

    // $XDG_RUNTIME_DIR/tactivo/widgets, else "widgets" in the app-group
    // container (both private to the user); made with mode 0700 when `create`.
    static std::optional<std::filesystem::path> folder(bool create);
    // "<folder>/<kind>.reload"; absent when the kind is not one plain name.
    static std::optional<std::filesystem::path> reloadFile(std::string_view kind, bool create = false);
};

} // namespace tactivo

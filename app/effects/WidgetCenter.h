#pragma once

#include <memory>
#include <string_view>

namespace tactivo {

// Asks the widget program to read its data again and rebuild its timeline.
class WidgetCenter {
public:
    virtual ~WidgetCenter() = default;

    // Requests a reload of every widget of `kind`; returns at once.
    virtual void reloadTimelines(std::string_view kind) = 0;

    // The process-wide centre: a WidgetCenterRuntimeFiles unless replaced.
    static std::shared_ptr<WidgetCenter> shared();
    // Replaces it (tests install a fake); null restores the default.
    static void setShared(std::shared_ptr<WidgetCenter> center);
};

} // namespace tactivo

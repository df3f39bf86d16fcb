#pragma once

#include <functional>
#include <string>

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

namespace tactivo::lv2host {

// What the host hands its in-process UI: the plug-in, its running instance
// (its LV2_Handle is what instance-access gives) and the host's features
// (urid:map among them).
struct HostUISession {
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    const LV2_Feature* const* features = nullptr;
    // True while the host wants the UI open; the UI's loop ends once it
    // reads false.
    std::function<bool()> keepOpen;
};

// Opens the plug-in's UI in this process and runs its idle loop on the
// calling thread until keepOpen() answers false or the UI closes. False when
// no UI could be opened (the host then renders without one). The host's own
// default opens none.
bool runHostUI(const HostUISession& session);

} // namespace tactivo::lv2host

#include "tools/lv2host/HostUI.h"

namespace tactivo::lv2host {

// Weak, so a build with the UI's own definition links that one instead.
__attribute__((weak)) bool runHostUI(const HostUISession&)
{
    return false;
}

} // namespace tactivo::lv2host

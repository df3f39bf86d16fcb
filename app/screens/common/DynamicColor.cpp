/*
 * Resolves for the appearance the platform service reports as current.
 */
#include "app/screens/common/DynamicColor.h"

#include "platform/ui/AppearanceService.h"

namespace tactivo {

Color DynamicColor::resolved() const
{
    return resolved(platform::AppearanceService::shared().isDark());
}

} // namespace tactivo

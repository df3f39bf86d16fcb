#include "platform/ui/PopupMenus.h"

#include <QMenu>

namespace tactivo::platform {

void answerOncePerPopup(QMenu* menu)
{
    if (!menu)
        return;
    // The menu tells of a choice after the entry's own handler has run; a
    // disabled menu takes no clicks or keys, and triggers nothing.
    QObject::connect(menu, &QMenu::triggered, menu, [menu] { menu->setEnabled(false); });
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { menu->setEnabled(true); });
}

} // namespace tactivo::platform

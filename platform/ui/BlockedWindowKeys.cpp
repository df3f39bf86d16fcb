#include "platform/ui/BlockedWindowKeys.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tactivo::platform {

namespace {

// Whether a press in this X window cannot reach the modal dialog on top:
// it belongs to another of the program's windows.
bool blockedByModal(xcb_window_t id)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || QApplication::activePopupWidget())
        return false;
    QWidget* target = QWidget::find(static_cast<WId>(id));
    return target && target->window() != modal;
}

// The letter key the press means in the keyboard's current layout group, as
// a Qt key; 0 for any other key. The core mapping gives each key its symbols
// two levels a group, the unshifted first.
int letterKey(xcb_connection_t* connection, xcb_keycode_t code, std::uint16_t state)
{
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, code, 1), nullptr), &std::free);
    if (!mapping || mapping->keysyms_per_keycode == 0)
        return 0;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int count = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    const int group = (state >> 13) & 3;
    xcb_keysym_t symbol = group * 2 < count ? symbols[group * 2] : 0;
    if (symbol == 0 && count > 0)
        symbol = symbols[0];
    if (symbol >= 'a' && symbol <= 'z')
        return Qt::Key_A + static_cast<int>(symbol - 'a');
    if (symbol >= 'A' && symbol <= 'Z')
        return Qt::Key_A + static_cast<int>(symbol - 'A');
    return 0;
}

Qt::KeyboardModifiers modifiersOf(std::uint16_t state)
{
    Qt::KeyboardModifiers modifiers;
    if (state & XCB_MOD_MASK_SHIFT)
        modifiers |= Qt::ShiftModifier;
    if (state & XCB_MOD_MASK_CONTROL)
        modifiers |= Qt::ControlModifier;
    if (state & XCB_MOD_MASK_1)
        modifiers |= Qt::AltModifier;
    if (state & XCB_MOD_MASK_4)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

} // namespace

BlockedWindowKeys::BlockedWindowKeys(QObject* parent, Take take) : QObject(parent), take_(std::move(take))
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QCoreApplication::instance()->installNativeEventFilter(this);
}

BlockedWindowKeys::~BlockedWindowKeys()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool BlockedWindowKeys::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t" || !take_)
        return false;
    const auto* event = static_cast<const xcb_key_press_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS || !blockedByModal(event->event))
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return false;
    const int key = letterKey(x11->connection(), event->detail, event->state);
    return key != 0 && take_(key, modifiersOf(event->state));
}

} // namespace tactivo::platform

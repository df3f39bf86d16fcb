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

// Qt's test of a Latin symbol: the Latin-1 keysyms.
bool isLatin(std::uint32_t symbol)
{
    return symbol >= 0x20 && symbol <= 0xff;
}

// A key's unshifted symbol in a group; a key with one group has it alone.
std::uint32_t symbolIn(const CoreKeyMap& map, int keycode, int group)
{
    const int index = keycode - map.firstKeycode;
    if (map.perKey <= 0 || index < 0 || static_cast<std::size_t>((index + 1) * map.perKey) > map.symbols.size())
        return 0;
    const std::span<const std::uint32_t> key =
        map.symbols.subspan(static_cast<std::size_t>(index * map.perKey), static_cast<std::size_t>(map.perKey));
    const std::uint32_t symbol = group * 2 < map.perKey ? key[static_cast<std::size_t>(group * 2)] : 0;
    return symbol != 0 ? symbol : key[0];
}

// The Latin symbol of the key in the first other group that has one, as
// Qt's shortcuts take it; 0 when none has, or when an earlier group gives
// that symbol to another key (so two keys never make one shortcut). The
// core mapping places only the first two groups where they can be told.
std::uint32_t latinFallback(const CoreKeyMap& map, int keycode, int group)
{
    for (int other = 0; other < 2; ++other) {
        if (other == group)
            continue;
        const std::uint32_t symbol = symbolIn(map, keycode, other);
        if (!isLatin(symbol))
            continue;
        const int keys = static_cast<int>(map.symbols.size()) / map.perKey;
        for (int earlier = 0; earlier < other; ++earlier) {
            for (int code = map.firstKeycode; code < map.firstKeycode + keys; ++code) {
                if (symbolIn(map, code, earlier) == symbol)
                    return 0;
            }
        }
        return symbol;
    }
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

int shortcutLetter(const CoreKeyMap& map, int keycode, int group, bool control)
{
    std::uint32_t symbol = symbolIn(map, keycode, group);
    if (control && !isLatin(symbol)) {
        if (const std::uint32_t latin = latinFallback(map, keycode, group))
            symbol = latin;
    }
    if (symbol >= 'a' && symbol <= 'z')
        return Qt::Key_A + static_cast<int>(symbol - 'a');
    if (symbol >= 'A' && symbol <= 'Z')
        return Qt::Key_A + static_cast<int>(symbol - 'A');
    return 0;
}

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
    xcb_connection_t* connection = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const auto keys = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, keys),
                                       nullptr),
        &std::free);
    if (!mapping)
        return false;
    const CoreKeyMap map{{xcb_get_keyboard_mapping_keysyms(mapping.get()),
                          static_cast<std::size_t>(xcb_get_keyboard_mapping_keysyms_length(mapping.get()))},
                         mapping->keysyms_per_keycode,
                         setup->min_keycode};
    const int key =
        shortcutLetter(map, event->detail, (event->state >> 13) & 3, (event->state & XCB_MOD_MASK_CONTROL) != 0);
    return key != 0 && take_(key, modifiersOf(event->state));
}

} // namespace tactivo::platform

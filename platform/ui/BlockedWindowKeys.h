#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <functional>
#include <span>

namespace tactivo::platform {

// Qt drops a key pressed in a window that a modal dialog blocks before any
// event filter or shortcut sees it, which happens whenever the window manager
// gives such a window the keyboard (a click on it while the dialog is up).
// On X11 this hands those presses (letter keys, with their modifiers) to
// `take` first; a press it takes goes no further. Other platforms and every
// other key are left as they are.
class BlockedWindowKeys : public QObject, public QAbstractNativeEventFilter {
public:
    using Take = std::function<bool(int key, Qt::KeyboardModifiers modifiers)>;

    BlockedWindowKeys(QObject* parent, Take take);
    ~BlockedWindowKeys() override;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
    Take take_;
};

// The X server's core keyboard mapping: `perKey` symbols for each keycode
// from `firstKeycode` on, two levels of the first group, then two of the
// second.
struct CoreKeyMap {
    std::span<const std::uint32_t> symbols;
    int perKey = 0;
    int firstKeycode = 0;
};

// The letter key (Qt::Key_A to Qt::Key_Z) a press means to a shortcut, 0
// for any other key: its unshifted symbol in the active group. With Control
// held, a key whose symbol there is not Latin means its Latin letter in
// another group, as Qt reads shortcuts, so Ctrl+Q works from a Cyrillic
// layout too.
int shortcutLetter(const CoreKeyMap& map, int keycode, int group, bool control);

} // namespace tactivo::platform

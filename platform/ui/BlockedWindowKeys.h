#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>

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

} // namespace tactivo::platform

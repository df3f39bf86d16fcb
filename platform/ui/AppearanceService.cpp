/*
 * Tracks whether the application looks dark, from an environment override or else from the
 * application palette. When that answer flips, it repaints every widget and emits
 * appearanceChanged. shared() keeps one instance, parented to the application, whose event filter
 * calls refresh() on each application palette change.
 */
#include "platform/ui/AppearanceService.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <cstdlib>
#include <cstring>

namespace tactivo::platform {

AppearanceService& AppearanceService::shared()
{
    // Owned by the application once there is one; made again if it went with it.
    static QPointer<AppearanceService> service;
    // QPointer becomes null when the application deletes the service, so a later call makes a new
    // one.
    if (!service)
        service = new AppearanceService;
    return *service;
}

AppearanceService::AppearanceService() : dark_(compute())
{
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // Lives as long as the application: torn down with it.
        setParent(application);
        application->installEventFilter(this);
    }
}

bool AppearanceService::paletteIsDark(const QPalette& palette)
{
    // Dark means the window background is darker than its text: a background lightness of 30 with
    // text at 220 reads as dark.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

bool AppearanceService::compute()
{
    // Only the exact values "dark" and "light" override; any other value falls through to the
    // palette.
    if (const char* forced = std::getenv("TACTIVO_APPEARANCE")) {
        if (std::strcmp(forced, "dark") == 0)
            return true;
        if (std::strcmp(forced, "light") == 0)
            return false;
    }
    // Without a GUI application there is no palette to read, so the answer is light.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return paletteIsDark(QGuiApplication::palette());
}

void AppearanceService::refresh()
{
    const bool dark = compute();
    if (dark == dark_)
        return;
    dark_ = dark;
    for (QWidget* widget : QApplication::allWidgets())
        widget->update();
    emit appearanceChanged(dark_);
}

bool AppearanceService::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        refresh();
    return QObject::eventFilter(watched, event);
}

} // namespace tactivo::platform

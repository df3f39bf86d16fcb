/*
 * Draws the latest entry into a window whose size is fixed by the widget family, and reacts to
 * close keys and desktop theme changes. setEntry stores the entry and asks for a repaint. Each
 * paint builds a GlintpadEntryView from the entry, the family, the size category and either the
 * given color scheme or the one read at paint time. The painted_ flag marks the first paint: only
 * that paint schedules the optional screenshot and, when tracing, reports the double-click
 * settings.
 */
#include "widget/GlintpadWindow.h"

#include "widget/GlintpadEntryView.h"

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPixmap>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tactivo::glintpad {

namespace {

// TACTIVO_TRACE=paint reports each painted chart on standard error (tests, benchmarks).
bool tracePaint()
{
    // Any value that contains the word paint turns tracing on, so it can sit among other trace
    // words; an unset variable gives false.
    const char* trace = std::getenv("TACTIVO_TRACE");
    return trace != nullptr && std::strstr(trace, "paint") != nullptr;
}

} // namespace

GlintpadWindow::GlintpadWindow(WidgetFamily family, SizeCategory sizeCategory, std::optional<ColorScheme> colorScheme)
    : family_(family), sizeCategory_(sizeCategory), colorScheme_(colorScheme)
{
    // Current, minimum and maximum size are all set to the family's size, so the window cannot be
    // resized away from the area the view paints into.
    const QSize size = WidgetConfiguration::size(family);
    setTitle(QString::fromUtf8(WidgetConfiguration::displayName.data(),
                               static_cast<qsizetype>(WidgetConfiguration::displayName.size())));
    resize(size);
    setMinimumSize(size);
    setMaximumSize(size);
}

void GlintpadWindow::setEntry(SimpleEntry entry)
{
    entry_ = std::move(entry);
    update();
}

void GlintpadWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // With no scheme given, the scheme is read again on every paint, so the update() after a theme
    // change picks up the new one.
    const GlintpadEntryView view(entry_, family_, colorScheme_.value_or(WidgetConfiguration::currentColorScheme()),
                                 sizeCategory_);
    view.paint(painter, QSizeF(WidgetConfiguration::size(family_)));
    // TACTIVO_SCREENSHOT=<file>: the window as shown, once, for the program tests.
    if (!painted_) {
        if (const char* screenshot = std::getenv("TACTIVO_SCREENSHOT"); screenshot != nullptr && *screenshot != '\0') {
            const QString file = QString::fromLocal8Bit(screenshot);
            // The zero-length timer runs the grab after this paint event has returned. A window
            // with no screen yet reports failed.
            QTimer::singleShot(0, this, [this, file] {
                QScreen* shown = screen();
                const bool saved = shown != nullptr && shown->grabWindow(winId()).save(file, "PNG");
                std::fprintf(stderr, "screenshot: %s\n", saved ? "saved" : "failed");
                std::fflush(stderr);
            });
        }
    }
    if (tracePaint()) {
        std::fprintf(stderr, "glintpad: painted %zu days%s\n", entry_.usageEntries.size(),
                     painted_ ? "" : " (first chart)");
        // What pairs two presses into a double click here, so a test script
        // can keep the clicks it means as separate apart.
        if (!painted_) {
            const QStyleHints* hints = QGuiApplication::styleHints();
            std::fprintf(stderr, "glintpad: double-click %d ms within %d px\n", hints->mouseDoubleClickInterval(),
                         hints->mouseDoubleClickDistance());
        }
        std::fflush(stderr);
    }
    painted_ = true;
}

void GlintpadWindow::keyPressEvent(QKeyEvent* event)
{
    // The modifiers are compared exactly, so Ctrl with Shift or Alt held as well does not trigger
    // the W or Q fallback.
    const bool control = event->modifiers() == Qt::ControlModifier;
    if (event->matches(QKeySequence::Close) || event->matches(QKeySequence::Quit) ||
        (control && (event->key() == Qt::Key_W || event->key() == Qt::Key_Q))) {
        close();
        return;
    }
    QRasterWindow::keyPressEvent(event);
}

bool GlintpadWindow::event(QEvent* event)
{
    // A new desktop palette may change light and dark.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)
        update();
    return QRasterWindow::event(event);
}

} // namespace tactivo::glintpad

#include "platform/ui/DoubleClickGuard.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace tactivo::platform {

namespace {

// The widget of that window under the point, as the window hands a click on.
QWidget* widgetAt(const QWindow& window, const QPointF& position)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() != &window)
            continue;
        QWidget* child = top->childAt(position.toPoint());
        return child ? child : top;
    }
    return nullptr;
}

} // namespace

void DoubleClickGuard::install()
{
    auto* application = QCoreApplication::instance();
    if (!application)
        return;
    for (QObject* child : application->children())
        if (dynamic_cast<DoubleClickGuard*>(child))
            return;
    application->installEventFilter(new DoubleClickGuard(application));
}

void DoubleClickGuard::installFor(QWidget* scope)
{
    auto* application = QCoreApplication::instance();
    if (!application || !scope)
        return;
    auto* guard = new DoubleClickGuard(scope);
    guard->scope_ = scope;
    guard->scoped_ = true;
    application->installEventFilter(guard);
}

bool DoubleClickGuard::guards(const QWidget* target) const
{
    if (!scoped_)
        return true;
    for (const QWidget* widget = target; widget; widget = widget->parentWidget()) {
        if (widget == scope_)
            return true;
    }
    return false;
}

bool DoubleClickGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
        return false;
    // The window sees each click first and hands it to a widget; a widget
    // handing it on to its parent is not a click of its own.
    if (!watched->isWindowType())
        return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    if (type == QEvent::MouseButtonRelease) {
        if (mouse->button() != dropping_ || dropping_ == Qt::NoButton)
            return false;
        dropping_ = Qt::NoButton;
        return true;
    }
    // The second press of a double click comes as a press marked so, then
    // as the double click itself.
    const bool second =
        type == QEvent::MouseButtonDblClick || mouse->flags().testFlag(Qt::MouseEventCreatedDoubleClick);
    QWidget* target = widgetAt(*static_cast<QWindow*>(watched), mouse->position());
    if (!guards(target))
        return false;
    if (!second) {
        pressed_ = target;
        pressSeen_ = true;
        dropping_ = Qt::NoButton;
        return false;
    }
    if (dropping_ == mouse->button())
        return true;
    if (!pressSeen_ || !target || (pressed_ == target && target->isVisible()))
        return false;
    dropping_ = mouse->button();
    return true;
}

} // namespace tactivo::platform

/*
 * Gives each window one PresentedKeys filter, a child of the window that is found again by
 * scanning its children. It keeps a list of the screens shown inside that window, along with the
 * focus each screen displaced. screenShown, screenHiding and screenHidden must be called in that
 * order around a screen's life. Shown adds an entry and moves focus into the screen, hiding
 * removes the entry and returns the old focus widget, and hidden restores that focus. The top
 * screen still shown takes Escape and Return that reach the window, and it pulls back focus that
 * lands elsewhere in that window.
 */
#include "platform/ui/PresentedKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

namespace tactivo::platform {

namespace {

// A dynamic property holding the Role bits; a button without it reads 0 and answers no key.
constexpr const char* rolesProperty = "tactivoKeyRoles";

bool inside(const QWidget* widget, const QWidget* screen)
{
    return widget && screen && (widget == screen || screen->isAncestorOf(widget));
}

} // namespace

PresentedKeys::PresentedKeys(QWidget* window) : QObject(window), window_(window)
{
    window->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocus(now); });
}

void PresentedKeys::setRoles(QAbstractButton* button, int roles)
{
    if (button)
        button->setProperty(rolesProperty, roles);
}

QAbstractButton* PresentedKeys::buttonFor(const QWidget* screen, Role role)
{
    if (!screen)
        return nullptr;
    // findChildren searches recursively, so when several buttons carry the role, the first in Qt's
    // child order wins.
    for (QAbstractButton* button : screen->findChildren<QAbstractButton*>()) {
        if ((button->property(rolesProperty).toInt() & role) && button->isVisibleTo(screen) && button->isEnabled())
            return button;
    }
    return nullptr;
}

PresentedKeys* PresentedKeys::of(const QWidget* window, bool make)
{
    if (!window)
        return nullptr;
    for (QObject* child : window->children())
        if (auto* keys = dynamic_cast<PresentedKeys*>(child))
            return keys;
    // Only screenShown asks for one to be made; the new filter is parented to the window and dies
    // with it.
    return make ? new PresentedKeys(const_cast<QWidget*>(window)) : nullptr;
}

QWidget* PresentedKeys::top()
{
    // Searches newest first. Entries whose screen was deleted, hidden, or moved to another window
    // are skipped here but kept in the list.
    for (auto entry = screens_.rbegin(); entry != screens_.rend(); ++entry) {
        QWidget* screen = entry->screen;
        if (screen && !screen->isHidden() && screen->window() == window_)
            return screen;
    }
    return nullptr;
}

QWidget* PresentedKeys::topScreen(const QWidget* widget)
{
    PresentedKeys* keys = widget ? of(widget->window(), false) : nullptr;
    return keys ? keys->top() : nullptr;
}

void PresentedKeys::screenShown(QWidget* screen)
{
    // A top-level widget is a window that answers its own keys, so it is not tracked.
    if (!screen || screen->isWindow())
        return;
    QWidget* window = screen->window();
    PresentedKeys* keys = of(window, true);
    // The focus at this moment is what screenHidden puts back later.
    const QPointer<QWidget> before = window->focusWidget();
    keys->screens_.push_back({screen, before});
    // Focus already inside the screen is left where it is.
    if (!inside(before, screen))
        screen->setFocus(Qt::OtherFocusReason);
}

QPointer<QWidget> PresentedKeys::screenHiding(QWidget* screen)
{
    PresentedKeys* keys = screen ? of(screen->window(), false) : nullptr;
    if (!keys)
        return nullptr;
    QPointer<QWidget> before;
    auto& list = keys->screens_;
    for (auto entry = list.begin(); entry != list.end(); ++entry) {
        if (entry->screen == screen) {
            before = entry->focusBefore;
            list.erase(entry);
            break;
        }
    }
    // Also drops every entry whose screen was deleted and whose QPointer has therefore gone null.
    list.erase(std::remove_if(list.begin(), list.end(), [](const Entry& entry) { return !entry.screen; }), list.end());
    return before;
}

void PresentedKeys::screenHidden(const QPointer<QWidget>& focusBefore)
{
    // Focus goes back only to a widget that still lives and is shown.
    if (focusBefore && focusBefore->isVisible())
        focusBefore->setFocus(Qt::OtherFocusReason);
}

void PresentedKeys::keepFocus(QWidget* now)
{
    // Focus that lands on a covered screen (a click on its visible edge, Tab
    // running past the last field) goes back to the screen on top.
    QWidget* screen = top();
    if (!screen || !now || now->window() != window_ || inside(now, screen))
        return;
    screen->setFocus(Qt::OtherFocusReason);
}

bool PresentedKeys::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the window: a key arrives here when nothing on the screen
    // took it.
    if (event->type() != QEvent::KeyPress || watched != window_)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Any modifier other than the keypad one lets the key pass, so Shift+Return or Ctrl+Escape are
    // not taken.
    if ((key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) != Qt::NoModifier)
        return false;
    Role role;
    switch (key->key()) {
    case Qt::Key_Escape:
        role = cancelRole;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        role = defaultRole;
        break;
    default:
        return false;
    }
    QWidget* screen = top();
    // With no screen shown, the window handles the key itself.
    if (!screen)
        return false;
    // The press may close the screen and free this filter with it: nothing
    // of this object is used after it.
    if (QAbstractButton* button = buttonFor(screen, role); button && !key->isAutoRepeat())
        button->click();
    // While a screen is shown, Escape and Return are eaten even when no button matches or the
    // press is an auto-repeat. A held key therefore clicks once and never falls through to the
    // window.
    return true;
}

} // namespace tactivo::platform

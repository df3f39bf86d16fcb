#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QAbstractButton;
class QWidget;

namespace tactivo::platform {

// The keyboard of the screens presented inside a window: full-screen forms and
// sheets (a dialog is a window of its own and answers its keys itself).
// Escape presses the top-most screen's cancel button and Return its default
// button; every other key goes on to the window, which can ask whether a
// screen covers its own. The focus stays on the top-most screen while it is
// shown, and goes back where it was when the screen goes.
class PresentedKeys : public QObject {
public:
    enum Role { cancelRole = 1, defaultRole = 2 };

    // Which keys press the button: cancelRole (Escape), defaultRole
    // (Return), both or none. Only a visible, enabled button is pressed.
    static void setRoles(QAbstractButton* button, int roles);
    // The button of the screen a key of that role presses; null for none.
    static QAbstractButton* buttonFor(const QWidget* screen, Role role);

    // The presented screen on top in the window of `widget`; null when the
    // window shows none.
    static QWidget* topScreen(const QWidget* widget);

    // Called by the controller tree as a screen is shown in a window, and
    // before and after it is hidden.
    static void screenShown(QWidget* screen);
    static QPointer<QWidget> screenHiding(QWidget* screen);
    static void screenHidden(const QPointer<QWidget>& focusBefore);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> screen;
        QPointer<QWidget> focusBefore;
    };

    explicit PresentedKeys(QWidget* window);
    static PresentedKeys* of(const QWidget* window, bool make);
    QWidget* top();
    void keepFocus(QWidget* now);

    QPointer<QWidget> window_;
    std::vector<Entry> screens_;
};

} // namespace tactivo::platform

#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace tactivo::platform {

// The second click of a double click reaches only the widget that took the
// first, while that widget is still shown. When the first click closed its
// menu or screen, or opened another over it, the second (however late a busy
// main thread reads it) and its release go nowhere, instead of onto whatever
// now lies under the pointer. Every other press and release passes as it is.
class DoubleClickGuard : public QObject {
public:
    // The program's own, on the application for its life; later calls do nothing.
    static void install();
    // One for the windows of `scope` and of the widgets in it (its menus and
    // the dialogs it presents), as long as `scope` lives: a plug-in's
    // interface inside a host's application, whose own windows it leaves be.
    static void installFor(QWidget* scope);

    // Guards while installed as the application's event filter.
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the guard looks after this click's widget.
    bool guards(const QWidget* target) const;

    // Set by installFor(): only clicks on its widgets are guarded.
    QPointer<QWidget> scope_;
    bool scoped_ = false;
    QPointer<QWidget> pressed_;
    bool pressSeen_ = false;
    // The button whose second click is being dropped, up to its release.
    Qt::MouseButton dropping_ = Qt::NoButton;
};

} // namespace tactivo::platform

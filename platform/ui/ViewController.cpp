#include "platform/ui/ViewController.h"

#include <QCoreApplication>
#include <QDialog>
#include <QWidget>

#include "platform/foundation/SystemLog.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PresentedKeys.h"

namespace tactivo::platform {

namespace {

bool finalDeletionsPending = false;

// Views released after the event loop has ended still go while the
// application can take them down.
void runFinalDeletions()
{
    finalDeletionsPending = false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A dialog may be released by its own signal; Qt still uses it after the
// handler returns, so it goes from the event loop. Other views go at once:
// they may refer to objects that do not outlive their controller.
void releaseView(QWidget* view)
{
    if (!QCoreApplication::instance() || !qobject_cast<QDialog*>(view)) {
        delete view;
        return;
    }
    view->hide();
    view->deleteLater();
    if (!finalDeletionsPending) {
        finalDeletionsPending = true;
        qAddPostRoutine(runFinalDeletions);
    }
}

} // namespace

ViewController::ViewController() = default;

ViewController::ViewController(QWidget* view) : view_(view)
{ }

ViewController::~ViewController()
{
    if (presented_)
        presented_->hidePresented();
    // A view still inside another window belongs to that window's tree; a
    // free one is ours.
    if (view_ && !view_->parentWidget())
        releaseView(view_.data());
}

QWidget* ViewController::view()
{
    if (!view_)
        view_ = loadView();
    return view_;
}

QWidget* ViewController::loadView()
{
    return new QWidget;
}

NavigationController* ViewController::navigationController() const
{
    for (ViewController* node = parent_; node; node = node->parent_) {
        if (auto* navigation = dynamic_cast<NavigationController*>(node))
            return navigation;
    }
    return nullptr;
}

bool ViewController::present(const std::shared_ptr<ViewController>& controller, bool,
                             const std::function<void()>& completion)
{
    if (!controller || controller.get() == this) {
        SystemLog::log("ui", "present refused: no controller or the presenter itself");
        return false;
    }
    if (presented_) {
        SystemLog::log("ui", "present refused: this controller already presents one");
        return false;
    }
    if (controller->presentingViewController() || controller->parent_) {
        SystemLog::log("ui", "present refused: the controller is already shown elsewhere");
        return false;
    }
    presented_ = controller;
    controller->presenting_ = weak_from_this();
    controller->showPresented(*this);
    PresentedKeys::screenShown(controller->view());
    if (completion)
        completion();
    return true;
}

void ViewController::dismiss(bool, const std::function<void()>& completion)
{
    // Dismissal may release the last reference to this controller.
    const std::shared_ptr<ViewController> keep = weak_from_this().lock();
    if (presented_) {
        dismissPresented();
    } else if (auto presenter = presenting_.lock()) {
        presenter->dismissPresented();
    }
    if (completion)
        completion();
}

void ViewController::dismissPresented()
{
    if (!presented_)
        return;
    // Keep the chain alive while it is taken down, top first.
    std::shared_ptr<ViewController> controller = std::move(presented_);
    controller->dismissPresented();
    const QPointer<QWidget> focusBefore =
        controller->isViewLoaded() ? PresentedKeys::screenHiding(controller->view()) : nullptr;
    controller->hidePresented();
    controller->presenting_.reset();
    PresentedKeys::screenHidden(focusBefore);
}

void ViewController::showPresented(ViewController& presenter)
{
    QWidget* host = presenter.view()->window();
    QWidget* widget = view();
    if (auto* dialog = qobject_cast<QDialog*>(widget)) {
        dialog->setParent(host, Qt::Dialog);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
        return;
    }
    widget->setParent(host);
    const QRect area = host->rect();
    switch (style_) {
    case ModalPresentationStyle::fullScreen:
        widget->setGeometry(area);
        break;
    case ModalPresentationStyle::custom: {
        QSize size = widget->sizeHint().boundedTo(area.size());
        QRect frame(QPoint(0, 0), size);
        frame.moveCenter(area.center());
        widget->setGeometry(frame);
        break;
    }
    case ModalPresentationStyle::automatic:
    case ModalPresentationStyle::pageSheet: {
        // A sheet: most of the window, leaving its edge visible.
        widget->setGeometry(area.adjusted(area.width() / 12, area.height() / 12, -area.width() / 12, 0));
        break;
    }
    }
    widget->show();
    widget->raise();
}

void ViewController::hidePresented()
{
    if (!view_)
        return;
    const Qt::WindowFlags flags = view_->windowFlags() & Qt::WindowType_Mask;
    view_->hide();
    view_->setParent(nullptr, flags);
}

} // namespace tactivo::platform

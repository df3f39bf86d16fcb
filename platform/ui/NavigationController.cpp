/*
 * Keeps a stack of child controllers, each held by shared_ptr with this controller as its parent,
 * and shows the top one in a QStackedWidget. Push and pop always change the stack, but they change
 * the widget only once the view is loaded. loadView builds the widget from the whole stack the
 * first time it is needed. The root is never popped.
 */
#include "platform/ui/NavigationController.h"

#include <QStackedWidget>

namespace tactivo::platform {

NavigationController::NavigationController(std::shared_ptr<ViewController> root)
{
    // A null root leaves the stack empty until the first push.
    if (root)
        pushViewController(root, false);
}

NavigationController::~NavigationController()
{
    // Clears each child's parent link, so a child kept alive elsewhere does not point at this
    // destroyed controller.
    for (auto& controller : stack_)
        controller->setParentViewController(nullptr);
}

// The stack's views are made with its own, so a stack in a tab that is not
// shown yet builds nothing.
QWidget* NavigationController::loadView()
{
    auto* stack = new QStackedWidget;
    for (const auto& controller : stack_)
        stack->addWidget(controller->view());
    if (!stack_.empty())
        stack->setCurrentWidget(stack_.back()->view());
    return stack;
}

QStackedWidget* NavigationController::stackView()
{
    return static_cast<QStackedWidget*>(view());
}

std::shared_ptr<ViewController> NavigationController::topViewController() const
{
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const
{
    if (auto presented = presentedViewController())
        return presented;
    return topViewController();
}

bool NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool)
{
    // Refuses null, this controller itself, one that already has a parent, or one that is
    // presented. The animated flag is ignored.
    if (!controller || controller.get() == this || controller->parentViewController() ||
        controller->presentingViewController())
        return false;
    controller->setParentViewController(this);
    stack_.push_back(controller);
    if (isViewLoaded()) {
        QStackedWidget* stack = stackView();
        stack->addWidget(controller->view());
        stack->setCurrentWidget(controller->view());
    }
    return true;
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool)
{
    // With one controller or none there is nothing to pop, so the root stays and null is returned.
    if (stack_.size() < 2)
        return nullptr;
    std::shared_ptr<ViewController> top = std::move(stack_.back());
    stack_.pop_back();
    if (isViewLoaded()) {
        QStackedWidget* stack = stackView();
        stack->removeWidget(top->view());
        // Takes the popped view out of the stack widget's ownership, so the stack's deletion will
        // not delete it, and the controller can be pushed again.
        top->view()->setParent(nullptr);
        stack->setCurrentWidget(stack_.back()->view());
    }
    top->setParentViewController(nullptr);
    return top;
}

} // namespace tactivo::platform

#include "platform/ui/NavigationController.h"

#include <QStackedWidget>

namespace tactivo::platform {

NavigationController::NavigationController(std::shared_ptr<ViewController> root)
{
    if (root)
        pushViewController(root, false);
}

NavigationController::~NavigationController()
{
    for (auto& controller : stack_)
        controller->setParentViewController(nullptr);
}

QWidget* NavigationController::loadView()
{
    return new QStackedWidget;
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
    if (!controller || controller.get() == this || controller->parentViewController() ||
        controller->presentingViewController())
        return false;
    controller->setParentViewController(this);
    stack_.push_back(controller);
    QStackedWidget* stack = stackView();
    stack->addWidget(controller->view());
    stack->setCurrentWidget(controller->view());
    return true;
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool)
{
    if (stack_.size() < 2)
        return nullptr;
    std::shared_ptr<ViewController> top = std::move(stack_.back());
    stack_.pop_back();
    QStackedWidget* stack = stackView();
    stack->removeWidget(top->view());
    top->view()->setParent(nullptr);
    top->setParentViewController(nullptr);
    stack->setCurrentWidget(stack_.back()->view());
    return top;
}

} // namespace tactivo::platform

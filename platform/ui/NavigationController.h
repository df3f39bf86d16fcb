#pragma once

#include "platform/ui/ViewController.h"

#include <memory>
#include <vector>

class QStackedWidget;

namespace tactivo::platform {

// A stack of controllers; the top one is shown.
class NavigationController : public ViewController {
public:
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
    ~NavigationController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<ViewController> topViewController() const;
    // What the user sees of this stack: a controller presented over it, else the top.
    std::shared_ptr<ViewController> visibleViewController() const;

    // Refused (false) for a controller already in a container or presented.
    bool pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    std::shared_ptr<ViewController> popViewController(bool animated);

protected:
    QWidget* loadView() override;

private:
    QStackedWidget* stackView();

    std::vector<std::shared_ptr<ViewController>> stack_;
};

} // namespace tactivo::platform

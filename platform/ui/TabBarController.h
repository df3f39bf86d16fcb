#pragma once

#include "platform/ui/ViewController.h"

#include <QColor>

#include <functional>
#include <memory>
#include <vector>

class QTabWidget;

namespace tactivo::platform {

// Tabs of controllers, one selected. Programmatic selection tells nobody; a
// selection by the user is reported to the delegate callback.
class TabBarController : public ViewController {
public:
    using SelectionCallback = std::function<void(TabBarController&, const std::shared_ptr<ViewController>&)>;

    TabBarController();
    ~TabBarController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return controllers_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);

    // -1 when there are no tabs.
    int selectedIndex() const { return selectedIndex_; }
    // Out-of-range indexes are ignored.
    void setSelectedIndex(int index);
    std::shared_ptr<ViewController> selectedViewController() const;
    void setSelectedViewController(const std::shared_ptr<ViewController>& controller);

    void setDidSelect(SelectionCallback callback) { didSelect_ = std::move(callback); }
    // What the user's tap on a tab does.
    void selectByUser(int index);

    QColor tintColor() const { return tint_; }
    void setTintColor(const QColor& color);

protected:
    QWidget* loadView() override;

private:
    QTabWidget* tabView();

    std::vector<std::shared_ptr<ViewController>> controllers_;
    int selectedIndex_ = -1;
    SelectionCallback didSelect_;
    QColor tint_;
};

} // namespace tactivo::platform

#pragma once

#include "platform/ui/ViewController.h"

#include <QColor>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QTabWidget;

namespace tactivo::platform {

// Tabs of controllers, one selected. Programmatic selection tells nobody; a
// selection by the user is reported to the delegate callback. A tab's view
// is loaded when the tab is first selected, or one at a time after the
// window's first paint, so a launch draws its first screen without building
// the others.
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
    bool tabShowsView(std::size_t index) const;
    // Puts the controller's view into its tab's stand-in.
    void loadTab(std::size_t index);
    void loadNextTabLater();

    // What each tab holds: its controller's view, or a stand-in that gets
    // the view when it is loaded.
    std::vector<QPointer<QWidget>> pages_;
    bool painted_ = false;
    bool loadScheduled_ = false;
    // Lets the view's deferred calls know the controller is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    std::vector<std::shared_ptr<ViewController>> controllers_;
    int selectedIndex_ = -1;
    SelectionCallback didSelect_;
    QColor tint_;
};

} // namespace tactivo::platform

#include "platform/ui/TabBarController.h"

#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace tactivo::platform {

TabBarController::TabBarController() = default;

TabBarController::~TabBarController()
{
    for (auto& controller : controllers_)
        controller->setParentViewController(nullptr);
}

QWidget* TabBarController::loadView()
{
    auto* tabs = new QTabWidget;
    tabs->setTabPosition(QTabWidget::South);
    tabs->setDocumentMode(true);
    QObject::connect(tabs->tabBar(), &QTabBar::tabBarClicked, tabs, [this](int index) { selectByUser(index); });
    // The keyboard (Ctrl+Tab) and the wheel change the page without a click;
    // our own changes are made with the widget's signals blocked.
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [this](int index) {
        if (index != selectedIndex_)
            selectByUser(index);
    });
    return tabs;
}

QTabWidget* TabBarController::tabView()
{
    return static_cast<QTabWidget*>(view());
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool)
{
    QTabWidget* tabs = tabView();
    const QSignalBlocker blocker(tabs);
    for (auto& controller : controllers_) {
        const int index = tabs->indexOf(controller->view());
        if (index >= 0)
            tabs->removeTab(index);
        controller->setParentViewController(nullptr);
    }
    std::erase(controllers, nullptr);
    controllers_ = std::move(controllers);
    for (auto& controller : controllers_) {
        controller->setParentViewController(this);
        tabs->addTab(controller->view(), controller->tabBarItem().title);
    }
    if (controllers_.empty())
        selectedIndex_ = -1;
    else if (selectedIndex_ < 0 || selectedIndex_ >= int(controllers_.size()))
        selectedIndex_ = 0;
    if (selectedIndex_ >= 0)
        tabs->setCurrentIndex(selectedIndex_);
}

void TabBarController::setSelectedIndex(int index)
{
    if (index < 0 || index >= int(controllers_.size()))
        return;
    selectedIndex_ = index;
    QTabWidget* tabs = tabView();
    const QSignalBlocker blocker(tabs);
    tabs->setCurrentIndex(index);
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const
{
    if (selectedIndex_ < 0 || selectedIndex_ >= int(controllers_.size()))
        return nullptr;
    return controllers_[std::size_t(selectedIndex_)];
}

void TabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& controller)
{
    const auto found = std::find(controllers_.begin(), controllers_.end(), controller);
    if (found != controllers_.end())
        setSelectedIndex(int(found - controllers_.begin()));
}

void TabBarController::selectByUser(int index)
{
    if (index < 0 || index >= int(controllers_.size()))
        return;
    setSelectedIndex(index);
    if (didSelect_)
        didSelect_(*this, controllers_[std::size_t(index)]);
}

void TabBarController::setTintColor(const QColor& color)
{
    tint_ = color;
    QPalette palette = tabView()->tabBar()->palette();
    palette.setColor(QPalette::Highlight, color);
    palette.setColor(QPalette::Link, color);
    tabView()->tabBar()->setPalette(palette);
}

} // namespace tactivo::platform

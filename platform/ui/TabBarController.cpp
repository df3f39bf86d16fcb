#include "platform/ui/TabBarController.h"

#include <QEvent>
#include <QObject>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tactivo::platform {

namespace {

// Calls back once, on its widget's first paint.
class FirstPaint : public QObject {
public:
    // The filter is parented to the watched widget, so it is deleted together with that widget.
    FirstPaint(QObject* widget, std::function<void()> painted) : QObject(widget), painted_(std::move(painted)) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // std::exchange leaves painted_ empty, so a second paint that arrives before the filter's
        // removal takes effect calls nothing.
        if (event->type() == QEvent::Paint && painted_) {
            watched->removeEventFilter(this);
            // After this paint, not inside it.
            QTimer::singleShot(0, this, std::exchange(painted_, nullptr));
        }
        // Returning false lets the paint go on as usual.
        return false;
    }

private:
    std::function<void()> painted_;
};

} // namespace

TabBarController::TabBarController() = default;

TabBarController::~TabBarController()
{
    // Reset first, so that a pending timer or first-paint callback sees an expired weak pointer
    // and does not touch this object.
    alive_.reset();
    // The children are detached so that none keeps a parent pointer to this destroyed controller.
    for (auto& controller : controllers_)
        controller->setParentViewController(nullptr);
}

QWidget* TabBarController::loadView()
{
    auto* tabs = new QTabWidget;
    tabs->setTabPosition(QTabWidget::South);
    tabs->setDocumentMode(true);
    // Both connections use the tab widget as their context, so they end when the widget is
    // destroyed.
    QObject::connect(tabs->tabBar(), &QTabBar::tabBarClicked, tabs, [this](int index) { selectByUser(index); });
    // The keyboard (Ctrl+Tab) and the wheel change the page without a click;
    // our own changes are made with the widget's signals blocked.
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [this](int index) {
        // When a click has already gone through selectByUser, selectedIndex_ equals index here, so
        // the delegate is not called a second time for the same change.
        if (index != selectedIndex_)
            selectByUser(index);
    });
    // The other tabs load once the window has drawn the selected one.
    std::weak_ptr<bool> alive = alive_;
    tabs->installEventFilter(new FirstPaint(tabs, [this, alive] {
        if (alive.expired())
            return;
        // Recorded so that a later setViewControllers can start the background loading itself.
        painted_ = true;
        loadNextTabLater();
    }));
    return tabs;
}

QTabWidget* TabBarController::tabView()
{
    // The cast holds because loadView returns a QTabWidget; view() builds it on first use.
    return static_cast<QTabWidget*>(view());
}

// Whether the tab shows its controller's view (itself or inside its stand-in).
bool TabBarController::tabShowsView(std::size_t index) const
{
    // This expects index to be below the size of controllers_, and pages_ to run parallel to it.
    const auto& controller = controllers_[index];
    if (!controller->isViewLoaded() || !pages_[index])
        return false;
    QWidget* view = controller->view();
    return pages_[index] == view || view->parentWidget() == pages_[index];
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool)
{
    QTabWidget* tabs = tabView();
    // With signals blocked, removing and adding tabs cannot emit currentChanged and reach
    // selectByUser or the delegate.
    const QSignalBlocker blocker(tabs);
    for (std::size_t index = 0; index < controllers_.size(); ++index) {
        const auto& controller = controllers_[index];
        QWidget* page = pages_[index];
        if (page) {
            // indexOf is used because each removal shifts the positions of the tabs after it.
            tabs->removeTab(tabs->indexOf(page));
            if (!controller->isViewLoaded() || page != controller->view()) {
                // A stand-in: the view it may hold outlives it.
                if (controller->isViewLoaded() && controller->view()->parentWidget() == page)
                    controller->view()->setParent(nullptr);
                page->deleteLater();
            }
        }
        controller->setParentViewController(nullptr);
    }
    pages_.clear();
    // Null entries are dropped, so every index of controllers_ has a controller and a page.
    std::erase(controllers, nullptr);
    controllers_ = std::move(controllers);
    // The old selection is kept while it is still in range; for example, index 3 with a new list
    // of two controllers becomes 0.
    if (controllers_.empty())
        selectedIndex_ = -1;
    else if (selectedIndex_ < 0 || selectedIndex_ >= int(controllers_.size()))
        selectedIndex_ = 0;
    for (std::size_t index = 0; index < controllers_.size(); ++index) {
        const auto& controller = controllers_[index];
        controller->setParentViewController(this);
        QWidget* page = nullptr;
        if (int(index) == selectedIndex_ || controller->isViewLoaded()) {
            page = controller->view();
        } else {
            page = new QWidget;
            auto* layout = new QVBoxLayout(page);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
        }
        // pages_ follows the order of controllers_ and of the tabs; as a QPointer, an entry reads
        // null once its page is destroyed elsewhere, and every user skips it.
        pages_.emplace_back(page);
        tabs->addTab(page, controller->tabBarItem().title);
    }
    // Signals are still blocked here, so this selection is not reported to the delegate.
    if (selectedIndex_ >= 0)
        tabs->setCurrentIndex(selectedIndex_);
    // Before the first paint, the FirstPaint callback starts the loading instead.
    if (painted_)
        loadNextTabLater();
}

void TabBarController::loadTab(std::size_t index)
{
    // Does nothing for an index out of range, a tab that already shows its view, or a page that is
    // gone.
    if (index >= controllers_.size() || tabShowsView(index) || !pages_[index])
        return;
    // The stand-in stays in its tab, so the tab bar is not changed under a
    // click it is still handling.
    pages_[index]->layout()->addWidget(controllers_[index]->view());
}

void TabBarController::loadNextTabLater()
{
    // At most one timer is pending at a time, so repeated calls collapse into one.
    if (loadScheduled_)
        return;
    loadScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    // One tab per turn of the event loop, so input and frames go between.
    QTimer::singleShot(0, tabView(), [this, alive] {
        if (alive.expired())
            return;
        loadScheduled_ = false;
        for (std::size_t index = 0; index < controllers_.size(); ++index) {
            if (pages_[index] && !tabShowsView(index)) {
                loadTab(index);
                loadNextTabLater();
                return;
            }
        }
    });
}

void TabBarController::setSelectedIndex(int index)
{
    if (index < 0 || index >= int(controllers_.size()))
        return;
    selectedIndex_ = index;
    loadTab(std::size_t(index));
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
    // Matches by pointer identity; a controller that is not among the tabs is ignored.
    const auto found = std::find(controllers_.begin(), controllers_.end(), controller);
    if (found != controllers_.end())
        setSelectedIndex(int(found - controllers_.begin()));
}

void TabBarController::selectByUser(int index)
{
    if (index < 0 || index >= int(controllers_.size()))
        return;
    setSelectedIndex(index);
    // The delegate is called after the selection has changed, with the controller now selected.
    if (didSelect_)
        didSelect_(*this, controllers_[std::size_t(index)]);
}

void TabBarController::setTintColor(const QColor& color)
{
    // Only the tab bar's Highlight and Link palette roles take the colour; tint_ keeps it for
    // tintColor.
    tint_ = color;
    QPalette palette = tabView()->tabBar()->palette();
    palette.setColor(QPalette::Highlight, color);
    palette.setColor(QPalette::Link, color);
    tabView()->tabBar()->setPalette(palette);
}

} // namespace tactivo::platform

#pragma once

#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace tactivo::platform {

class NavigationController;
class TabBarController;

enum class ModalPresentationStyle { automatic, fullScreen, pageSheet, custom };

// Where a popover-style presentation points on large screens.
struct PopoverAnchor {
    QPointer<QWidget> sourceView;
    QRectF sourceRect;
    bool permitsArrows = true;
};

// The item a controller shows in a tab bar.
struct TabBarItem {
    QString title;
    QString imageName;
    int tag = 0;
};

// One screen of the program's controller tree. A controller presents at most
// one other controller; dismissal removes the presented one and everything it
// presents in turn. The model changes at once: an animated presentation is a
// matter of drawing only.
class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    // A hosting controller: the view is given, and owned from now on.
    explicit ViewController(QWidget* view);
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Made on first use.
    QWidget* view();
    bool isViewLoaded() const { return !view_.isNull(); }

    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    // The container this controller sits in, when one holds it.
    ViewController* parentViewController() const { return parent_; }
    NavigationController* navigationController() const;

    ModalPresentationStyle modalPresentationStyle() const { return style_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { style_ = style; }

    PopoverAnchor& popoverPresentation() { return popover_; }
    const PopoverAnchor& popoverPresentation() const { return popover_; }

    TabBarItem& tabBarItem() { return tabBarItem_; }
    const TabBarItem& tabBarItem() const { return tabBarItem_; }

    // Refused (false, logged) while this controller already presents one, for
    // a controller already presented elsewhere, or for itself.
    bool present(const std::shared_ptr<ViewController>& controller, bool animated,
                 const std::function<void()>& completion = {});
    // On a presenter: dismisses what it presents. On a controller that
    // presents nothing: asks its presenter to dismiss it.
    void dismiss(bool animated, const std::function<void()>& completion = {});

protected:
    virtual QWidget* loadView();
    // Shows this controller's view over the presenter's window; a dialog view
    // opens window-modal without blocking.
    virtual void showPresented(ViewController& presenter);
    virtual void hidePresented();

    void setParentViewController(ViewController* parent) { parent_ = parent; }
    friend class NavigationController;
    friend class TabBarController;

private:
    void dismissPresented();

    QPointer<QWidget> view_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    ViewController* parent_ = nullptr;
    ModalPresentationStyle style_ = ModalPresentationStyle::automatic;
    PopoverAnchor popover_;
    TabBarItem tabBarItem_;
};

} // namespace tactivo::platform

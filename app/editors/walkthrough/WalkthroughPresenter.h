#pragma once

#include "app/editors/walkthrough/WalkthroughViewModel.h"
#include "app/store/Middleware.h"
#include "platform/foundation/Subscription.h"

#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QToolButton;
class QVariantAnimation;

namespace tactivo {

class NavigationHeader;

// A key and its exact modifiers (the keypad flag aside) pick one action.
struct WalkthroughKeyCommand {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::function<void()> action;
};
const WalkthroughKeyCommand* matchKeyCommand(const std::vector<WalkthroughKeyCommand>& commands, int key,
                                             Qt::KeyboardModifiers modifiers);

// The area that shows the current page in a vertical scroll view. A new
// page replaces the old one at once; the old one's picture then slides out
// while the new page slides in, so the slide never holds up the change.
class WalkthroughPageArea : public QWidget {
public:
    static constexpr int slideMilliseconds = 250;

    explicit WalkthroughPageArea(QWidget* parent = nullptr);

    void show(QWidget* page, WalkthroughViewModel::Transition transition, bool animated);
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* page() const { return page_; }
    bool isSliding() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QPointer<QScrollArea> scroll_;
    QPointer<QWidget> page_;
    QLabel* outgoing_;
    QVariantAnimation* slide_;
    double progress_ = 1.0;
    int direction_ = 1;
};

// The tour's screen: "Walkthrough" with "Close" above the page, then "Prev",
// and "Next" or, on the last page, "Done". It follows the view model's index
// and dispatches only the dismissal of Close and Done.
class WalkthroughPresenter : public QWidget {
public:
    WalkthroughPresenter(DispatchFunction dispatch, std::shared_ptr<WalkthroughViewModel> viewModel,
                         QWidget* parent = nullptr);
    ~WalkthroughPresenter() override;

    void setKeyCommands(std::vector<WalkthroughKeyCommand> commands) { keyCommands_ = std::move(commands); }

    NavigationHeader* header() const { return header_; }
    QToolButton* closeButton() const;
    QToolButton* previousButton() const { return previous_; }
    QToolButton* nextButton() const { return next_; }
    QToolButton* doneButton() const { return done_; }
    WalkthroughPageArea* pageArea() const { return area_; }
    const std::shared_ptr<WalkthroughViewModel>& viewModel() const { return viewModel_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showIndex(std::int64_t index, bool animated);

    const DispatchFunction dispatch_;
    std::shared_ptr<WalkthroughViewModel> viewModel_;
    std::vector<WalkthroughKeyCommand> keyCommands_;
    NavigationHeader* header_;
    WalkthroughPageArea* area_;
    QToolButton* previous_;
    QToolButton* next_;
    QToolButton* done_;
    std::int64_t shownIndex_ = -1;
    platform::Subscription indexSubscription_;
};

} // namespace tactivo

#pragma once

#include "app/inspector/UsageGraphView.h"
#include "app/store/Middleware.h"
#include "platform/foundation/Subscription.h"
#include "platform/ui/ViewController.h"

#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QString>

#include <memory>
#include <vector>

class QPushButton;

namespace tactivo {

class UsageScreenViewModel;

namespace platform {
class AlertController;
} // namespace platform

// The practice statistics page: total and today's time, the graph of
// minutes per day (or "(No data)"), Share with its sheet of the two cards,
// and Reset. Redraws whenever its model publishes.
class UsageScreenView : public platform::ViewController {
public:
    UsageScreenView(DispatchFunction dispatch, std::shared_ptr<UsageScreenViewModel> viewModel);
    ~UsageScreenView() override;

    const std::shared_ptr<UsageScreenViewModel>& viewModel() const { return viewModel_; }
    bool showShareActionSheet() const { return showShareActionSheet_; }

    // What the buttons do.
    void share();
    void resetStatistics();

    // Shows the model's values. Never dispatches.
    void apply();

    UsageGraphView* graph() const { return graph_; }

    static constexpr int graphHeight = 200;

protected:
    QWidget* loadView() override;

private:
    DispatchFunction dispatch_;
    std::shared_ptr<UsageScreenViewModel> viewModel_;
    bool showShareActionSheet_ = false;

    // The view may go with its window before this controller does.
    QPointer<QLabel> totalTime_;
    QPointer<QLabel> timeToday_;
    QPointer<QStackedWidget> graphOrPlaceholder_;
    QPointer<QLabel> placeholder_;
    QPointer<UsageGraphView> graph_;
    // Last, so they go before the widgets they update.
    std::vector<platform::Subscription> subscriptions_;
};

} // namespace tactivo

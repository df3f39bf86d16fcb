#pragma once

#include "app/editors/walkthrough/WalkthroughPresenter.h"
#include "app/editors/walkthrough/WalkthroughViewModel.h"
#include "app/store/Middleware.h"
#include "platform/ui/ViewController.h"

#include <memory>

namespace tactivo {

// Hosts the tour for the router: a new view model on the first page every
// time, the presenter as its view, and the arrow keys (right: next, left:
// previous, without modifiers).
class WalkthroughScreenHost : public platform::ViewController {
public:
    explicit WalkthroughScreenHost(DispatchFunction dispatch);
    ~WalkthroughScreenHost() override;

    const std::shared_ptr<WalkthroughViewModel>& viewModel() const { return viewModel_; }
    WalkthroughPresenter* presenter() const { return presenter_; }

    // The host's key commands, in this order: right arrow, left arrow.
    std::vector<WalkthroughKeyCommand> keyCommands() const;
    void nextKeyPressed();
    void previousKeyPressed();

protected:
    // Close and Done dismiss from inside their own click: the view goes from
    // the event loop, not under the button still handling it.
    void hidePresented() override;

private:
    WalkthroughScreenHost(std::shared_ptr<WalkthroughViewModel> viewModel, DispatchFunction dispatch);

    std::shared_ptr<WalkthroughViewModel> viewModel_;
    WalkthroughPresenter* presenter_;
};

std::shared_ptr<platform::ViewController> makeWalkthroughHost(DispatchFunction dispatch);

} // namespace tactivo

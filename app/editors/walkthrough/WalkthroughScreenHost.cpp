#include "app/editors/walkthrough/WalkthroughScreenHost.h"

#include <QWidget>

namespace tactivo {

namespace {

// The view is made before the base controller exists; it owns it from then on.
WalkthroughPresenter* makePresenter(const DispatchFunction& dispatch,
                                    const std::shared_ptr<WalkthroughViewModel>& viewModel)
{
    return new WalkthroughPresenter(dispatch, viewModel);
}

} // namespace

WalkthroughScreenHost::WalkthroughScreenHost(DispatchFunction dispatch)
    : WalkthroughScreenHost(std::make_shared<WalkthroughViewModel>(), std::move(dispatch))
{ }

WalkthroughScreenHost::WalkthroughScreenHost(std::shared_ptr<WalkthroughViewModel> viewModel, DispatchFunction dispatch)
    : ViewController(makePresenter(dispatch, viewModel)), viewModel_(std::move(viewModel)),
      presenter_(static_cast<WalkthroughPresenter*>(view()))
{
    presenter_->setKeyCommands(keyCommands());
}

WalkthroughScreenHost::~WalkthroughScreenHost()
{
    // Still in the window's tree, so the base class leaves it alone.
    if (isViewLoaded() && view()->parentWidget())
        view()->deleteLater();
}

std::vector<WalkthroughKeyCommand> WalkthroughScreenHost::keyCommands() const
{
    // The view model, not the host: the view may outlive the host until the
    // event loop takes it.
    const std::shared_ptr<WalkthroughViewModel> model = viewModel_;
    return {
        {Qt::Key_Right, Qt::NoModifier, [model] { model->next(); }},
        {Qt::Key_Left, Qt::NoModifier, [model] { model->previous(); }},
    };
}

void WalkthroughScreenHost::nextKeyPressed()
{
    viewModel_->next();
}

void WalkthroughScreenHost::previousKeyPressed()
{
    viewModel_->previous();
}

void WalkthroughScreenHost::hidePresented()
{
    if (isViewLoaded())
        view()->hide();
}

std::shared_ptr<platform::ViewController> makeWalkthroughHost(DispatchFunction dispatch)
{
    return std::make_shared<WalkthroughScreenHost>(std::move(dispatch));
}

} // namespace tactivo

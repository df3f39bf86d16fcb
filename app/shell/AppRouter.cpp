/*
 * Turns route values into work on one tab bar controller. It presents screens full screen or
 * modally, pushes onto the selected tab's navigation stack, opens web and mail addresses, and
 * shows alerts, action sheets and the HUD. Services left empty at construction are filled with a
 * desktop URL opener, a default screen builder and a document picker factory, so later calls use
 * them unchecked. While mainStore_ is null, route, dispatch and rebuildTabs return at once. The
 * open-file route shows a picker only after rebuildTabs has made the picker delegate.
 */
#include "app/shell/AppRouter.h"

#include "app/shell/DocumentPickerDelegate.h"
#include "app/shell/RouteAlertButtons.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/DocumentPickerViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/UrlOpener.h"

#include <QWidget>

namespace tactivo {

namespace {

using platform::ViewController;

// Full-screen forms are presented on the top-most controller, which may be
// the top of the tab's navigation stack.
void dismissWhatTheTabPresents(std::shared_ptr<ViewController> presenter)
{
    // A null presenter means there is nothing to dismiss.
    if (!presenter)
        return;
    auto* navigation = dynamic_cast<platform::NavigationController*>(presenter.get());
    // The stack's top is consulted only when the tab itself presents nothing. For example, a
    // navigation tab whose pushed page presents a form has that form dismissed from the pushed
    // page.
    if (!presenter->presentedViewController() && navigation)
        presenter = navigation->topViewController();
    // topViewController can be null for an empty stack, so the presenter is checked again.
    if (presenter && presenter->presentedViewController())
        presenter->dismiss(true);
}

} // namespace

// Empty services; the other constructor fills in every missing one.
AppRouter::AppRouter() : AppRouter(Services{})
{ }

AppRouter::AppRouter(Services services)
    : services_(std::move(services)), tabController_(std::make_shared<platform::TabBarController>()),
      hudPresenter_(services_.hudScheduler ? HUDPresenter(services_.hudScheduler) : HUDPresenter())
{
    // Each missing service gets its default here, which is why the methods below never test
    // urlOpener, screens or documentPicker for null.
    if (!services_.urlOpener)
        services_.urlOpener = std::make_shared<platform::DesktopUrlOpener>();
    if (!services_.screens)
        services_.screens = std::make_shared<RouteScreenBuilder>();
    if (!services_.documentPicker) {
        // The default factory builds a plain picker for the given list of document types.
        services_.documentPicker = [](const std::vector<std::string>& types) {
            return std::make_shared<platform::DocumentPickerViewController>(types);
        };
    }
}

AppRouter::~AppRouter() = default;

std::optional<QImage> AppRouter::hudImage()
{
    return HUDPresenter::metronomePicture();
}

std::shared_ptr<ViewController> AppRouter::selectedTab() const
{
    return tabController_->selectedViewController();
}

std::shared_ptr<ViewController> AppRouter::topMostController() const
{
    return topMostFrom(tabController_);
}

void AppRouter::dispatch(const TactivoActions& action)
{
    // Without a store, the action is dropped without a log.
    if (mainStore_)
        mainStore_->dispatch(action);
}

void AppRouter::rebuildTabs(const std::shared_ptr<SubdivisionManager>&)
{
    if (!mainStore_)
        return;
    // The delegate is rebuilt around the current store's dispatch. This is the only place it is
    // set, so presentOpenFile depends on it. The tab list itself is not changed.
    documentPickerDelegate_ = std::make_shared<DocumentPickerDelegate>(mainStore_->dispatchFunction());
    platform::SystemLog::log("router", "the tab list comes with the tab shell; tabs left as they are");
}

void AppRouter::presentFullScreen(std::shared_ptr<ViewController> controller)
{
    auto top = topMostController();
    // With no top-most controller or no controller to show, the request is ignored.
    if (!top || !controller)
        return;
    controller->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
    top->present(controller, true);
}

void AppRouter::presentBuilt(std::shared_ptr<ViewController> controller, const RouteTypes& route)
{
    // A builder that returns null for a route only logs the route's name.
    if (!controller) {
        platform::SystemLog::log("router", "no screen for " + std::string(RouteTypes::name(route.kind())) + " yet");
        return;
    }
    presentFullScreen(std::move(controller));
}

void AppRouter::route(const RouteTypes& route)
{
    if (!mainStore_)
        return;
    using Kind = RouteTypes::Kind;
    // Screen builders get the store's own dispatch, not the router's checked wrapper.
    const DispatchFunction& storeDispatch = mainStore_->dispatchFunction();
    switch (route.kind()) {
    case Kind::presentSafariController:
        presentSafariController(*route.as<RouteTypes::PresentSafariController>());
        break;
    case Kind::pushViewController: {
        // A push is made only when the selected tab is a navigation controller; otherwise the
        // route is dropped.
        auto* navigation = dynamic_cast<platform::NavigationController*>(selectedTab().get());
        if (navigation)
            navigation->pushViewController(route.as<RouteTypes::PushViewController>()->vc, true);
        break;
    }
    case Kind::presentViewController: {
        auto tab = selectedTab();
        const auto& vc = route.as<RouteTypes::PresentViewController>()->vc;
        if (!tab || !vc)
            break;
        // The page gets its own new navigation controller, giving it a bar, and that wrapper is
        // what is presented.
        auto wrapper = std::make_shared<platform::NavigationController>(vc);
        wrapper->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
        tab->present(wrapper, true);
        break;
    }
    // Unlike the case above, the page is presented as it is, with no navigation bar added.
    case Kind::presentViewController__NoNavWrapper: {
        auto tab = selectedTab();
        const auto& vc = route.as<RouteTypes::PresentViewControllerNoNavWrapper>()->vc;
        if (!tab || !vc)
            break;
        vc->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
        tab->present(vc, true);
        break;
    }
    // Goes through presentModal, which first dismisses whatever the tab already presents.
    case Kind::presentModalViewController:
        presentModal(route.as<RouteTypes::PresentModalViewController>()->vc);
        break;
    case Kind::presentActivityViewController:
        presentActivity(*route.as<RouteTypes::PresentActivityViewController>());
        break;
    case Kind::presentOpenFileViewController:
        presentOpenFile(*route.as<RouteTypes::PresentOpenFileViewController>());
        break;
    case Kind::openURL:
        openURL(*route.as<RouteTypes::OpenURL>());
        break;
    case Kind::showAlert:
        showAlert(*route.as<RouteTypes::ShowAlert>());
        break;
    case Kind::showTextInputAlert:
        showTextInputAlert(*route.as<RouteTypes::ShowTextInputAlert>());
        break;
    case Kind::showConfirmationAlert:
        showConfirmationAlert(*route.as<RouteTypes::ShowConfirmationAlert>());
        break;
    case Kind::showChoicesActionSheet:
        showChoicesActionSheet(*route.as<RouteTypes::ShowChoicesActionSheet>());
        break;
    case Kind::showMIDIWindow:
        // The editor is built without calling the route's configure callback.
        presentBuilt(services_.screens->midiStepEditor(*route.as<RouteTypes::ShowMIDIWindow>(), storeDispatch), route);
        break;
    // These two kinds are accepted and do nothing.
    case Kind::showSongPickerWindow:
    case Kind::showChooserWindow:
        break;
    case Kind::showSaveMetronomeWindow:
        presentBuilt(services_.screens->saveDialog(*route.as<RouteTypes::ShowSaveMetronomeWindow>(), storeDispatch),
                     route);
        break;
    // Every HUD-style route goes through handleHUDRoute, which shows it on the top-most
    // controller.
    case Kind::countoffDisplay:
    case Kind::endCountoff:
    case Kind::exportingProgressDisplay:
    case Kind::dismissExportingProgress:
    case Kind::beginCalibration:
    case Kind::endCalibration:
    case Kind::timerEndedDisplay:
        handleHUDRoute(route);
        break;
    case Kind::dismiss:
        dismissWhatTheTabPresents(selectedTab());
        break;
    case Kind::walkthrough:
        if (auto host = services_.screens->walkthrough(storeDispatch))
            presentModal(host);
        else
            platform::SystemLog::log("router", "no screen for walkthrough yet");
        break;
    case Kind::help:
        // Help is not presented here; it is turned back into a linkPressed action for the store to
        // handle.
        dispatch(TactivoActions::linkPressed(ControlType::help()));
        break;
    case Kind::metronomeMainScreen:
        // The tab index and the dispatched tab are set together so the tab bar and the store's
        // navigation state agree.
        tabController_->setSelectedIndex(0);
        dispatch(TactivoActions::tabSelected(AppNavigationState::Tab::metronome));
        break;
    case Kind::savedScreen:
        tabController_->setSelectedIndex(1);
        dispatch(TactivoActions::tabSelected(AppNavigationState::Tab::saved));
        break;
    case Kind::showAudioExportWindow:
        // The audio export form starts from default-constructed export settings.
        presentBuilt(services_.screens->audioExportForm(RouteScreenBuilder::AudioExportDefaults{}, storeDispatch),
                     route);
        break;
    case Kind::showMIDIExportWindow:
        presentBuilt(services_.screens->midiExportForm(16, storeDispatch), route);
        break;
    }
}

void AppRouter::presentSafariController(const RouteTypes::PresentSafariController& route)
{
    // Strict parsing; an invalid URL, or no selected tab, drops the route without a log.
    const QUrl url(QString::fromStdString(route.urlString), QUrl::StrictMode);
    if (!url.isValid() || !selectedTab())
        return;
    // The browser takes web pages only; anything else is dropped, not handed on.
    if (!platform::UrlOpener::isWebUrl(url)) {
        platform::SystemLog::log("router", "not a web page, not opened: " + route.urlString);
        return;
    }
    services_.urlOpener->openUrl(url);
}

void AppRouter::openURL(const RouteTypes::OpenURL& route)
{
    // Unlike presentSafariController, there is no check for a selected tab here.
    const QUrl url(QString::fromStdString(route.url), QUrl::StrictMode);
    // Only the browser (http, https) and mail (mailto) are asked; a file or
    // another program's scheme from a route is dropped.
    if (!platform::UrlOpener::isWebUrl(url) && !platform::UrlOpener::isMailUrl(url)) {
        platform::SystemLog::log("router", "not a web or mail address, not opened: " + route.url);
        return;
    }
    services_.urlOpener->openUrl(url);
}

void AppRouter::presentModal(const std::shared_ptr<ViewController>& controller)
{
    auto tab = selectedTab();
    if (!tab || !controller)
        return;
    dismissWhatTheTabPresents(tab);
    tab->present(controller, true);
}

void AppRouter::presentActivity(const RouteTypes::PresentActivityViewController& route)
{
    // The sheet is built even with no tab; then its popover is left unset, and presentModal
    // returns without showing it.
    auto sheet = std::make_shared<platform::ActivityViewController>(route.url);
    if (auto tab = selectedTab()) {
        QWidget* anchor = nullptr;
        // The pointer form of any_cast yields null when senderView does not hold a QWidget*, so
        // any other sender falls back to the tab's view.
        if (const auto* view = std::any_cast<QWidget*>(&route.senderView))
            anchor = *view;
        if (!anchor)
            anchor = tab->view();
        auto& popover = sheet->popoverPresentation();
        popover.sourceView = anchor;
        popover.sourceRect = centreOf(anchor);
        popover.permitsArrows = false;
    }
    // Presented through route() so it takes the same dismiss-then-present path as any modal route.
    this->route(RouteTypes::presentModalViewController(sheet));
}

void AppRouter::presentOpenFile(const RouteTypes::PresentOpenFileViewController& route)
{
    // Before rebuildTabs has run there is no delegate, and no picker is shown.
    if (!documentPickerDelegate_)
        return;
    // A factory returning null also shows nothing.
    auto picker = services_.documentPicker(route.types);
    if (!picker)
        return;
    picker->setDelegate(documentPickerDelegate_);
    this->route(RouteTypes::presentModalViewController(picker));
}

void AppRouter::showAlert(const RouteTypes::ShowAlert& route)
{
    // Alerts go on the top-most controller so they appear above any form already presented.
    if (auto top = topMostController())
        top->present(routeAlert(route), true);
}

void AppRouter::showTextInputAlert(const RouteTypes::ShowTextInputAlert& route)
{
    if (auto top = topMostController())
        top->present(routeAlert(route), true);
}

void AppRouter::showConfirmationAlert(const RouteTypes::ShowConfirmationAlert& route)
{
    if (auto top = topMostController())
        top->present(routeAlert(route), true);
}

void AppRouter::showChoicesActionSheet(const RouteTypes::ShowChoicesActionSheet& route)
{
    auto top = topMostController();
    // The sheet is built with the top controller even when it is null, but it is presented only
    // when one exists.
    auto sheet = routeActionSheet(route, top.get());
    if (top)
        top->present(sheet, true);
}

void AppRouter::hideHUDLater()
{
    // The same step as hide(after:), two seconds on.
    hudPresenter_.hide(2.0);
}

void AppRouter::handleHUDRoute(const RouteTypes& route)
{
    platform::Console::printLine("Handle hud: " + route.description());
    auto top = topMostController();
    if (!top) {
        platform::Console::printLine("No VC for HUD");
        return;
    }
    // The presenter is handed a callback that starts the two-second hide once the route has been
    // shown.
    hudPresenter_.showRoute(route, std::move(top), [this] { hideHUDLater(); });
}

} // namespace tactivo

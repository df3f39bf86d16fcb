/*
 * Routes the plug-in's navigation. route() turns each RouteTypes case into a presentation on the
 * front controller, the top-most controller or the selected tab, or into a store action.
 * rebuildTabs builds the Metronome, Saved and optional Link screens from the main store and puts
 * them in the tab bar controller, whose selections come back to the store through tabSelected. The
 * store, tab controller and front controller are set from outside, and the steps that need them
 * return early while they are unset. HUD routes go through a presenter that is told to hide after
 * a delay.
 */
#include "auext/RouterExtension.h"

#include "app/documents/SavedScreenView.h"
#include "app/effects/SettingsMiddleware.h"
#include "app/screens/common/Look.h"
#include "app/screens/common/TabBarLook.h"
#include "app/screens/main/MetronomeMainViewController.h"
#include "app/shell/MetronomeInfoView.h"
#include "app/shell/RouteAlertButtons.h"
#include "app/shell/RouteScreenBuilder.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoActions.h"
#include "app/store/TactivoStore.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AppearanceService.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/UrlOpener.h"

#include <QUrl>
#include <QWidget>

namespace tactivo {

namespace {

using platform::ViewController;

} // namespace

RouterExtension::RouterExtension() : RouterExtension(Services{})
{ }

// The HUD presenter takes the given scheduler only when one is supplied.
RouterExtension::RouterExtension(Services services)
    : services_(std::move(services)),
      hudPresenter_(services_.hudScheduler ? HUDPresenter(services_.hudScheduler) : HUDPresenter())
{
    // After construction urlOpener and screens are never null: missing services get the desktop
    // opener and a plain RouteScreenBuilder.
    if (!services_.urlOpener)
        services_.urlOpener = std::make_shared<platform::DesktopUrlOpener>();
    if (!services_.screens)
        services_.screens = std::make_shared<RouteScreenBuilder>();
}

RouterExtension::~RouterExtension() = default;

void RouterExtension::setTabController(std::shared_ptr<platform::TabBarController> controller)
{
    tabController_ = std::move(controller);
}

void RouterExtension::setFrontController(const std::shared_ptr<ViewController>& controller)
{
    frontController_ = controller;
}

// Only the saved tag maps to the saved tab; any other tag, the Link tab's included, reports the
// metronome tab.
AppNavigationState::Tab RouterExtension::tabOf(const ViewController& controller)
{
    return controller.tabBarItem().tag == savedTag ? AppNavigationState::Tab::saved
                                                   : AppNavigationState::Tab::metronome;
}

std::shared_ptr<ViewController> RouterExtension::topMostController() const
{
    return topMostFrom(frontController());
}

// Actions are dropped while no store is set, as after the view controller's destructor clears it.
void RouterExtension::dispatch(const TactivoActions& action)
{
    if (mainStore_)
        mainStore_->dispatch(action);
}

// The subdivision manager argument is unused; every screen is built from the main store.
void RouterExtension::rebuildTabs(const std::shared_ptr<SubdivisionManager>&)
{
    // The current appearance is written back as appearanceTheme, 1 for dark and 0 for light, which
    // makeExtensionStore reads for the next instance.
    const bool darkTheme = SettingsMiddleware::isDarkAppearance();
    if (const auto defaults = sharedDefaults()) {
        defaults->set("appearanceTheme", platform::PropertyList(std::int64_t(darkTheme ? 1 : 0)));
        defaults->synchronize();
    }

    // The Link page is made before the store check, so without a store it is built and then
    // discarded.
    auto link = services_.linkPage ? services_.linkPage() : nullptr;
    if (link)
        link->tabBarItem() = platform::TabBarItem{QStringLiteral("Link"), QStringLiteral("link"), linkTag};
    if (!mainStore_)
        return;

    auto metronome = makeMainScreen(mainStore_, services_.center ? *services_.center
                                                                 : platform::NotificationCenter::defaultCenter());
    // Tags decide the tab reported to the store through tabOf.
    metronome->tabBarItem() =
        platform::TabBarItem{QStringLiteral("Metronome"), QStringLiteral("tab_Metronome2"), metronomeTag};
    auto saved =
        makeSavedScreen(mainStore_, [](const Metronome& metronome, const std::optional<std::filesystem::path>& location,
                                       const DispatchFunction& dispatch) {
            return std::make_shared<MetronomeInfoView>(metronome, dispatch, location);
        });
    saved->tabBarItem() = platform::TabBarItem{QStringLiteral("Saved"), QStringLiteral("tab_Document"), savedTag};

    // Screens are built even without a tab controller but are only shown once one is set.
    if (!tabController_)
        return;
    // The order metronome, saved, then link makes indices 0 and 1 the ones the metronomeMainScreen
    // and savedScreen routes select.
    std::vector<std::shared_ptr<ViewController>> list{metronome, saved};
    if (link)
        list.push_back(link);
    tabController_->setViewControllers(std::move(list), true);
    // The router holds the tab controller, so a strong capture in its selection callback would
    // keep the router alive through its own tab controller.
    std::weak_ptr<RouterExtension> weakSelf = weak_from_this();
    tabController_->setDidSelect(
        [weakSelf](platform::TabBarController&, const std::shared_ptr<ViewController>& controller) {
            if (auto self = weakSelf.lock())
                self->tabSelected(controller);
        });
    const bool dark = platform::AppearanceService::shared().isDark();
    // White tint on a dark appearance, a fixed RGB colour otherwise.
    tabController_->setTintColor(dark ? QColor(Qt::white) : QColor(26, 73, 152));
    applyTabBarLook(*tabController_);
}

void RouterExtension::tabSelected(const std::shared_ptr<ViewController>& controller)
{
    if (!controller)
        return;
    dispatch(TactivoActions::tabSelected(tabOf(*controller)));
}

// This presents on top of whatever is already shown, so full-screen editors can stack over an open
// modal.
void RouterExtension::presentFullScreen(std::shared_ptr<ViewController> controller)
{
    auto top = topMostController();
    if (!top || !controller)
        return;
    controller->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
    top->present(controller, true);
}

// Unlike presentFullScreen, this presents from the front controller, never from a presented one.
void RouterExtension::presentFromFront(const std::shared_ptr<ViewController>& controller)
{
    auto front = frontController();
    if (!front || !controller)
        return;
    controller->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
    front->present(controller, true);
}

// Any controller already presented from the front is dismissed first, so one modal shows at a
// time. The new one keeps its own presentation style.
void RouterExtension::presentModal(const std::shared_ptr<ViewController>& controller)
{
    auto front = frontController();
    if (!front || !controller)
        return;
    if (front->presentedViewController())
        front->dismiss(true);
    front->present(controller, true);
}

void RouterExtension::openURL(const std::string& text)
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // Nothing opens while no controller is on screen, even though the top-most controller itself
    // is not used.
    if (!topMostController())
        return;
    // Only the browser (http, https) and mail (mailto) are asked.
    if (!platform::UrlOpener::isWebUrl(url) && !platform::UrlOpener::isMailUrl(url))
        return;
    services_.urlOpener->openUrl(url);
}

void RouterExtension::dismissController()
{
    route(RouteTypes::dismiss());
}

void RouterExtension::route(const RouteTypes& route)
{
    if (!mainStore_)
        return;
    using Kind = RouteTypes::Kind;
    // The screens get the store's own dispatch function, so their edits go straight into the
    // store.
    const DispatchFunction& storeDispatch = mainStore_->dispatchFunction();
    // Null when there is no tab controller or no selection; the push and activity cases depend on
    // it.
    auto selected = tabController_ ? tabController_->selectedViewController() : nullptr;
    switch (route.kind()) {
    case Kind::presentSafariController: {
        const auto& text = route.as<RouteTypes::PresentSafariController>()->urlString;
        const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
        // The browser takes web pages only.
        if (url.isValid() && platform::UrlOpener::isWebUrl(url) && frontController())
            services_.urlOpener->openUrl(url);
        break;
    }
    case Kind::pushViewController:
        // A push happens only when the selected tab is a navigation controller; otherwise the
        // route is dropped.
        if (auto* navigation = dynamic_cast<platform::NavigationController*>(selected.get()))
            navigation->pushViewController(route.as<RouteTypes::PushViewController>()->vc, true);
        break;
    case Kind::presentViewController:
        // A null vc is ignored; otherwise it is wrapped in a new navigation controller.
        if (const auto& vc = route.as<RouteTypes::PresentViewController>()->vc)
            presentFromFront(std::make_shared<platform::NavigationController>(vc));
        break;
    case Kind::presentViewController__NoNavWrapper:
        presentFromFront(route.as<RouteTypes::PresentViewControllerNoNavWrapper>()->vc);
        break;
    case Kind::presentModalViewController:
        presentModal(route.as<RouteTypes::PresentModalViewController>()->vc);
        break;
    case Kind::presentActivityViewController: {
        const auto& request = *route.as<RouteTypes::PresentActivityViewController>();
        auto sheet = std::make_shared<platform::ActivityViewController>(request.url);
        // The popover is anchored only when a tab is selected. It centres on the sender when
        // senderView holds a QWidget*, and on the tab's view when it holds anything else.
        if (QWidget* source = selected ? selected->view() : nullptr) {
            QWidget* sender = nullptr;
            if (const auto* view = std::any_cast<QWidget*>(&request.senderView))
                sender = *view;
            auto& popover = sheet->popoverPresentation();
            popover.sourceView = source;
            popover.sourceRect = centreOf(sender ? sender : source);
            popover.permitsArrows = false;
        }
        presentModal(sheet);
        break;
    }
    case Kind::presentOpenFileViewController:
        // No document picker in the plug-in.
        break;
    case Kind::openURL:
        openURL(route.as<RouteTypes::OpenURL>()->url);
        break;
    case Kind::showAlert:
        if (auto top = topMostController())
            top->present(routeAlert(*route.as<RouteTypes::ShowAlert>()), true);
        break;
    case Kind::showTextInputAlert:
        if (auto top = topMostController())
            top->present(routeAlert(*route.as<RouteTypes::ShowTextInputAlert>()), true);
        break;
    case Kind::showConfirmationAlert:
        if (auto top = topMostController())
            top->present(routeAlert(*route.as<RouteTypes::ShowConfirmationAlert>()), true);
        break;
    case Kind::showChoicesActionSheet: {
        // The sheet is built even with no top-most controller; it is then given a null parent and
        // never presented.
        auto top = topMostController();
        auto sheet = routeActionSheet(*route.as<RouteTypes::ShowChoicesActionSheet>(), top.get());
        if (top)
            top->present(sheet, true);
        break;
    }
    case Kind::showMIDIWindow:
        // The route's own callback is not used: the editor dispatches into the store.
        presentFullScreen(services_.screens->midiStepEditor(*route.as<RouteTypes::ShowMIDIWindow>(), storeDispatch));
        break;
    // Song picker and chooser routes have no screen in the plug-in and do nothing.
    case Kind::showSongPickerWindow:
    case Kind::showChooserWindow:
        break;
    case Kind::showSaveMetronomeWindow:
        presentFullScreen(
            services_.screens->saveDialog(*route.as<RouteTypes::ShowSaveMetronomeWindow>(), storeDispatch));
        break;
    case Kind::dismiss:
        // Dismisses only when the front controller has something presented; otherwise the route
        // does nothing.
        if (auto front = frontController(); front && front->presentedViewController())
            front->dismiss(true);
        break;
    case Kind::walkthrough:
        presentModal(services_.screens->walkthrough(storeDispatch));
        break;
    case Kind::help:
        // Help is turned back into a link press, so the store's link handling opens it.
        dispatch(TactivoActions::linkPressed(ControlType::help()));
        break;
    case Kind::metronomeMainScreen:
        // The tab is selected directly and the store is told as well, since setSelectedIndex may
        // not go through the didSelect callback.
        if (tabController_)
            tabController_->setSelectedIndex(0);
        dispatch(TactivoActions::tabSelected(AppNavigationState::Tab::metronome));
        break;
    case Kind::savedScreen:
        if (tabController_)
            tabController_->setSelectedIndex(1);
        dispatch(TactivoActions::tabSelected(AppNavigationState::Tab::saved));
        break;
    case Kind::showAudioExportWindow:
        presentFullScreen(services_.screens->audioExportForm(RouteScreenBuilder::AudioExportDefaults{}, storeDispatch));
        break;
    case Kind::showMIDIExportWindow:
        presentFullScreen(services_.screens->midiExportForm(16, storeDispatch));
        break;
    case Kind::countoffDisplay:
    case Kind::endCountoff:
    case Kind::exportingProgressDisplay:
    case Kind::dismissExportingProgress:
    case Kind::beginCalibration:
    case Kind::endCalibration:
    case Kind::timerEndedDisplay:
        handleHUDRoute(route);
        break;
    }
}

void RouterExtension::hideHUDLater()
{
    // The presenter hides the current HUD after a delay of 2.0.
    hudPresenter_.hide(2.0);
}

void RouterExtension::handleHUDRoute(const RouteTypes& route)
{
    platform::Console::printLine("Handle hud: " + route.description());
    auto top = topMostController();
    // With nothing on screen the HUD route is only logged and dropped.
    if (!top) {
        platform::Console::printLine("No VC for HUD");
        return;
    }
    std::weak_ptr<RouterExtension> weakSelf = weak_from_this();
    // The callback captures the router weakly, so a HUD that finishes after the router is freed
    // schedules no hide.
    hudPresenter_.showRoute(route, std::move(top), [weakSelf] {
        if (auto self = weakSelf.lock())
            self->hideHUDLater();
    });
}

} // namespace tactivo

/*
 * Builds the alert controllers for the alert routes and finds the controller they are presented
 * on. routeAlertButton wraps a route's completion block so that it receives an AlertAction
 * carrying the button's title and style. Each route kind gets a fixed set of buttons, with the
 * cancel button added last. topMostFrom walks down from a starting controller through presented,
 * navigation and tab controllers. routeActionSheet anchors its popover at the centre of the top
 * view when a top controller is given.
 */
#include "app/shell/RouteAlertButtons.h"

#include "app/documents/AlertTextInput.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

#include <QWidget>

namespace tactivo {

namespace {

AlertAction toAlertAction(const platform::AlertButton& button)
{
    using Style = platform::AlertButton::Style;
    AlertAction action;
    action.title = button.title.toStdString();
    // Maps the three platform styles one to one onto the store's styles.
    switch (button.style) {
    case Style::defaultStyle:
        action.style = AlertAction::Style::defaultStyle;
        break;
    case Style::cancel:
        action.style = AlertAction::Style::cancel;
        break;
    case Style::destructive:
        action.style = AlertAction::Style::destructive;
        break;
    }
    return action;
}

} // namespace

platform::AlertButton routeAlertButton(const std::string& title, platform::AlertButton::Style style,
                                       std::function<void(const AlertAction&)> handler)
{
    // With no handler the button's callback stays empty, so tapping it runs no block.
    platform::AlertButton result{QString::fromStdString(title), style, {}};
    if (handler) {
        // The action is built once and copied into the closure, so every tap passes the block the
        // same title and style.
        const AlertAction action = toAlertAction(result);
        result.handler = [handler = std::move(handler), action] { handler(action); };
    }
    return result;
}

QRectF centreOf(QWidget* view)
{
    // A zero-size rectangle at the centre, in the view's own coordinates: a 300 x 200 view gives
    // the point (150, 100).
    return QRectF(QRectF(view->rect()).center(), QSizeF(0, 0));
}

std::shared_ptr<platform::ViewController> topMostFrom(std::shared_ptr<platform::ViewController> start)
{
    std::shared_ptr<platform::ViewController> current = std::move(start);
    // A presented controller is checked before the container types. The first controller with
    // nothing below it is returned; a null start, or a container with no visible or selected
    // child, gives null.
    while (current) {
        if (auto presented = current->presentedViewController()) {
            current = presented;
        } else if (auto* navigation = dynamic_cast<platform::NavigationController*>(current.get())) {
            current = navigation->visibleViewController();
        } else if (auto* tabs = dynamic_cast<platform::TabBarController*>(current.get())) {
            current = tabs->selectedViewController();
        } else {
            return current;
        }
    }
    return nullptr;
}

namespace {

std::shared_ptr<platform::AlertController> makeAlert(const std::string& title, const std::string& message,
                                                     platform::AlertController::Style style)
{
    return std::make_shared<platform::AlertController>(QString::fromStdString(title), QString::fromStdString(message),
                                                       style);
}

} // namespace

std::shared_ptr<platform::AlertController> routeAlert(const RouteTypes::ShowAlert& route)
{
    auto alert = makeAlert(route.title, route.message, platform::AlertController::Style::alert);
    // A single cancel-style button with no block.
    alert->addAction(routeAlertButton("Okay", platform::AlertButton::Style::cancel, {}));
    return alert;
}

std::shared_ptr<platform::AlertController> routeAlert(const RouteTypes::ShowTextInputAlert& route)
{
    auto alert = makeAlert(route.title, route.message, platform::AlertController::Style::alert);
    // The text field is added before the buttons, and the submit button's handler is built from
    // the alert itself together with the route's completion block.
    configureAlertTextField(*alert->addTextField(), route.defaultText, route.keyboardType);
    alert->addAction(platform::AlertButton{QString::fromStdString(route.buttonTitle),
                                           platform::AlertButton::Style::defaultStyle,
                                           submitAlertText(alert, route.completionBlock)});
    alert->addAction(routeAlertButton("Cancel", platform::AlertButton::Style::cancel, {}));
    return alert;
}

std::shared_ptr<platform::AlertController> routeAlert(const RouteTypes::ShowConfirmationAlert& route)
{
    auto alert = makeAlert(route.title, route.message, platform::AlertController::Style::alert);
    alert->addAction(
        routeAlertButton(route.buttonTitle, platform::AlertButton::Style::defaultStyle, route.completionBlock));
    // cancelBlock may be empty, in which case Cancel runs nothing.
    alert->addAction(routeAlertButton("Cancel", platform::AlertButton::Style::cancel, route.cancelBlock));
    return alert;
}

std::shared_ptr<platform::AlertController> routeActionSheet(const RouteTypes::ShowChoicesActionSheet& route,
                                                            platform::ViewController* top)
{
    auto sheet = makeAlert(route.title, route.message, platform::AlertController::Style::actionSheet);
    if (top) {
        auto& popover = sheet->popoverPresentation();
        popover.sourceView = top->view();
        popover.sourceRect = centreOf(top->view());
        popover.permitsArrows = false;
    }
    // Buttons follow the order of the titles, and completion blocks beyond the last title are
    // never used.
    for (std::size_t index = 0; index < route.buttonTitles.size(); ++index) {
        // A title without a block of its own does nothing when tapped.
        std::function<void(const AlertAction&)> block;
        if (index < route.completionBlocks.size())
            block = route.completionBlocks[index];
        sheet->addAction(
            routeAlertButton(route.buttonTitles[index], platform::AlertButton::Style::defaultStyle, std::move(block)));
    }
    sheet->addAction(routeAlertButton("Cancel", platform::AlertButton::Style::cancel, route.cancelBlock));
    return sheet;
}

} // namespace tactivo

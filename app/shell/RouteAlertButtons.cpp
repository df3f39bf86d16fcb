#include "app/shell/RouteAlertButtons.h"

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
    platform::AlertButton result{QString::fromStdString(title), style, {}};
    if (handler) {
        const AlertAction action = toAlertAction(result);
        result.handler = [handler = std::move(handler), action] { handler(action); };
    }
    return result;
}

QRectF centreOf(QWidget* view)
{
    return QRectF(QRectF(view->rect()).center(), QSizeF(0, 0));
}

std::shared_ptr<platform::ViewController> topMostFrom(std::shared_ptr<platform::ViewController> start)
{
    std::shared_ptr<platform::ViewController> current = std::move(start);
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

} // namespace tactivo

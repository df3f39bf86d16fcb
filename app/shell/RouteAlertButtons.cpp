#include "app/shell/RouteAlertButtons.h"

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

} // namespace tactivo

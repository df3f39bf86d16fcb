#pragma once

#include "app/store/AlertAction.h"
#include "app/store/RouteTypes.h"
#include "platform/ui/AlertController.h"

#include <QRectF>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace tactivo {

// An alert button whose handler receives the action it belongs to, as the
// routes' completion blocks expect.
platform::AlertButton routeAlertButton(const std::string& title, platform::AlertButton::Style style,
                                       std::function<void(const AlertAction&)> handler);

// Where a popover points when nothing more precise is known: the view's centre.
QRectF centreOf(QWidget* view);

// The controller a route's presentation goes on: from `start`, down through
// what is presented, a navigation stack's visible screen and a tab bar's
// selected tab.
std::shared_ptr<platform::ViewController> topMostFrom(std::shared_ptr<platform::ViewController> start);

// The alerts of the alert routes, for the program's router and the plug-in's.
std::shared_ptr<platform::AlertController> routeAlert(const RouteTypes::ShowAlert& route);
std::shared_ptr<platform::AlertController> routeAlert(const RouteTypes::ShowTextInputAlert& route);
std::shared_ptr<platform::AlertController> routeAlert(const RouteTypes::ShowConfirmationAlert& route);
// Its popover points at the centre of `top`'s view, when there is one.
std::shared_ptr<platform::AlertController> routeActionSheet(const RouteTypes::ShowChoicesActionSheet& route,
                                                            platform::ViewController* top);

} // namespace tactivo

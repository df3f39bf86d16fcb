#pragma once

#include "app/store/AlertAction.h"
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

} // namespace tactivo

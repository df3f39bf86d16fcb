#pragma once

namespace tactivo {

namespace platform {
class TabBarController;
} // namespace platform

// Draws a tab bar as the platform's tab bar looks: each tab's picture above its
// title, grey, in the tint when selected, the tabs sharing the width. Used by
// the program's and the plug-in's tabs.
void applyTabBarLook(platform::TabBarController& tabController);

} // namespace tactivo

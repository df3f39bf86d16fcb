#pragma once

namespace tactivo {

namespace platform {
class TabBarController;
} // namespace platform

// Draws the plug-in's tab bar as the program's: each tab's picture above its
// title, grey, in the tint when selected, the tabs sharing the width. The
// "link" picture has no resource; it is drawn here.
void applyTabBarLook(platform::TabBarController& tabController);

} // namespace tactivo

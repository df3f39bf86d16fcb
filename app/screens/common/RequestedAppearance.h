#pragma once

namespace tactivo {

// TACTIVO_APPEARANCE=light|dark asks for that appearance whatever the desktop
// uses (Qt tells no colour scheme): the application's widgets then get a
// palette of that kind. Anything else, or nothing, leaves the palette alone.
// The program's and the plug-in's own application alike.
void applyRequestedAppearance();

} // namespace tactivo

#pragma once

#include <algorithm>

namespace tactivo {

// The inspector timeline's scale: at zoom 1 a point covers samplesPerPoint
// samples, and every writer keeps the zoom between minimum and maximum.
struct InspectorZoom {
    static constexpr double samplesPerPoint = 200.0;
    static constexpr double minimum = 0.2;
    static constexpr double maximum = 5.0;
    static constexpr double buttonStep = 1.5;

    // The zoom buttons: one step, clamped to the limits (0.25 out gives 0.2).
    static double zoomedOut(double zoom) { return std::max(zoom / buttonStep, minimum); }
    static double zoomedIn(double zoom) { return std::min(zoom * buttonStep, maximum); }
};

} // namespace tactivo

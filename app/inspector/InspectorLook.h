#pragma once

#include <QColor>
#include <QFont>
#include <QPen>

namespace tactivo {

// Colours, pens and fonts of the inspector timeline, resolved for the
// appearance the program shows now.
struct InspectorLook {
    // Red 26, green 73, blue 152: first beats of a bar and the zoom buttons.
    static QColor accentColor();
    // Secondary labels: beat lines and labels, uncoloured subdivision clicks.
    static QColor secondaryColor();
    // Primary text: the input level.
    static QColor foregroundColor();
    // The system red: peak lines (80 %) and MIDI wedges (50 %).
    static QColor red(double opacity);
    // Flat caps, miter joins, miter limit 10, no dash.
    static QPen pen(const QColor& color, double width);
    // Beat and peak labels.
    static QFont labelFont();
};

} // namespace tactivo

#pragma once

class QWidget;

namespace tactivo {

// The common width of the sliders and segmented controls of a settings form:
// from 100 to 200 pixels, ideally 100, any height, the control centred in
// what it is given.
struct FormControlSizeModifier {
    static constexpr int minimumWidth = 100;
    static constexpr int idealWidth = 100;
    static constexpr int maximumWidth = 200;

    // Returns the control, so a row can be built in one expression.
    static QWidget* apply(QWidget* control);
};

} // namespace tactivo

#pragma once

#include "app/screens/common/Color.h"

namespace tactivo {

// A colour with one value for the light and one for the dark appearance.
class DynamicColor {
public:
    DynamicColor(Color light, Color dark) : light_(light), dark_(dark) { }

    Color resolved(bool darkAppearance) const { return darkAppearance ? dark_ : light_; }
    // For the appearance the program shows now.
    Color resolved() const;
    QColor toQColor() const { return resolved().toQColor(); }

    const Color& light() const { return light_; }
    const Color& dark() const { return dark_; }

private:
    Color light_;
    Color dark_;
};

} // namespace tactivo

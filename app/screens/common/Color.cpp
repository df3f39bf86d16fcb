/*
 * Makes colours from unit doubles, 0-255 integers or one grey level, or a patterned colour with no
 * components, and converts them to a packed integer, a lightened copy or a QColor. The patterned
 * state is an empty optional, which every conversion checks before reading.
 */
#include "app/screens/common/Color.h"

#include <algorithm>
#include <cmath>

namespace tactivo {

Color Color::rgb(double red, double green, double blue, double alpha)
{
    Color color;
    color.components_ = Components{red, green, blue, alpha};
    return color;
}

Color Color::rgb255(int red, int green, int blue)
{
    // Alpha stays 1.0; for example 26, 73, 152 give about 0.102, 0.286 and 0.596.
    return rgb(red / 255.0, green / 255.0, blue / 255.0);
}

Color Color::grey(double white, double alpha)
{
    return rgb(white, white, white, alpha);
}

Color Color::patterned()
{
    Color color;
    // Clearing the default components is what marks the colour as patterned.
    color.components_.reset();
    return color;
}

std::optional<std::int64_t> Color::argbValue() const
{
    if (!components_)
        return std::nullopt;
    const auto byte = [](double component) {
        // Truncation, not rounding: 0.5 gives 127, and -0.01 gives -2.
        const double scaled = std::trunc(component * 255.0);
        // A NaN, or a value so far outside any colour space that the
        // conversion or the shifts below would overflow, has no defined result.
        if (std::isnan(scaled))
            return std::int64_t(0);
        return static_cast<std::int64_t>(std::clamp(scaled, -1.0e10, 1.0e10));
    };
    // Multiplying instead of shifting keeps negative bytes defined; opaque white gives 4294967295.
    return byte(components_->alpha) * (std::int64_t(1) << 24) + byte(components_->red) * (std::int64_t(1) << 16) +
           byte(components_->green) * (std::int64_t(1) << 8) + byte(components_->blue);
}

std::optional<Color> Color::lightened(double byPercent) const
{
    if (!components_)
        return std::nullopt;
    const double amount = byPercent / 100.0;
    return rgb(std::min(components_->red + amount, 1.0), std::min(components_->green + amount, 1.0),
               std::min(components_->blue + amount, 1.0), components_->alpha);
}

QColor Color::toQColor() const
{
    if (!components_)
        return QColor();
    // std::clamp passes a NaN straight through, so NaN is mapped to 0 first.
    const auto unit = [](double component) { return std::isnan(component) ? 0.0 : std::clamp(component, 0.0, 1.0); };
    return QColor::fromRgbF(float(unit(components_->red)), float(unit(components_->green)),
                            float(unit(components_->blue)), float(unit(components_->alpha)));
}

} // namespace tactivo

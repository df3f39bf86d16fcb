#pragma once

#include <QColor>

#include <cstdint>
#include <optional>

namespace tactivo {

// A colour as the program computes with it: red, green, blue and alpha as
// doubles that may leave 0...1 (extended range) until the colour is drawn.
// A patterned colour has no components to read.
class Color {
public:
    struct Components {
        double red = 0.0;
        double green = 0.0;
        double blue = 0.0;
        double alpha = 1.0;
        bool operator==(const Components&) const = default;
    };

    Color() = default;
    static Color rgb(double red, double green, double blue, double alpha = 1.0);
    // Components given as integers over 255.
    static Color rgb255(int red, int green, int blue);
    static Color grey(double white, double alpha = 1.0);
    static Color patterned();

    std::optional<Components> components() const { return components_; }

    // alpha·2^24 + red·2^16 + green·2^8 + blue, each component times 255
    // truncated toward zero and not clamped: out-of-range components spill
    // into the neighbouring byte. Nothing for a patterned colour.
    std::optional<std::int64_t> argbValue() const;
    // Adds percent/100 to red, green and blue, each capped at 1.0 (no lower
    // bound); alpha kept. Nothing for a patterned colour.
    std::optional<Color> lightened(double byPercent) const;

    // Components clamped to 0...1 here, and only here. Invalid when patterned.
    QColor toQColor() const;

    bool operator==(const Color&) const = default;

private:
    std::optional<Components> components_ = Components{};
};

} // namespace tactivo

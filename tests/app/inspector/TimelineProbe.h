#pragma once

// Pixel probes of the timeline's drawings: each layer painted alone on white
// in the light appearance, read at known coordinates.
#include "platform/ui/AppearanceService.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace tactivo::timeline_probe {

inline void useAppearance(const char* appearance)
{
    ::setenv("TACTIVO_APPEARANCE", appearance, 1);
    platform::AppearanceService::shared().refresh();
}

inline QImage paintOnWhite(int width, int height, const std::function<void(QPainter&)>& paint)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paint(painter);
    painter.end();
    return image;
}

// A colour, possibly translucent, as it shows over white.
inline QColor overWhite(const QColor& color)
{
    const double alpha = color.alphaF();
    auto mix = [alpha](int component) { return static_cast<int>(component * alpha + 255.0 * (1.0 - alpha) + 0.5); };
    return QColor(mix(color.red()), mix(color.green()), mix(color.blue()));
}

inline ::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 3)
{
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

inline bool isWhite(const QColor& color)
{
    return color.red() == 255 && color.green() == 255 && color.blue() == 255;
}

// Any pixel other than white in the rectangle.
inline bool hasInk(const QImage& image, int x0, int y0, int x1, int y1)
{
    for (int y = std::max(0, y0); y < std::min(image.height(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width(), x1); ++x)
            if (!isWhite(image.pixelColor(x, y)))
                return true;
    return false;
}

} // namespace tactivo::timeline_probe

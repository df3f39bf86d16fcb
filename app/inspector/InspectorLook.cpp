/*
 * Resolves the inspector's colours, pen and font at each call, against the appearance service's
 * current dark flag, so each caller gets the value for the moment it paints. Only the secondary
 * colour's two variants are built once and kept.
 */
#include "app/inspector/InspectorLook.h"

#include "app/screens/common/DynamicColor.h"
#include "app/screens/common/Look.h"
#include "platform/ui/AppearanceService.h"

namespace tactivo {

namespace {

bool dark()
{
    return platform::AppearanceService::shared().isDark();
}

} // namespace

QColor InspectorLook::accentColor()
{
    return Look::accentBlueColor();
}

QColor InspectorLook::secondaryColor()
{
    // Light variant 60, 60, 67 and dark variant 235, 235, 245, both at 0.6 alpha. Being static,
    // the pair is built once and resolved on every call.
    static const DynamicColor color(Color::rgb(60 / 255.0, 60 / 255.0, 67 / 255.0, 0.6),
                                    Color::rgb(235 / 255.0, 235 / 255.0, 245 / 255.0, 0.6));
    return color.resolved(dark()).toQColor();
}

QColor InspectorLook::foregroundColor()
{
    return dark() ? QColor(255, 255, 255) : QColor(0, 0, 0);
}

QColor InspectorLook::red(double opacity)
{
    QColor color = dark() ? QColor(255, 69, 58) : QColor(255, 59, 48);
    // The opacity becomes the alpha, so 0.8 gives about 204 of 255.
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QPen InspectorLook::pen(const QColor& color, double width)
{
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

QFont InspectorLook::labelFont()
{
    QFont font;
    // The size is given in pixels rather than points.
    font.setPixelSize(12);
    return font;
}

} // namespace tactivo

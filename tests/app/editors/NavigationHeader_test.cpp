/*
 * Checks that the header's leading and trailing text buttons reach a 4.5:1 contrast against its
 * window colour in both light and dark appearance. The appearance is chosen through the
 * TACTIVO_APPEARANCE variable, applied, and refreshed before each header is built. Afterwards the
 * variable, the application palette and the appearance service are reset.
 */
#include "app/editors/NavigationHeader.h"

#include "app/screens/common/RequestedAppearance.h"
#include "platform/ui/AppearanceService.h"

#include <QApplication>
#include <QStyle>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace tactivo {
namespace {

// The relative luminance and contrast ratio of the web's accessibility
// guidelines.
double luminance(const QColor& colour)
{
    auto channel = [](double value) {
        // Linearises one sRGB channel in the range 0 to 1; below the threshold the curve is a
        // straight line.
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor& one, const QColor& other)
{
    const double a = luminance(one);
    const double b = luminance(other);
    // The ratio runs from 1 to 21; black on white gives (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

TEST(NavigationHeaderTest, ItsTextButtonsReadAtFourAndAHalfToOneInBothAppearances)
{
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        ::setenv("TACTIVO_APPEARANCE", appearance, 1);
        applyRequestedAppearance();
        // Refreshed after the appearance is applied, so the header built next picks up its
        // colours.
        platform::AppearanceService::shared().refresh();
        NavigationHeader header(QStringLiteral("Time signature"), {QStringLiteral("Cancel"), QString(), {}},
                                {QStringLiteral("Done"), QString(), {}});
        const QColor background = header.palette().color(QPalette::Window);
        for (QToolButton* button : {header.leadingButton(), header.trailingButton()})
            EXPECT_GE(contrast(button->palette().color(QPalette::ButtonText), background), 4.5)
                << button->text().toStdString();
    }
    ::unsetenv("TACTIVO_APPEARANCE");
    // The standard palette is restored so later tests do not inherit the dark one.
    QApplication::setPalette(QApplication::style()->standardPalette());
    platform::AppearanceService::shared().refresh();
}

} // namespace
} // namespace tactivo

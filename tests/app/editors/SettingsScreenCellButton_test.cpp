/*
 * Tests the settings row that shows a button above a caption. It checks that both are centred,
 * that the title's colour reads in light and dark appearance, and that a tap runs only the action
 * given last, whether by the constructor or by apply. It also covers an action that re-applies or
 * destroys its own cell during the click.
 */
#include "app/editors/SettingsScreenCellButton.h"

#include "platform/ui/AppearanceService.h"
#include "tests/support/EnvironmentVariable.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>

namespace tactivo {
namespace {

// The columns of an image that differ from its top-left pixel.
std::pair<int, int> inkColumns(const QImage& image)
{
    // Takes the top-left pixel as the background; with no ink at all, first stays at the width and
    // last at -1, which the caller's first < last check rejects.
    const QRgb background = image.pixel(0, 0);
    int first = image.width();
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

TEST(SettingsScreenCellButton, ButtonAndCaptionAreCentredOneAboveTheOther)
{
    SettingsScreenCellButton cell(QStringLiteral("Run calibration"), QStringLiteral("Short caption"), [] {});
    cell.resize(400, 90);
    cell.show();
    const QRect button = cell.button()->geometry();
    const QRect caption = cell.captionLabel()->geometry();
    EXPECT_NEAR(button.center().x(), 200, 2);
    EXPECT_GT(caption.top(), button.bottom());

    // The caption's ink, not just its label, sits in the middle of the row.
    const QImage image = cell.grab().toImage().copy(0, caption.top(), cell.width(), caption.height());
    const auto [first, last] = inkColumns(image);
    ASSERT_LT(first, last);
    // A caption left-aligned in a full-width label would start near x 0; ink that starts past 100
    // and is centred within 4 of 200 shows the text itself is centred in the 400-wide row.
    EXPECT_GT(first, 100);
    EXPECT_NEAR((first + last) / 2.0, 200, 4);
}

TEST(SettingsScreenCellButton, TheTitleReadsOnADarkRow)
{
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        testing::EnvironmentVariable forced("TACTIVO_APPEARANCE", appearance);
        platform::AppearanceService::shared().refresh();
        SettingsScreenCellButton cell(QStringLiteral("Run calibration"), QStringLiteral("Caption"), [] {});
        cell.resize(300, 80);
        const QImage image = cell.button()->grab().toImage();
        // The title's most saturated pixel: its ink, not the antialiased edge.
        QColor ink;
        // Keeps the most saturated pixel seen, the earlier one on ties, so the grey background and
        // antialiased edges lose to the coloured ink.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor pixel = image.pixelColor(x, y); pixel.hsvSaturation() > ink.hsvSaturation())
                    ink = pixel;
        // Above 100 on Qt's 0–255 saturation scale proves a coloured title pixel was found rather
        // than a grey one.
        ASSERT_GT(ink.hsvSaturation(), 100);
        // Luminance as the eye weighs the channels: pure blue is dark.
        const double luminance = 0.2126 * ink.red() + 0.7152 * ink.green() + 0.0722 * ink.blue();
        // In dark the ink must be light enough, above 90, to read on a dark row; in light it must
        // be dark enough, below 90.
        if (std::string(appearance) == "dark")
            EXPECT_GT(luminance, 90);
        else
            EXPECT_LT(luminance, 90);
    }
    // Puts light back so later tests do not run in the dark appearance the loop ended with.
    testing::EnvironmentVariable reset("TACTIVO_APPEARANCE", "light");
    platform::AppearanceService::shared().refresh();
}

TEST(SettingsScreenCellButton, ATapRunsTheLatestActionOnce)
{
    int first = 0;
    int second = 0;
    SettingsScreenCellButton cell(QStringLiteral("Run"), QStringLiteral("Caption"), [&] { ++first; });
    cell.button()->click();
    EXPECT_EQ(first, 1);
    // apply swaps both the caption and the action; the next click must run only the new action.
    cell.apply(QStringLiteral("New caption"), [&] { ++second; });
    cell.button()->click();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(cell.captionLabel()->text(), "New caption");
}

TEST(SettingsScreenCellButton, AnActionMayRebuildOrDeleteItsCell)
{
    // Starts with a null action, which the apply below replaces before any click.
    auto cell = std::make_unique<SettingsScreenCellButton>(QStringLiteral("Run"), QStringLiteral("Caption"), nullptr);
    int runs = 0;
    cell->apply(QStringLiteral("Caption"), [&] {
        ++runs;
        // The running action re-applies its own cell and so replaces itself while it is still
        // executing; the first click must still leave the cell alive.
        cell->apply(QStringLiteral("Caption"), [&] {
            ++runs;
            // The second action destroys the cell during its own click, so the button's click path
            // must touch nothing of the cell after the action returns.
            cell.reset();
        });
    });
    cell->button()->click();
    ASSERT_TRUE(cell);
    cell->button()->click();
    EXPECT_FALSE(cell);
    EXPECT_EQ(runs, 2);
}

} // namespace
} // namespace tactivo

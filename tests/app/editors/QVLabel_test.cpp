/*
 * Checks that QVLabel repaints its own text when the app's appearance switches, and that it picks
 * a smaller pixel size so a long text fits the label's width. The fit never goes below a floor and
 * never makes the label ask a layout for width. Each appearance switch sets the TACTIVO_APPEARANCE
 * variable and then refreshes the shared appearance service. The fixture starts each test in light
 * and clears the variable afterwards.
 */
#include "app/editors/QVLabel.h"

#include "platform/ui/AppearanceService.h"
#include "tests/support/EnvironmentVariable.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

namespace tactivo {
namespace {

void switchAppearance(const char* appearance)
{
    ::setenv("TACTIVO_APPEARANCE", appearance, 1);
    platform::AppearanceService::shared().refresh();
}

// What the window shows now, as the screen holds it: only a repaint of the
// label's own changes it.
QImage onScreen(QWidget& widget)
{
    QApplication::processEvents();
    return widget.screen()->grabWindow(widget.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Scans rows from the top, each left to right, and returns the first pixel whose opaque RGB
// matches exactly; alpha takes no part because QColor::rgb() reports it as opaque.
std::optional<QPoint> firstPixelOf(const QImage& image, QColor colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                return QPoint(x, y);
        }
    }
    return std::nullopt;
}

class QVLabelTest : public ::testing::Test {
protected:
    void SetUp() override { switchAppearance("light"); }
    // Clears the forced appearance and refreshes, so the next test starts from what the service
    // reads without the variable.
    void TearDown() override
    {
        ::unsetenv("TACTIVO_APPEARANCE");
        platform::AppearanceService::shared().refresh();
    }
};

TEST_F(QVLabelTest, TurnsLightGreyInTheDarkAndBlackAgainWithNoCallerCode)
{
    QVLabel label; // no text at first
    EXPECT_TRUE(label.text().isEmpty());
    QFont font = label.font();
    font.setPixelSize(48);
    font.setBold(true);
    label.setFont(font);
    label.setText("IH");
    label.resize(200, 80);
    label.show();
    QApplication::processEvents();

    const QImage light = onScreen(label);
    // The first pure-black pixel found in light mode lies in a glyph; the same point is checked
    // after each switch, so the text must not move.
    const std::optional<QPoint> glyph = firstPixelOf(light, Qt::black);
    ASSERT_TRUE(glyph.has_value());

    switchAppearance("dark");
    // No call on the label comes between the switch and the grab, so the repaint must come from
    // the label itself; the dark ink is exactly (170, 170, 170).
    EXPECT_EQ(onScreen(label).pixelColor(*glyph).rgb(), QColor(170, 170, 170).rgb());
    switchAppearance("light");
    EXPECT_EQ(onScreen(label).pixelColor(*glyph).rgb(), QColor(Qt::black).rgb());
}

TEST_F(QVLabelTest, ALongTextShrinksToFitItsWidth)
{
    QVLabel label("A title far too long for its bar");
    QFont font = label.font();
    font.setPixelSize(17);
    label.setFont(font);
    label.resize(160, 30);
    // At 17 px this text is wider than 160, so the fit is smaller; the check below measures the
    // text at the fitted size to prove it fits.
    const int fitted = label.fittedPixelSize();
    EXPECT_LT(fitted, 17);
    EXPECT_GE(fitted, QVLabel::minimumPixelSize);
    font.setPixelSize(fitted);
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(label.text()), 160.0);

    label.setText("Short");
    // Changing the text redoes the fit: a short word fits at 17, so the set size comes back
    // unchanged.
    EXPECT_EQ(label.fittedPixelSize(), 17);
}

TEST_F(QVLabelTest, NothingToFitKeepsTheFontAndNoTextShrinksBelowTheFloor)
{
    struct Case {
        QString text;
        int width;
        int expected;
    };
    // The floor is a size still read without effort.
    const Case cases[] = {
        {QString(), 100, 17},
        {"Some text", 0, 17},
        {QString(200, QChar('W')), 20, 11},
    };
    // Empty text and a zero width both keep 17, since there is nothing to fit. 200 W's cannot fit
    // in 20 px at any size, so the result stops at 11 instead of shrinking further.
    for (const Case& test : cases) {
        QVLabel label(test.text);
        QFont font = label.font();
        font.setPixelSize(17);
        label.setFont(font);
        label.resize(test.width, 30);
        EXPECT_EQ(label.fittedPixelSize(), test.expected) << test.text.size() << " characters in " << test.width;
        // In every case the label asks for no minimum width, so a layout may make it narrower than
        // its text.
        EXPECT_EQ(label.minimumSizeHint().width(), 0);
    }
}

} // namespace
} // namespace tactivo

#include "app/editors/walkthrough/MainScreenWireframeView.h"

#include "platform/ui/AppearanceService.h"
#include "tests/support/EnvironmentVariable.h"

#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tactivo {
namespace {

// The drawing in a 300 x 200 frame over a plain background, in one appearance.
class MainScreenWireframeViewTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        appearance_ = std::make_unique<testing::EnvironmentVariable>("TACTIVO_APPEARANCE", GetParam());
        platform::AppearanceService::shared().refresh();
        view_.resize(300, 200);
        QPalette palette = view_.palette();
        palette.setColor(QPalette::Window, background());
        view_.setPalette(palette);
        view_.setAutoFillBackground(true);
        image_ = QImage(300, 200, QImage::Format_ARGB32);
        image_.fill(background());
        view_.render(&image_);
    }
    void TearDown() override
    {
        appearance_.reset();
        platform::AppearanceService::shared().refresh();
    }

    QColor background() const { return GetParam() == "dark" ? QColor(Qt::black) : QColor(Qt::white); }
    bool inked(int x, int y) const
    {
        const QColor pixel = image_.pixelColor(x, y);
        const QColor ground = background();
        return std::abs(pixel.red() - ground.red()) + std::abs(pixel.green() - ground.green()) +
                   std::abs(pixel.blue() - ground.blue()) >
               60;
    }
    // The first inked row at column x from y0 downwards, or -1.
    int firstInkDown(int x, int y0) const
    {
        for (int y = y0; y < image_.height(); ++y) {
            if (inked(x, y))
                return y;
        }
        return -1;
    }

    std::unique_ptr<testing::EnvironmentVariable> appearance_;
    MainScreenWireframeView view_;
    QImage image_;
};

TEST_P(MainScreenWireframeViewTest, TheRowsKeepTheirFixedHeightsInsideTheFramedOutline)
{
    const auto g = view_.currentLayout();
    // The framing outline along every edge, away from the corners.
    EXPECT_TRUE(inked(150, 0));
    EXPECT_TRUE(inked(150, 199));
    EXPECT_TRUE(inked(0, 100));
    EXPECT_TRUE(inked(299, 100));

    // The control row's outline: 18 high from y 4, its five boxes 10 high inside.
    EXPECT_DOUBLE_EQ(g.controlRow.top(), 4.0);
    EXPECT_DOUBLE_EQ(g.controlRow.height(), 18.0);
    EXPECT_TRUE(inked(150, 4));
    EXPECT_TRUE(inked(150, 21));
    EXPECT_TRUE(inked(4, 13));
    EXPECT_DOUBLE_EQ(g.controls[0].height(), 10.0);
    EXPECT_TRUE(inked(static_cast<int>(g.controls[0].left()) + 1, 8));
    EXPECT_TRUE(inked(static_cast<int>(g.controls[0].left()) + 1, 17));
    EXPECT_FALSE(inked(static_cast<int>(g.controls[0].left()) + 4, 12)) << "outlined, never filled";

    // The readout and start rows are 20 high; the columns take what is left.
    EXPECT_DOUBLE_EQ(g.readoutRow.height(), 20.0);
    EXPECT_DOUBLE_EQ(g.startRow.height(), 20.0);
    EXPECT_DOUBLE_EQ(g.startRow.bottom(), 196.0);
    EXPECT_DOUBLE_EQ(g.columnsRow.height(), 192.0 - 18 - 20 - 20 - 3 * 8);
    // The readout outline at its text's height, centred in its 20: below the row's top.
    const int readoutTop = firstInkDown(10, static_cast<int>(g.readoutRow.top()));
    EXPECT_GE(readoutTop, static_cast<int>(g.readoutRow.top()));
    EXPECT_LE(readoutTop, static_cast<int>(g.readoutRow.top()) + 4);
    // The start outline is the lowest thing above the frame.
    EXPECT_TRUE(inked(150, static_cast<int>(std::floor(g.startOutline.bottom())) - 1));
}

TEST_P(MainScreenWireframeViewTest, FourColumnsTwentyWideWithFlexibleSpaceBetween)
{
    const auto g = view_.currentLayout();
    const int middle = static_cast<int>(g.columnsRow.center().y());
    double previous = 0;
    for (const QRectF& column : g.columns) {
        EXPECT_DOUBLE_EQ(column.width(), 20.0);
        EXPECT_GT(column.left(), previous + 20);
        previous = column.left();
        // The slider's two sides, and nothing between them.
        const int left = static_cast<int>(column.left());
        EXPECT_TRUE(inked(left, middle));
        EXPECT_TRUE(inked(left + 19, middle));
        EXPECT_FALSE(inked(left + 10, middle));
        EXPECT_FALSE(inked(left - 3, middle));
        // The icon circle at the top and the knob at the bottom, 20 across.
        EXPECT_TRUE(inked(left + 10, static_cast<int>(column.top())));
        EXPECT_TRUE(inked(left + 10, static_cast<int>(column.bottom()) - 1));
    }
    // The four columns spread over the width, evenly.
    EXPECT_NEAR(g.columns[1].left() - g.columns[0].left(), g.columns[3].left() - g.columns[2].left(), 1.0);
    EXPECT_GT(g.columns[0].left(), 4.0 + 10.0);
    EXPECT_LT(g.columns[3].right(), 296.0 - 10.0);
}

INSTANTIATE_TEST_SUITE_P(Appearances, MainScreenWireframeViewTest, ::testing::Values("light", "dark"),
                         [](const auto& info) { return info.param; });

TEST(MainScreenWireframeViewLayout, OnlyTheColumnsRowFollowsTheHeight)
{
    const auto small = MainScreenWireframeView::layout(QSizeF(300, 160), 15);
    const auto tall = MainScreenWireframeView::layout(QSizeF(300, 260), 15);
    EXPECT_DOUBLE_EQ(small.controlRow.height(), tall.controlRow.height());
    EXPECT_DOUBLE_EQ(small.readoutOutline.height(), 15.0);
    EXPECT_DOUBLE_EQ(tall.columnsRow.height() - small.columnsRow.height(), 100.0);
    EXPECT_DOUBLE_EQ(tall.columns[2].width(), 20.0);
}

} // namespace
} // namespace tactivo

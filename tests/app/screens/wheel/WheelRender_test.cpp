// Pixel probes on whole renders of the wheel and of a sequencer row, in both
// appearances. With TACTIVO_RENDER_DIR set the renders are also kept there as
// PNG files, for looking at them.
#include "app/screens/common/Look.h"
#include "app/screens/sequencer/SequencerView.h"
#include "app/screens/wheel/CircleScreenView.h"
#include "app/store/EngineNotifications.h"
#include "tests/support/MainQueueRunner.h"
#include "tests/support/TemporaryFolder.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tactivo {
namespace {

// Saves the render only when TACTIVO_RENDER_DIR is set; otherwise the image is dropped. The folder
// must already exist, and a failed save is ignored.
void keep(const QImage& image, const std::string& name)
{
    if (const char* folder = std::getenv("TACTIVO_RENDER_DIR"))
        image.save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

// Unlike the geometry tests' helper, this layer is always sequenced and carries an id, which
// notifications use to name it, and a 0xRRGGBB colour.
Subdivision layer(const std::string& id, std::int64_t numerator, std::int64_t denominator, std::int64_t length,
                  std::int64_t color)
{
    Subdivision subdivision;
    subdivision.subdivisionID = id;
    subdivision.numerator = numerator;
    subdivision.denominator = denominator;
    subdivision.isSequenced = true;
    subdivision.sequenceLengthInSubdivisions = length;
    subdivision.color = color;
    return subdivision;
}

// Runs each render test once per appearance: the parameter is true for dark.
class WheelRenderTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { Look::setDarkAppearance(GetParam()); }
    // Resets to light so the appearance chosen for one test never reaches the next.
    void TearDown() override { Look::setDarkAppearance(false); }
    std::string appearance() const { return GetParam() ? "dark" : "light"; }

    // runner_ is declared first, so the main queue exists before the notification centre and the
    // views built on it.
    testing::MainQueueRunner runner_;
    testing::TemporaryFolder folder_{"wheel-render"};
    platform::NotificationCenter center_;
};

TEST_P(WheelRenderTest, ThreeAgainstFourPlaying)
{
    AppState state;
    Metronome& metronome = state.appMetronomeState.metronome;
    metronome.setTempo(120);
    Subdivision three = layer("THREE", 3, 4, 3, 0xE0A020);
    // sequencerData maps a step index to whether that step is on; steps left out stay off.
    three.sequencerData = {{0, true}, {1, true}, {2, true}};
    Subdivision four = layer("FOUR", 4, 4, 4, 0x2A8CE0);
    four.sequencerData = {{0, true}, {2, true}};
    metronome.subdivisions = {three, four};
    // Playing makes the view follow the beat notifications posted below.
    state.appMetronomeState.metronomeState.isPlaying = true;

    CircleScreenView view(center_, std::make_shared<platform::UserDefaults>(folder_.path() / "group.plist"));
    view.resize(420, 560);
    view.apply(state);
    MetronomeState beat;
    beat.curBeatInMeasure = 0;
    EngineNotifications::postBeatChanged(center_, beat);
    // At 120 bpm a beat is 0.5 s, so 0.125 s is a quarter of it; a 90 degree beat then puts the
    // arm 22.5 degrees round.
    runner_->advance(0.125); // a quarter of the way into the first beat

    QImage image(view.size(), QImage::Format_ARGB32);
    view.render(&image);
    keep(image, "wheel-" + appearance());

    const QRectF area = view.dialArea();
    const QRectF square = dialSquare(area.size()).translated(area.topLeft());
    const QPointF centre = square.center();
    // The arm, turned 22.5 degrees anticlockwise from the top.
    const QPointF onArm = pointOnCircle(centre, square.width() * 0.35, 22.5, CircleDirection::counterClockwise);
    const QColor arm = image.pixelColor(onArm.toPoint());
    EXPECT_GT(arm.lightness(), 150) << onArm.x() << "," << onArm.y();
    // An active node of the outer ring sits in its own colour.
    bool blueFound = false;
    // Ring 1 is the second layer, FOUR, whose colour 0x2A8CE0 has blue 224 and red 42, which these
    // thresholds accept.
    for (const WheelNode& node : view.nodes()) {
        if (node.ring == 1 && node.index == 0) {
            const QColor fill = image.pixelColor(node.centre.toPoint());
            blueFound = fill.blue() > 180 && fill.red() < 90;
        }
    }
    EXPECT_TRUE(blueFound);
    // The corners are near black, the middle lighter.
    EXPECT_LT(image.pixelColor(1, 1).lightness(), 40);
}

TEST_P(WheelRenderTest, StoppedWithTicksShapesAndLabels)
{
    auto settings = std::make_shared<platform::UserDefaults>(folder_.path() / "group.plist");
    // Mode 2 is ticks and direction 0 is clockwise, the same mapping SettingRawValue checks in the
    // geometry tests.
    settings->set("wheelBeatIndicatorMode", platform::PropertyList(std::int64_t(2)));
    settings->set("wheelShowSubdivisionShapes", platform::PropertyList(true));
    settings->set("wheelCircleDirection", platform::PropertyList(std::int64_t(0)));
    AppState state;
    Subdivision five = layer("FIVE", 5, 4, 5, 0xD04040);
    five.sequencerData = {{0, true}, {3, true}};
    Subdivision plain = layer("PLAIN", 2, 1, 8, 0x40C080);
    // PLAIN comes first, so it is ring 0, and FIVE is ring 1.
    plain.isSequenced = false;
    state.appMetronomeState.metronome.subdivisions = {plain, five};

    CircleScreenView view(center_, settings);
    view.resize(420, 560);
    view.apply(state);
    QImage image(view.size(), QImage::Format_ARGB32);
    view.render(&image);
    keep(image, "wheel-stopped-" + appearance());

    // The last beat's tick crosses the circle at the top.
    const QRectF square = dialSquare(view.dialArea().size()).translated(view.dialArea().topLeft());
    int brightest = 0;
    // Three columns 3 pixels below the square's top, so an antialiased tick still shows a bright
    // pixel.
    for (int dx = -1; dx <= 1; ++dx)
        brightest =
            std::max(brightest, image.pixelColor(int(square.center().x()) + dx, int(square.top()) + 3).lightness());
    EXPECT_GT(brightest, 50);

    // A layer without a sequence has its numbers as faint as its nodes; the
    // first node's number stands above it and to its left.
    auto brightestNumber = [&](std::size_t ring) {
        int lightness = 0;
        for (const WheelNode& node : view.nodes()) {
            if (node.ring != ring || node.index != 0)
                continue;
            // A 20 × 20 box whose corner is 23 pixels above and to the left of the node's centre,
            // so it ends 3 pixels short of the node and covers only the number.
            const QRect label = QRectF(node.centre - QPointF(23, 23), QSizeF(20, 20)).toRect();
            for (int y = label.top(); y <= label.bottom(); ++y) {
                for (int x = label.left(); x <= label.right(); ++x)
                    lightness = std::max(lightness, image.pixelColor(x, y).lightness());
            }
        }
        return lightness;
    };
    // The unsequenced ring's number must stay dim, and the sequenced ring's bright.
    EXPECT_LT(brightestNumber(0), 130);
    EXPECT_GT(brightestNumber(1), 180);
}

TEST_P(WheelRenderTest, SequencerRow)
{
    Subdivision row = layer("ROW", 2, 1, 8, 0x2A8CE0);
    row.sequencerData = {{0, true}, {3, true}, {5, true}};
    SequencerView view(center_);
    view.resize(520, 160);
    SequencerDisplaySettings settings;
    settings.measuresToDisplay = 1;
    // The arguments after the settings are the page, here 0, and a flag the test sets to true.
    view.configure(row, Metronome(), settings, 0, true);
    // The passed event names step 2 of ROW, and the beat event names beat 1; the probes below
    // expect exactly those two cells green.
    EngineNotifications::postSubdivisionPassed(center_, MetronomeNotificationEvent::subdivisionPassed("ROW", 0.0, 2));
    MetronomeState beat;
    beat.curBeatInMeasure = 1;
    EngineNotifications::postBeatChanged(center_, beat);
    // Advancing by zero lets the work queued by the two posts run before the render without moving
    // the clock.
    runner_->advance(0.0);

    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(GetParam() ? Qt::black : Qt::white);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    keep(image, "sequencer-" + appearance());

    const SequencerLayout layout = view.currentLayout();
    ASSERT_EQ(layout.steps.size(), 8u);
    auto probe = [&](const SequencerCell& cell) {
        // Probes 6 pixels in from each cell's bottom-right corner, inside the fill and clear of
        // the border.
        return image.pixelColor(cell.rect.bottomRight().toPoint() - QPoint(6, 6));
    };
    // Step 0 is on and shows the layer's own colour, step 1 is off and plain grey.
    EXPECT_EQ(probe(layout.steps[0]), QColor(0x2A, 0x8C, 0xE0));
    EXPECT_EQ(probe(layout.steps[2]), sequencerGreen(GetParam()));
    EXPECT_EQ(probe(layout.steps[1]), QColor(204, 204, 204));
    EXPECT_EQ(probe(layout.beats[1]), sequencerGreen(GetParam()));
}

TEST_P(WheelRenderTest, SequencerPageCutsCellsOpen)
{
    // Quarter steps in a 7/8 measure: the page ends half-way through step 4.
    Subdivision row = layer("ROW", 1, 1, 7, 0x2A8CE0);
    // Muting draws the row at half opacity, which lets the border read darker than the fill.
    row.isMuted = true;
    Metronome metronome;
    metronome.setTimeSignatureNumerators({7});
    metronome.setTimeSignatureDenominators({8});
    SequencerDisplaySettings settings;
    settings.showMeasures = false;
    settings.showBeats = false;
    // A 7/8 measure is 3.5 quarters, so in a measure 280 wide each quarter step is 80: page 0 ends
    // inside step 4 and page 1 begins with its rest.
    settings.widthMode = SequencerDisplaySettings::WidthMode::measureWidth(280);
    for (std::int64_t page : {0, 1}) {
        SequencerView view(center_);
        view.resize(320, 60);
        view.configure(row, metronome, settings, page, true);
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(GetParam() ? Qt::black : Qt::white);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        keep(image, "sequencer-page" + std::to_string(page) + "-" + appearance());

        const SequencerLayout layout = view.currentLayout();
        // Page 0's cut cell is its last step and page 1's is its first; either must report an open
        // edge.
        const SequencerCell& cut = page == 0 ? layout.steps.back() : layout.steps.front();
        ASSERT_NE(cut.openEdge, SequencerCell::OpenEdge::none);
        const int y = static_cast<int>(cut.rect.center().y());
        // Lightness only falls from 255, so the darkest pixel in the range wins.
        auto darkest = [&](int from, int to) {
            int lightness = 255;
            for (int x = from; x <= to; ++x)
                lightness = std::min(lightness, image.pixelColor(x, y).lightness());
            return lightness;
        };
        const int left = static_cast<int>(cut.rect.left());
        const int right = static_cast<int>(cut.rect.right());
        // Half opacity: the border shows darker than the cell's own grey,
        // except on the open side.
        const int open = page == 0 ? darkest(right - 3, right - 1) : darkest(left, left + 2);
        const int closed = page == 0 ? darkest(left - 1, left + 1) : darkest(right - 1, right + 1);
        EXPECT_LT(closed, open) << page;
    }
}

// A wheel that has drawn one look draws an edit exactly as a new wheel does:
// nothing kept from the earlier picture shows through.
TEST(WheelRedraw, AnEditDrawsAsAFreshWheelDoes)
{
    // Holds everything an edit may change: the state, the shared settings and the view's size.
    struct Scene {
        AppState state;
        std::shared_ptr<platform::UserDefaults> settings;
        QSize size{420, 560};
        Subdivision& five() { return state.appMetronomeState.metronome.subdivisions[0]; }
    };
    struct Edit {
        const char* name;
        std::function<void(Scene&)> apply;
    };
    const std::vector<Edit> edits = {
        {"colour", [](Scene& scene) { scene.five().color = 0x2A8CE0; }},
        {"step off", [](Scene& scene) { scene.five().sequencerData[0] = false; }},
        {"muted", [](Scene& scene) { scene.five().isMuted = true; }},
        {"primary unmarked",
         [](Scene& scene) { scene.settings->set("wheelHighlightPrimaryNode", platform::PropertyList(false)); }},
        {"playing", [](Scene& scene) { scene.state.appMetronomeState.metronomeState.isPlaying = true; }},
        {"resized", [](Scene& scene) { scene.size = QSize(333, 471); }},
    };
    // Each edit gets its own queue, folder and notification centre, so no edit sees another's
    // settings or views.
    for (const Edit& edit : edits) {
        testing::MainQueueRunner runner;
        testing::TemporaryFolder folder("wheel-redraw");
        platform::NotificationCenter center;
        Scene scene;
        scene.settings = std::make_shared<platform::UserDefaults>(folder.path() / "group.plist");
        Subdivision five = layer("FIVE", 5, 4, 5, 0xD04040);
        five.sequencerData = {{0, true}, {3, true}};
        scene.state.appMetronomeState.metronome.subdivisions = {five, layer("SEVEN", 7, 4, 7, 0x40C080)};
        auto render = [](CircleScreenView& view) {
            QImage image(view.size(), QImage::Format_ARGB32);
            view.render(&image);
            return image;
        };

        // The reused view draws the scene once before the edit, so anything it caches has been
        // filled.
        CircleScreenView drawn(center, scene.settings);
        drawn.resize(scene.size);
        drawn.apply(scene.state);
        const QImage before = render(drawn);
        // The edit is applied to the scene and then fed to both views: the reused one is resized
        // and given the state again, and the new one is built from scratch.
        edit.apply(scene);
        drawn.resize(scene.size);
        drawn.apply(scene.state);
        CircleScreenView fresh(center, scene.settings);
        fresh.resize(scene.size);
        fresh.apply(scene.state);
        const QImage after = render(fresh);
        // The edit must visibly change the picture, or the equality below would prove nothing.
        EXPECT_NE(after, before) << edit.name;
        EXPECT_EQ(render(drawn), after) << edit.name;
    }
}

// More layers in their own colours than the wheel keeps node pictures for:
// the last ring drawn still shows its nodes in its colour.
TEST(WheelRedraw, LooksBeyondTheKeptPicturesStillDraw)
{
    testing::MainQueueRunner runner;
    testing::TemporaryFolder folder("wheel-looks");
    platform::NotificationCenter center;
    AppState state;
    // 200 layers of 16 steps each, all on. Adding ring × 0x010101 raises each channel alike, and
    // at ring 199 the channels reach 0xD7, 0xE7 and 0xF7 with no carry between them, so every ring
    // has its own colour.
    for (int ring = 0; ring < 200; ++ring) {
        Subdivision subdivision = layer("RING" + std::to_string(ring), 16, 1, 16, 0x102030 + ring * 0x010101);
        for (std::int64_t step = 0; step < 16; ++step)
            subdivision.sequencerData[step] = true;
        state.appMetronomeState.metronome.subdivisions.push_back(subdivision);
    }
    CircleScreenView view(center, std::make_shared<platform::UserDefaults>(folder.path() / "group.plist"));
    view.resize(420, 560);
    view.apply(state);
    QImage image(view.size(), QImage::Format_ARGB32);
    view.render(&image);
    const QColor last(0x102030 + 199 * 0x010101);
    for (const WheelNode& node : view.nodes()) {
        if (node.ring == 199) {
            // Every node of the outermost ring must show that ring's exact colour at its centre.
            EXPECT_EQ(image.pixelColor(node.centre.toPoint()), last) << node.index;
        }
    }
}

// A node's disc with the primary node's ring, as the wheel draws them.
QImage nodeDrawing(const QPointF& at, double opacity, bool inHalves)
{
    // The grey fill makes both the disc and the white bar stand out.
    QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 40, 40));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shifts everything 10 pixels, so the node at `at` appears at at + (10, 10) and the bar at x 0
    // to 4.
    painter.translate(10, 10);
    painter.setOpacity(opacity);
    auto draw = [&] {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(128, 128, 128));
        painter.drawEllipse(at, 10.0, 10.0);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(200, 60, 60), 1.0));
        painter.drawEllipse(at, 15.0, 15.0);
    };
    // The halves are clipped to a radius of 15.5, the ring's 15 plus half its pen width, so the
    // whole ring falls inside.
    if (inHalves)
        drawTranslucentInHalves(painter, at, 15.5, draw);
    else
        draw();
    // Whatever comes next is drawn unclipped.
    painter.setOpacity(1.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // Drawn after the halves at full opacity; if they left a clip behind, this bar would be cut
    // away.
    painter.drawRect(QRectF(-10, -10, 4, 80));
    return image;
}

TEST(WheelNodeDrawing, HalvesGiveTheSamePixelsAsOneDraw)
{
    // Fractional centres put the seam between halves through antialiased pixels, where a mismatch
    // would show.
    for (const QPointF at : {QPointF(30, 30), QPointF(30.5, 29.5), QPointF(31.37, 28.81), QPointF(29.9, 30.02)}) {
        for (const double opacity : {0.2, 0.5, 1.0}) {
            const QImage whole = nodeDrawing(at, opacity, false);
            EXPECT_EQ(nodeDrawing(at, opacity, true), whole) << at.x() << "," << at.y() << " at " << opacity;
            // The disc and the ring really are drawn.
            EXPECT_NE(whole.pixelColor(QPointF(at + QPointF(10, 10)).toPoint()), QColor(40, 40, 40));
            // Pixel (2, 50) lies on the white bar, so it checks that the halves leave nothing
            // clipped.
            EXPECT_EQ(nodeDrawing(at, opacity, true).pixelColor(2, 50), QColor(Qt::white));
        }
    }
}

// Names the instances light and dark, matching the file names that keep() writes.
INSTANTIATE_TEST_SUITE_P(Appearances, WheelRenderTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "dark" : "light"; });

} // namespace
} // namespace tactivo

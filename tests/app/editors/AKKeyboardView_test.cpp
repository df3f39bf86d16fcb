/*
 * Drives the keyboard widget through synthetic Qt touch and mouse events and checks which keys it
 * switches, what it reports to a recording delegate, and pixels of its rendering. Helpers turn
 * points in widget coordinates into events with matching global positions and send them
 * synchronously, so each assertion sees the widget's state right after the events. Touch and mouse
 * are expected to behave alike, so the shared tests run once for each input kind on the same
 * widget.
 */
#include "app/editors/AKKeyboardView.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTouchEvent>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tactivo {
namespace {

using KeySet = AKKeyboardView::KeySet;

// text.size() > 1 means a key already follows the brace, so a comma goes before every key but the
// first; keys appear in the set's iteration order.
std::string describe(const KeySet& keys)
{
    std::string text = "{";
    for (const std::uint8_t key : keys)
        text += (text.size() > 1 ? ", " : "") + std::to_string(key);
    return text + "}";
}

struct RecordingDelegate : AKKeyboardDelegate {
    std::vector<std::string> calls;
    // Each call records the note with the set exactly as passed, so tests can tell whether the set
    // was taken before or after the change.
    void noteOn(std::uint8_t note, const KeySet& onKeys) override
    {
        calls.push_back("on " + std::to_string(note) + " " + describe(onKeys));
    }
    void noteOff(std::uint8_t note, const KeySet& onKeys) override
    {
        calls.push_back("off " + std::to_string(note) + " " + describe(onKeys));
    }
};

// Points on a 700 by 200 keyboard of two octaves from octave 4.
const QPointF lowC(10, 150);
// Each x adds the one-point left offset to whole white keys (325 / 7) or black-row slots (325 /
// 28), plus a margin inside the key; y 150 is below the black row's edge at 110 and y 50 is above
// it.
const QPointF lowD(1 + 46.43 + 10, 150);
const QPointF lowE(1 + 46.43 * 2 + 10, 150);
const QPointF cSharp(1 + 11.61 * 3 + 5, 50);

// Fingers on the screen, delivered the way the window system's touches reach
// a widget (positions on the screen).
class Touchscreen {
public:
    // Only a raw pointer is kept, so the target widget must outlive the touchscreen.
    explicit Touchscreen(QWidget* target) : target_(target) { }

    struct Finger {
        int id;
        QEventPoint::State state;
        QPointF at;
    };

    void send(QEvent::Type type, const std::vector<Finger>& fingers)
    {
        QList<QEventPoint> points;
        for (const Finger& finger : fingers)
            points.append(QEventPoint(finger.id, finger.state, finger.at, target_->mapToGlobal(finger.at)));
        // A touch event needs a pointing device; the member one lives as long as the touchscreen
        // and serves every event it sends.
        QTouchEvent event(type, &device_, Qt::NoModifier, points);
        // sendEvent delivers synchronously, so the widget has handled the event before send
        // returns.
        QApplication::sendEvent(target_, &event);
    }

    void tap(const QPointF& at)
    {
        // Begin and end share id 1, so the widget sees one finger pressing and lifting.
        send(QEvent::TouchBegin, {{1, QEventPoint::State::Pressed, at}});
        send(QEvent::TouchEnd, {{1, QEventPoint::State::Released, at}});
    }

    void slide(const std::vector<QPointF>& path)
    {
        send(QEvent::TouchBegin, {{1, QEventPoint::State::Pressed, path.front()}});
        for (std::size_t i = 1; i < path.size(); ++i)
            send(QEvent::TouchUpdate, {{1, QEventPoint::State::Updated, path[i]}});
        // The release is at the path's last point, so lifting adds no movement of its own.
        send(QEvent::TouchEnd, {{1, QEventPoint::State::Released, path.back()}});
    }

private:
    QWidget* target_;
    // A touchscreen finger device with id 1, position capability, up to ten touch points and no
    // buttons.
    QPointingDevice device_{"test touchscreen",
                            1,
                            QInputDevice::DeviceType::TouchScreen,
                            QPointingDevice::PointerType::Finger,
                            QInputDevice::Capability::Position,
                            10,
                            0};
};

void mouse(QWidget* target, QEvent::Type type, const QPointF& at, Qt::MouseButtons buttons)
{
    // Qt reports no triggering button for moves; press and release name the left button, and
    // buttons gives what is still held afterwards.
    QMouseEvent event(type, at, target->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void mouseTap(QWidget* target, const QPointF& at)
{
    mouse(target, QEvent::MouseButtonPress, at, Qt::LeftButton);
    // After the release the left button is no longer among the held buttons.
    mouse(target, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

void mouseSlide(QWidget* target, const std::vector<QPointF>& path)
{
    mouse(target, QEvent::MouseButtonPress, path.front(), Qt::LeftButton);
    for (std::size_t i = 1; i < path.size(); ++i)
        mouse(target, QEvent::MouseMove, path[i], Qt::LeftButton);
    mouse(target, QEvent::MouseButtonRelease, path.back(), Qt::NoButton);
}

class AKKeyboardViewTest : public ::testing::Test {
protected:
    // The 700 by 200 size matches the point constants above; members are initialised in
    // declaration order, so keyboard and delegate are both ready before the body runs.
    AKKeyboardViewTest()
    {
        keyboard.resize(700, 200);
        keyboard.setDelegate(delegate);
    }

    AKKeyboardView keyboard;
    // The test owns the delegate; PressAddedTogglesWithOrWithoutADelegate resets this pointer and
    // expects the view to stop calling it.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    Touchscreen screen{&keyboard};
};

enum class Input { touch, mouse };

TEST_F(AKKeyboardViewTest, ATapSwitchesAKeyOnAndASecondTapOff)
{
    for (const Input input : {Input::touch, Input::mouse}) {
        SCOPED_TRACE(input == Input::touch ? "touch" : "mouse");
        delegate->calls.clear();
        const auto tap = [&](const QPointF& at) { input == Input::touch ? screen.tap(at) : mouseTap(&keyboard, at); };
        tap(lowE);
        EXPECT_EQ(keyboard.onKeys(), KeySet{76});
        tap(lowE);
        EXPECT_EQ(keyboard.onKeys(), KeySet{});
        tap(cSharp);
        // The delegate receives the set after the change: {76} when switching on, {} when
        // switching off.
        EXPECT_EQ(delegate->calls, (std::vector<std::string>{"on 76 {76}", "off 76 {}", "on 73 {73}"}));
        // Switches C sharp off again so the next input kind starts with no key on.
        tap(cSharp);
    }
}

TEST_F(AKKeyboardViewTest, TwoTouchesOnOneKeySwitchItTwice)
{
    // Both points lie on E (the second 5 right and 10 down), and each press toggles it, so E goes
    // on then off.
    screen.send(QEvent::TouchBegin,
                {{1, QEventPoint::State::Pressed, lowE}, {2, QEventPoint::State::Pressed, lowE + QPointF(5, 10)}});
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"on 76 {76}", "off 76 {}"}));
    EXPECT_EQ(keyboard.onKeys(), KeySet{});
}

TEST_F(AKKeyboardViewTest, SlidingSwitchesEveryKeyEnteredAndKeepsTheKeyLeft)
{
    for (const Input input : {Input::touch, Input::mouse}) {
        SCOPED_TRACE(input == Input::touch ? "touch" : "mouse");
        // The slide leaves keys on, so each round starts from an empty set.
        keyboard.setOnKeys({});
        delegate->calls.clear();
        // Several moves within each key switch it once, on entering.
        const std::vector<QPointF> path{lowC, lowC + QPointF(10, 0), lowD, lowD + QPointF(10, 0),
                                        lowE, lowE + QPointF(5, 5)};
        input == Input::touch ? screen.slide(path) : mouseSlide(&keyboard, path);
        EXPECT_EQ(keyboard.onKeys(), (KeySet{72, 74, 76}));
        // The set grows by one key on entering each key; extra moves inside a key toggle nothing
        // more.
        EXPECT_EQ(delegate->calls, (std::vector<std::string>{"on 72 {72}", "on 74 {72, 74}", "on 76 {72, 74, 76}"}));
    }
}

TEST_F(AKKeyboardViewTest, LiftingAFingerChangesNoKey)
{
    screen.send(QEvent::TouchBegin, {{1, QEventPoint::State::Pressed, lowC}, {2, QEventPoint::State::Pressed, lowE}});
    screen.send(QEvent::TouchUpdate,
                {{1, QEventPoint::State::Released, lowC}, {2, QEventPoint::State::Stationary, lowE}});
    // Finger 1 is released in the update and finger 2 at the end; neither release toggles a key,
    // so only the two presses were reported.
    screen.send(QEvent::TouchEnd, {{2, QEventPoint::State::Released, lowE}});
    EXPECT_EQ(keyboard.onKeys(), (KeySet{72, 76}));
    EXPECT_EQ(delegate->calls.size(), 2u);
}

TEST_F(AKKeyboardViewTest, ATouchIsTakenSoNoMousePressIsMadeOfIt)
{
    QList<QEventPoint> points{QEventPoint(1, QEventPoint::State::Pressed, lowC, keyboard.mapToGlobal(lowC))};
    QPointingDevice device("touch", 2, QInputDevice::DeviceType::TouchScreen, QPointingDevice::PointerType::Finger,
                           QInputDevice::Capability::Position, 10, 0);
    QTouchEvent event(QEvent::TouchBegin, &device, Qt::NoModifier, points);
    // Marked unaccepted first, so the check shows the widget itself accepted the touch; Qt may
    // turn unaccepted touches into mouse events.
    event.setAccepted(false);
    QApplication::sendEvent(&keyboard, &event);
    EXPECT_TRUE(event.isAccepted());
}

TEST_F(AKKeyboardViewTest, TheModeSwitchReportsEveryKeyOffWithTheSetBefore)
{
    keyboard.setOnKeys({72, 76});
    keyboard.setPolyphonicMode(true);
    // setOnKeys reported nothing, so these two calls come only from the mode switch, each with the
    // set as it was before clearing.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"off 72 {72, 76}", "off 76 {72, 76}"}));
    EXPECT_EQ(keyboard.onKeys(), KeySet{});
    EXPECT_TRUE(keyboard.polyphonicMode());
    // Setting it again with nothing on reports nothing.
    keyboard.setPolyphonicMode(true);
    // No key is on, so setting the mode again adds no calls.
    EXPECT_EQ(delegate->calls.size(), 2u);
}

TEST_F(AKKeyboardViewTest, PressAddedTogglesWithOrWithoutADelegate)
{
    // pressAdded toggles like a tap: 60 on, 64 on, then 60 off.
    keyboard.pressAdded(60);
    keyboard.pressAdded(64);
    keyboard.pressAdded(60);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"on 60 {60}", "on 64 {60, 64}", "off 60 {64}"}));

    // A delegate that is gone is not called; the keys still switch.
    delegate.reset();
    keyboard.pressAdded(67);
    EXPECT_EQ(keyboard.onKeys(), (KeySet{64, 67}));

    AKKeyboardView without;
    without.pressAdded(60);
    EXPECT_EQ(without.onKeys(), KeySet{60});
}

TEST_F(AKKeyboardViewTest, ATouchBeforeTheFirstDrawingLaysOutFromTheCurrentSize)
{
    // Zero width shows no layout has been done; the tap still finds E, so the touch lays out from
    // the current 700 by 200.
    ASSERT_EQ(keyboard.oneOctaveSize().width, 0); // never drawn
    screen.tap(lowE);
    EXPECT_EQ(keyboard.onKeys(), KeySet{76});

    // Without a size there is nothing to hit.
    AKKeyboardView unsized;
    // With a zero-sized widget, neither the touch nor the mouse tap at the origin hits a key.
    unsized.resize(0, 0);
    auto unsizedDelegate = std::make_shared<RecordingDelegate>();
    unsized.setDelegate(unsizedDelegate);
    Touchscreen(&unsized).tap(QPointF(0, 0));
    mouseTap(&unsized, QPointF(0, 0));
    EXPECT_TRUE(unsized.onKeys().empty());
    EXPECT_TRUE(unsizedDelegate->calls.empty());
}

TEST(AKKeyboardView, SizedInitialiserLaysOutAndLeavesTheModeOff)
{
    // The last argument is true, yet polyphonicMode stays false afterwards.
    AKKeyboardView keyboard(700, 200, 3, 1, true);
    // One octave across 700 points gives 700 − 100 = 600, as in the layout test.
    EXPECT_EQ(keyboard.oneOctaveSize(), (keyboardLayout::OctaveSize{600, 200}));
    EXPECT_EQ(keyboard.firstOctave(), 3);
    EXPECT_EQ(keyboard.octaveCount(), 1);
    EXPECT_FALSE(keyboard.polyphonicMode());
    EXPECT_EQ(keyboard.sizeHint(), QSize(1024, 84));
    keyboard.setOctaveCount(8);
    keyboard.setFirstOctave(0);
    // The size hint stays 1024 by 84 after the octave settings change.
    EXPECT_EQ(keyboard.sizeHint(), QSize(1024, 84));
}

QImage rendered(AKKeyboardView& keyboard)
{
    // Filling with blue first means any pixel the view leaves unpainted fails the colour checks.
    QImage image(keyboard.size(), QImage::Format_ARGB32);
    image.fill(Qt::blue);
    keyboard.render(&image);
    return image;
}

TEST(AKKeyboardView, PixelProbes)
{
    AKKeyboardView keyboard;
    keyboard.resize(700, 200);
    // 72 is the low white C and 73 the C sharp above it.
    keyboard.setOnKeys({72, 73});
    QImage image = rendered(keyboard);
    EXPECT_EQ(image.pixelColor(lowC.toPoint()), QColor(Qt::red)) << "white key on";
    EXPECT_EQ(image.pixelColor(cSharp.toPoint()), QColor(Qt::red)) << "black key on";
    // Slot 7 lies over the D sharp, which is off and so drawn black.
    EXPECT_EQ(image.pixelColor(QPoint(1 + 11.61 * 7 + 5, 50)), QColor(Qt::black)) << "black key off";
    EXPECT_EQ(image.pixelColor(lowE.toPoint()), QColor(Qt::white)) << "white key off";
    // Slot 1 of the black row is over white C, which is on, so the white key's red shows there.
    EXPECT_EQ(image.pixelColor(QPoint(1 + 11.61 * 1 + 5, 50)), QColor(Qt::red)) << "white slot of the black row";
    // x 46 sits just left of the second white key's start at 47.43, on the line between keys.
    EXPECT_EQ(image.pixelColor(QPoint(46, 150)), QColor(Qt::black)) << "gap between white keys";
    EXPECT_EQ(image.pixelColor(QPoint(680, 150)), QColor(Qt::white)) << "closing key";
    // x 650 is where the closing key starts, on its edge line.
    EXPECT_EQ(image.pixelColor(QPoint(650, 150)), QColor(Qt::black)) << "closing key's edge";

    // From octave 8 the notes pass 127 after the G: those keys are dimmed.
    keyboard.setFirstOctave(8);
    keyboard.setOnKeys({127});
    image = rendered(keyboard);
    const double whiteKey = 325.0 / 7;
    EXPECT_EQ(image.pixelColor(QPoint(1 + 4 * whiteKey + 10, 150)), QColor(Qt::red)) << "127 on";
    EXPECT_EQ(image.pixelColor(QPoint(1 + 5 * whiteKey + 10, 150)), QColor(191, 191, 191)) << "129 dimmed";
    EXPECT_EQ(image.pixelColor(QPoint(1 + 23 * 325.0 / 28 + 5, 50)), QColor(64, 64, 64)) << "130 dimmed";
    EXPECT_EQ(image.pixelColor(QPoint(1 + 7 * 325.0 / 28 + 5, 50)), QColor(Qt::black)) << "123 off";
}

} // namespace
} // namespace tactivo

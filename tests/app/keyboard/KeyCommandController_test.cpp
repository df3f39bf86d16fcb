/*
 * Checks TapTempo's timing of taps, the metronome middleware stepping toward a tapped tempo,
 * KeyCommandController's key table, and KeyboardEventFilter's routing of keys through real Qt
 * widgets. FakeClock stands in for the time source, so each test sets when a tap happens. Recorder
 * keeps each dispatched action as its description string, and tapped and stepped build the strings
 * to compare against. TappedMetronome runs the middleware against a SubdivisionManager so a test
 * can read the resulting bpm.
 */
#include "app/keyboard/KeyCommandController.h"

#include "app/effects/MetronomeMiddleware.h"
#include "app/store/TactivoStore.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/NotificationCenter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tactivo {
namespace {

using namespace std::chrono_literals;
using Clock = TapTempo::Clock;

// The returned function captures this, so the FakeClock must outlive every TapTempo given it;
// moving now afterwards changes what later taps read.
struct FakeClock {
    Clock::time_point now{};
    TapTempo::Now function()
    {
        return [this] { return now; };
    }
};

// Like FakeClock, the dispatch it hands out captures this, so the Recorder must outlive whatever
// holds that dispatch.
struct Recorder {
    std::vector<std::string> actions;
    DispatchFunction dispatch()
    {
        return [this](const TactivoActions& action) { actions.push_back(action.description()); };
    }
};

// Description of the action a tap sends, carrying the measured tempo.
std::string tapped(int tempo)
{
    return "upDownPressed(type: upDown, upDownType: tapTempo, value: " + std::to_string(tempo) + ")";
}

// Description of the action a tempo key sends, carrying the step added to the tempo.
std::string stepped(int step)
{
    return "upDownPressed(type: upDown, upDownType: tempo, value: " + std::to_string(step) + ")";
}

TEST(TapTempoTest, TwoTapsGiveTheTempoOfTheirIntervalRoundedToTheNearest)
{
    struct Case {
        std::chrono::nanoseconds interval;
        std::optional<int> tempo;
    };
    // Worked values: 60 / 0.5003 = 119.93 rounds to 120, 60 / 1.499 = 40.03 gives 40, and at 1.5 s
    // or longer, or at zero, nothing is sent.
    const std::vector<Case> cases{
        {500ms, 120},        {500300us, 120},        {750ms, 80},        {1490ms, 40},
        {1499ms, 40},        {1500ms, std::nullopt}, {3s, std::nullopt}, {700ms, 86}, // 85.71
        {0ns, std::nullopt},
    };
    for (const Case& test : cases) {
        FakeClock clock;
        Recorder recorder;
        TapTempo tap(clock.function());
        tap.tap(recorder.dispatch());
        EXPECT_TRUE(recorder.actions.empty()) << "the first tap only starts a measurement";
        clock.now += test.interval;
        tap.tap(recorder.dispatch());
        const std::vector<std::string> expected =
            test.tempo ? std::vector<std::string>{tapped(*test.tempo)} : std::vector<std::string>{};
        EXPECT_EQ(recorder.actions, expected) << test.interval.count() << " ns";
        // lastTapDate moves on every tap, including one that sent nothing.
        EXPECT_EQ(tap.lastTapDate, clock.now) << "every tap is remembered";
    }
}

TEST(TapTempoTest, AClockThatGoesBackOrIntervalsTooShortForAnIntegerSendNothingButCount)
{
    EXPECT_FALSE(TapTempo::tempoForInterval(0.0));
    EXPECT_FALSE(TapTempo::tempoForInterval(-0.25));
    EXPECT_FALSE(TapTempo::tempoForInterval(1e-300)) << "60 / 1e-300 does not fit an integer";
    EXPECT_FALSE(TapTempo::tempoForInterval(std::numeric_limits<double>::quiet_NaN()));
    // 60 / 1e-9 is 6e10, which fits an int64, so this tiny interval still yields a tempo.
    EXPECT_EQ(TapTempo::tempoForInterval(1e-9), std::optional<std::int64_t>(60'000'000'000));

    FakeClock clock;
    clock.now += 10s;
    Recorder recorder;
    TapTempo tap(clock.function());
    tap.tap(recorder.dispatch());
    // The clock goes back 1 s, a negative interval, so this tap sends nothing.
    clock.now -= 1s;
    tap.tap(recorder.dispatch());
    EXPECT_TRUE(recorder.actions.empty());
    // The tap that sent nothing is where the next measurement starts.
    clock.now += 500ms;
    tap.tap(recorder.dispatch());
    EXPECT_EQ(recorder.actions, std::vector<std::string>{tapped(120)});
}

TEST(TapTempoTest, APauseStartsANewMeasurementWithoutAveraging)
{
    FakeClock clock;
    Recorder recorder;
    TapTempo tap(clock.function());
    // The intervals are 500 ms (120), then 1600 ms (too long, nothing sent), then 750 ms (80) and
    // 600 ms (100); averaging the last two would not give 100.
    for (auto gap : {0ms, 500ms, 1600ms, 750ms, 600ms}) {
        clock.now += gap;
        tap.tap(recorder.dispatch());
    }
    EXPECT_EQ(recorder.actions, (std::vector<std::string>{tapped(120), tapped(80), tapped(100)}));
}

TEST(TapTempoTest, TapsAreTimedByTheirEventsStampsWhereBothHaveOne)
{
    // The second tap is handled `handled` after the first; the window system
    // stamped them `first` and `second` (milliseconds).
    struct Case {
        const char* what;
        std::chrono::milliseconds handled;
        std::uint64_t first;
        std::uint64_t second;
        int tempo;
    };
    // The stamps are 1200 ms apart, so 60 / 1.2 = 50 wins over the handling gap. The wrapping
    // pair, read as unsigned 32-bit, is 0x200 + 0x2B0 = 1200 apart. A zero stamp, stamps 90 s
    // apart or stamps going back fall back to the handling gap, for example 60 / 1.25 = 48.
    const std::vector<Case> cases{
        {"handled late", 1250ms, 5000, 6200, 50},
        {"handled early", 1150ms, 5000, 6200, 50},
        {"stamps that wrap", 1250ms, 0xFFFFFE00u, 0x2B0u, 50},
        {"no stamp on the first", 1250ms, 0, 6200, 48},
        {"no stamp on the second", 1250ms, 5000, 0, 48},
        {"stamps of another clock", 500ms, 5000, 95000, 120},
        {"stamps that go back", 1250ms, 6200, 5000, 48},
    };
    for (const Case& test : cases) {
        FakeClock clock;
        Recorder recorder;
        TapTempo tap(clock.function());
        tap.tap(recorder.dispatch(), test.first);
        clock.now += test.handled;
        tap.tap(recorder.dispatch(), test.second);
        EXPECT_EQ(recorder.actions, std::vector<std::string>{tapped(test.tempo)}) << test.what;
    }
}

// The metronome middleware as the store runs it, without a state (so it
// stores nothing).
struct TappedMetronome {
    // The middleware's dispatch forwards to handler itself, so actions the middleware dispatches
    // come back through it. Its state getter returns an empty pointer, and the next step is a
    // no-op.
    TappedMetronome()
    {
        handler =
            middleware->middleware([this](const TactivoActions& action) { handler(action); },
                                   [] { return std::shared_ptr<const AppState>(); })([](const TactivoActions&) {});
    }

    // Taps at the given intervals (in turn, as many as there are taps) from
    // the tempo `start`; the tempo they leave.
    float tempoAfterTaps(float start, const std::vector<double>& intervals, int taps)
    {
        // The start tempo is reset on each call, so one TappedMetronome can be reused for many
        // starts.
        manager->setTempo(start);
        FakeClock clock;
        TapTempo tap(clock.function());
        for (int index = 0; index < taps; ++index) {
            if (index > 0)
                clock.now += std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(intervals[std::size_t(index - 1) % intervals.size()]));
            tap.tap(handler);
        }
        return manager->currentMetronome.get().bpm();
    }

    std::shared_ptr<SubdivisionManager> manager =
        std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
    std::shared_ptr<MetronomeMiddleware> middleware = std::make_shared<MetronomeMiddleware>(manager);
    DispatchFunction handler;
};

TEST(TapTempoTest, StepsTowardTheTapsAndSteadyTapsArriveAtTheirRoundedTempo)
{
    struct Case {
        float start;
        std::vector<double> intervals;
        int taps;
        float lowest;
        float highest;
    };
    // From 99 toward 120 (0.5 s), the tempo goes 110, then 115, then 120 over two, three and four
    // taps. From 60 or 100 the tapped tempo is 30 or more away, so it is taken at once. Pairs that
    // alternate around 129.3 and 130.2 must settle at 129 or 130.
    const std::vector<Case> cases{
        {120, {0.5}, 2, 120, 120},
        {120, {0.5003}, 2, 120, 120}, // 119.93 is 120, not 119
        {99, {0.5}, 2, 110, 110},     // the first pair moves toward the taps
        {99, {0.5}, 3, 115, 115},
        {99, {0.5}, 4, 120, 120}, // not held at 118 or 117
        {99, {0.5003}, 4, 120, 120},
        {99, {0.5003}, 12, 120, 120},
        {149, {0.4}, 4, 150, 150}, // one short of the taps is not kept
        {121, {0.5}, 4, 120, 120},
        {149, {60 / 129.3, 60 / 130.2}, 4, 129, 130}, // not held at 131
        {149, {60 / 129.3, 60 / 130.2}, 9, 129, 130},
        {149.5f, {60 / 129.6}, 5, 130, 130},
        {100, {0.7}, 4, 86, 86},  // 85.71
        {60, {0.5}, 2, 120, 120}, // 30 or more away: the tap at once
        {100, {1.49}, 2, 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "from " << c.start << ", " << c.taps << " taps " << c.intervals[0] << " s");
        const float tempo = TappedMetronome().tempoAfterTaps(c.start, c.intervals, c.taps);
        EXPECT_GE(tempo, c.lowest);
        EXPECT_LE(tempo, c.highest);
    }
    // Four steady taps arrive from every start within 30 of their tempo.
    for (const double interval : {0.5, 0.5003, 0.4613, 0.75, 0.347}) {
        // The targets are 120, 120, 130 (60 / 0.4613 = 130.07), 80 and 173 (60 / 0.347 = 172.9);
        // starts run from target − 29.5 to target + 29.5 in half steps.
        const float target = std::round(float(60 / interval));
        TappedMetronome metronome;
        for (float start = target - 29.5f; start < target + 30; start += 0.5f) {
            SCOPED_TRACE(::testing::Message() << "from " << start << " at " << interval << " s");
            EXPECT_EQ(metronome.tempoAfterTaps(start, {interval}, 4), target);
        }
    }
}

TEST(KeyCommandControllerTest, KeysOfTheControllerList)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> actions;
        bool taken = true;
    };
    // In the default table, Up and Down step by 5, minus and equals step by 1 (with or without
    // keypad or shift), and 1–9 send key commands. Left and Right are taken but send nothing,
    // while 0, Shift+Up and Ctrl+T are not taken. taken defaults to true.
    const std::vector<Case> cases{
        {Qt::Key_Up, Qt::NoModifier, {stepped(5)}},
        {Qt::Key_Down, Qt::NoModifier, {stepped(-5)}},
        {Qt::Key_Left, Qt::NoModifier, {}},
        {Qt::Key_Right, Qt::NoModifier, {}},
        {Qt::Key_Minus, Qt::NoModifier, {stepped(-1)}},
        {Qt::Key_Minus, Qt::KeypadModifier, {stepped(-1)}},
        {Qt::Key_Equal, Qt::NoModifier, {stepped(1)}},
        {Qt::Key_Plus, Qt::ShiftModifier, {stepped(1)}},
        {Qt::Key_Equal, Qt::ShiftModifier, {stepped(1)}},
        {Qt::Key_1, Qt::NoModifier, {"keyCommandPressed(key: \"1\")"}},
        {Qt::Key_9, Qt::NoModifier, {"keyCommandPressed(key: \"9\")"}},
        {Qt::Key_0, Qt::NoModifier, {}, false},
        {Qt::Key_Up, Qt::ShiftModifier, {}, false},
        {Qt::Key_T, Qt::ControlModifier, {}, false},
        {Qt::Key_Space, Qt::NoModifier, {"sendMetronomeStartCommand(inputType: midi)"}},
    };
    for (const Case& test : cases) {
        Recorder recorder;
        KeyCommandController controller;
        controller.dispatch = recorder.dispatch();
        controller.inputType = MetronomeInputType::midi;
        // handleKey's result tells whether the key was consumed, separately from whether any
        // action was sent.
        EXPECT_EQ(controller.handleKey(test.key, test.modifiers), test.taken) << test.key;
        EXPECT_EQ(recorder.actions, test.actions) << test.key;
    }
}

TEST(KeyCommandControllerTest, SpaceStopsWhatPlaysAndTheMainScreenListTogglesAndAsksForATypedTempo)
{
    std::vector<std::string> reduced;
    // This reducer only marks the metronome playing on metronomeStarted, which is enough for Space
    // to read the store and send stop instead of start.
    auto store = TactivoStore::make(
        [](const TactivoActions& action, const AppState* previous) {
            AppState state = previous ? *previous : AppState{};
            if (action.kind() == TactivoActions::Kind::metronomeStarted)
                state.appMetronomeState.metronomeState.isPlaying = true;
            return state;
        },
        {});
    store->dispatch(TactivoActions::metronomeStarted());

    Recorder recorder;
    KeyCommandController controller;
    controller.mainStore = store;
    controller.dispatch = recorder.dispatch();
    controller.handleKey(Qt::Key_Space, Qt::NoModifier);
    EXPECT_EQ(recorder.actions, std::vector<std::string>{"sendMetronomeStopCommand"});

    Recorder screen;
    // With the metronome screen's table, Space sends toggle, and Ctrl+T is taken and posts
    // enterTempoNotification without dispatching anything. The observer is synchronous, so the
    // count is final before it is removed.
    KeyCommandController host(KeyCommandController::metronomeScreenCommands());
    host.dispatch = screen.dispatch();
    int posted = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto token = center.addObserver(KeyCommandController::enterTempoNotification, platform::Delivery::synchronous,
                                    [&posted](const platform::Notification&) { ++posted; });
    host.handleKey(Qt::Key_Space, Qt::NoModifier);
    EXPECT_TRUE(host.handleKey(Qt::Key_T, Qt::ControlModifier));
    center.removeObserver(token);
    EXPECT_EQ(screen.actions, std::vector<std::string>{"sendMetronomeToggleCommand"});
    EXPECT_EQ(posted, 1);
}

TEST(KeyCommandControllerTest, WithoutDispatchOnlyTheTapIsTimed)
{
    FakeClock clock;
    KeyCommandController controller(KeyCommandController::controllerCommands(), clock.function());
    // With no dispatch set, keys are still reported as taken, and T still times a tap through the
    // fake clock.
    EXPECT_TRUE(controller.handleKey(Qt::Key_Space, Qt::NoModifier));
    EXPECT_TRUE(controller.handleKey(Qt::Key_T, Qt::NoModifier));
    EXPECT_EQ(controller.tapTempo.lastTapDate, clock.now);
}

TEST(KeyboardEventFilterTest, ATapIsTimedByItsKeyEventsStampNotByWhenItIsHandled)
{
    QWidget window;
    FakeClock clock;
    Recorder recorder;
    auto controller =
        std::make_shared<KeyCommandController>(KeyCommandController::controllerCommands(), clock.function());
    controller->dispatch = recorder.dispatch();
    window.installEventFilter(new KeyboardEventFilter(&window, controller));
    window.show();
    // Taps stamped 1.2 s apart, handled 1.3 s then 1.1 s apart by a busy
    // main thread.
    for (const auto& [handledAfter, stamp] : std::vector<std::pair<std::chrono::milliseconds, std::uint64_t>>{
             {0ms, 40000}, {1300ms, 41200}, {1100ms, 42400}}) {
        clock.now += handledAfter;
        QKeyEvent down(QEvent::KeyPress, Qt::Key_T, Qt::NoModifier, QStringLiteral("t"));
        down.setTimestamp(stamp);
        QApplication::sendEvent(&window, &down);
    }
    EXPECT_EQ(recorder.actions, (std::vector<std::string>{tapped(50), tapped(50)}));
}

TEST(KeyboardEventFilterTest, KeysNothingElseTookReachTheWindowAndATextFieldKeepsThem)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    auto* plain = new QWidget;
    plain->setFocusPolicy(Qt::StrongFocus);
    auto* button = new QPushButton(QStringLiteral("Start"));
    layout->addWidget(field);
    layout->addWidget(plain);
    layout->addWidget(button);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });

    Recorder recorder;
    auto controller = std::make_shared<KeyCommandController>();
    controller->dispatch = recorder.dispatch();
    window.installEventFilter(new KeyboardEventFilter(&window, controller));
    window.show();
    // The window must be active for setFocus to take effect, which the assertion below checks.
    QApplication::setActiveWindow(&window);

    // The way a key reaches a widget: to the focus widget, then up while ignored.
    auto press = [](QWidget* target, int key, const QString& text) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &up);
    };

    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    // The line edit consumes digits, Space and Up, so the filter sees none of them and the text
    // becomes "1 ".
    press(field, Qt::Key_1, QStringLiteral("1"));
    press(field, Qt::Key_Space, QStringLiteral(" "));
    press(field, Qt::Key_Up, QString());
    EXPECT_EQ(field->text(), QStringLiteral("1 "));
    EXPECT_TRUE(recorder.actions.empty());

    plain->setFocus();
    // The plain widget ignores keys, so they reach the window's filter. Space starts the metronome
    // with inputType none because none was set, 1 sends a key command, and Q sends nothing.
    press(plain, Qt::Key_Space, QStringLiteral(" "));
    press(plain, Qt::Key_1, QStringLiteral("1"));
    press(plain, Qt::Key_Q, QStringLiteral("q"));
    EXPECT_EQ(recorder.actions, (std::vector<std::string>{"sendMetronomeStartCommand(inputType: none)",
                                                          "keyCommandPressed(key: \"1\")"}));

    // A widget that uses the key keeps it.
    recorder.actions.clear();
    button->setFocus();
    // The button consumes Space as a click, so the filter never dispatches.
    press(button, Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(recorder.actions.empty());
}

} // namespace
} // namespace tactivo

/*
 * Tests the form controls and the navigation header by driving them with simulated user input and
 * recording what they dispatch. Each control test keeps a Store whose binding reads `stored` and,
 * on a change, optionally writes it and dispatches the mapped action. `recorded.rebuild`
 * re-applies a fresh binding, as a store rebuild after a dispatch would. Together they check three
 * things: a control always shows what the store holds, only clicks, keys and taps dispatch, and
 * programmatic changes or re-applies stay silent.
 */
#include "app/editors/FormControls.h"
#include "app/editors/NavigationHeader.h"
#include "app/store/RouteTypes.h"
#include "tests/app/editors/RecordingDispatch.h"
#include "tests/platform/ui/UserEvents.h"
#include "tests/support/MainQueueRunner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tactivo {
namespace {

namespace user = platform::user;

// A stored value, the actions a control dispatches for it, and the bindings
// made afresh on every rebuild (the store updates `stored` only when asked to).
template <typename T> struct Store {
    // `accepts` defaults to true, so the store takes every change unless a test says otherwise.
    explicit Store(T value, bool accepts = true) : stored(value), accepts(accepts) { }

    T stored;
    // When false, the setter leaves `stored` as it was, so a rebuild puts the control back to the
    // old value.
    bool accepts;
    testing::RecordingDispatch recorded;
    // Maps the new value to the dispatched action; it must be set before any user input, since
    // calling an empty std::function throws.
    std::function<TactivoActions(T)> action;

    // The getter reads `stored` at call time, so a later re-apply sees direct edits. The setter
    // writes `stored` before dispatching, so a rebuild run by the dispatch already reads the new
    // value.
    Binding<T> binding()
    {
        return Binding<T>{[this] { return stored; },
                          [this, dispatch = recorded.function()](const T& value) {
                              if (accepts)
                                  stored = value;
                              dispatch(action(value));
                          }};
    }
};

class FormControls : public ::testing::Test {
protected:
    testing::MainQueueRunner runner;
};

TEST_F(FormControls, SwitchDispatchesOnAClickOnlyAndShowsWhatTheStoreHolds)
{
    // Runs the same steps for a store that takes the change and one that refuses it.
    for (const bool accepts : {true, false}) {
        SCOPED_TRACE(accepts ? "store takes the change" : "store keeps its value");
        Store<bool> store(false, accepts);
        store.action = [](bool on) { return TactivoActions::switchChanged(ControlType::muted("a"), on); };
        FormSwitch control;
        store.recorded.rebuild = [&] { control.apply(store.binding()); };
        control.apply(store.binding());
        // Editing `stored` directly and re-applying is how the test simulates a store change that
        // did not come from the control.
        store.stored = true;
        control.apply(store.binding()); // a rebuild shows it, and sends nothing
        EXPECT_TRUE(control.isChecked());
        control.setChecked(false); // a programmatic change is no user's
        control.setChecked(true);
        EXPECT_TRUE(store.recorded.descriptions.empty());

        // The switch shows true, so the click turns it off and sends exactly one
        // switchChanged(false).
        user::click(&control);
        EXPECT_EQ(
            store.recorded.descriptions,
            std::vector<std::string>{TactivoActions::switchChanged(ControlType::muted("a"), false).description()});
        // An accepting store now holds false and the rebuild unchecks the switch; a refusing one
        // still holds true and the rebuild checks it again.
        EXPECT_EQ(control.isChecked(), !accepts);
    }
}

TEST_F(FormControls, SliderMapsItsPositionsToZeroToOneAndDispatchesOnlyForUserActions)
{
    Store<float> store(0.5f);
    store.action = [](float value) { return TactivoActions::sliderChanged(ControlType::volume("a"), value); };
    FormSlider control;
    store.recorded.rebuild = [&] { control.apply(store.binding()); };
    control.apply(store.binding());
    // Stored values map to positions by a factor of 1000: 0.5 shows as 500 and 0.25 as 250.
    EXPECT_EQ(control.value(), 500);
    store.stored = 0.25f;
    control.apply(store.binding());
    EXPECT_EQ(control.value(), 250);
    control.setValue(900); // a programmatic change is no user's
    EXPECT_TRUE(store.recorded.descriptions.empty());

    // The re-apply moves the slider back from the programmatic 900 to the stored 250 before the
    // key presses.
    control.apply(store.binding());
    // Right steps 250 to 251, sent as 0.251; End jumps to 1000, sent as 1.0.
    user::pressKey(&control, Qt::Key_Right);
    user::pressKey(&control, Qt::Key_End);
    EXPECT_EQ(store.recorded.descriptions,
              (std::vector<std::string>{
                  TactivoActions::sliderChanged(ControlType::volume("a"), 0.251f).description(),
                  TactivoActions::sliderChanged(ControlType::volume("a"), 1.0f).description(),
              }));
    EXPECT_EQ(control.value(), 1000);
}

TEST_F(FormControls, SegmentedControlKeepsItsOrderAndDispatchesTheClickedIndex)
{
    Store<std::int64_t> store(1);
    store.action = [](std::int64_t index) {
        return TactivoActions::segmentedChanged(ControlType::sequenceRepeatType("a"), index);
    };
    // Segments keep the order of the titles passed in, so index 0 is "Loop" and index 2 is "Off".
    FormSegmentedControl control({"Loop", "Once", "Off"});
    store.recorded.rebuild = [&] { control.apply(store.binding()); };
    control.apply(store.binding());
    ASSERT_EQ(control.count(), 3);
    EXPECT_EQ(control.segment(0)->text(), "Loop");
    EXPECT_EQ(control.segment(2)->text(), "Off");
    EXPECT_TRUE(control.segment(1)->isChecked());
    // Index 7 lies past the last segment (2), so every segment is unchecked.
    store.stored = 7; // outside: nothing selected, nothing sent
    control.apply(store.binding());
    for (int index = 0; index < 3; ++index)
        EXPECT_FALSE(control.segment(index)->isChecked());
    // Neither this setChecked nor the re-apply that selects index 0 counts as user input.
    control.segment(1)->setChecked(true); // a programmatic change is no user's
    store.stored = 0;
    control.apply(store.binding());
    EXPECT_TRUE(store.recorded.descriptions.empty());

    // Clicking segment 2 sends index 2, and the rebuild from the accepting store leaves only that
    // segment checked.
    user::click(control.segment(2));
    EXPECT_EQ(store.recorded.descriptions,
              std::vector<std::string>{
                  TactivoActions::segmentedChanged(ControlType::sequenceRepeatType("a"), 2).description()});
    EXPECT_TRUE(control.segment(2)->isChecked());
    EXPECT_FALSE(control.segment(0)->isChecked());
}

TEST_F(FormControls, StepperShowsAStoredValueOutsideItsBoundsAndStepsOnlyOnClicks)
{
    struct Case {
        std::int64_t stored;
        bool decrementEnabled;
        bool incrementEnabled;
        // -1 marks a disabled button: its click sends nothing, so no action is expected.
        std::int64_t afterDecrement; // -1: the button is disabled
        std::int64_t afterIncrement;
    };
    // The stepper runs 0 to 99 in steps of 1. A stored 150 still shows "150", disables increment
    // and decrements to 149. A stored -3 disables decrement and increments to -2.
    const std::vector<Case> cases = {
        {5, true, true, 4, 6},     {0, false, true, -1, 1},
        {99, true, false, 98, -1}, {150, true, false, 149, -1}, // above the bounds: shown as stored
        {-3, false, true, -1, -2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.stored);
        // The store refuses every change, so both clicks step from the same stored value; 5 sends
        // 4 and then 6, not 4 and then 5.
        Store<std::int64_t> store(test.stored, false);
        store.action = [](std::int64_t value) {
            return TactivoActions::segmentedChanged(ControlType::sequenceLength("a"), value);
        };
        FormStepper control(0, 99, 1);
        store.recorded.rebuild = [&] { control.apply(store.binding()); };
        control.apply(store.binding());
        EXPECT_EQ(control.valueLabel()->text(), QString::number(test.stored));
        EXPECT_EQ(control.decrementButton()->isEnabled(), test.decrementEnabled);
        EXPECT_EQ(control.incrementButton()->isEnabled(), test.incrementEnabled);
        EXPECT_TRUE(store.recorded.descriptions.empty());

        std::vector<std::string> expected;
        user::click(control.decrementButton());
        if (test.afterDecrement != -1)
            expected.push_back(store.action(test.afterDecrement).description());
        user::click(control.incrementButton());
        if (test.afterIncrement != -1)
            expected.push_back(store.action(test.afterIncrement).description());
        EXPECT_EQ(store.recorded.descriptions, expected);
    }
}

TEST_F(FormControls, SectionHidesAnEmptyHeaderAndCaption)
{
    // The header is shown upper-cased ("VOLUME") and the caption below the rows.
    FormSection section("Volume", "Random volume varies each click.");
    section.addRow("Mute", new FormSwitch);
    section.addRow(new QLabel("free row"));
    EXPECT_EQ(section.rowCount(), 2);
    EXPECT_EQ(section.headerLabel()->text(), "VOLUME");
    EXPECT_FALSE(section.headerLabel()->isHidden());
    EXPECT_FALSE(section.footerLabel()->isHidden());
    // Setting an empty header or caption hides its label rather than showing a blank line.
    section.setFooter(QString());
    section.setHeader(QString());
    EXPECT_TRUE(section.footerLabel()->isHidden());
    EXPECT_TRUE(section.headerLabel()->isHidden());
    EXPECT_NE(section.row(0)->findChild<FormSwitch*>(), nullptr);
}

TEST_F(FormControls, NavigationHeaderRunsItsActionsOnClicksAndDismissesThroughTheRouter)
{
    testing::RecordingDispatch recorded;
    int saved = 0;
    // The leading item has a title and dispatches a dismissal; the trailing item has only an icon
    // and counts saves.
    auto header = std::make_unique<NavigationHeader>(
        "Time signature", NavigationHeader::Item{"Cancel", {}, NavigationHeader::dismissAction(recorded.function())},
        NavigationHeader::Item{{}, "plus", [&] { ++saved; }});
    EXPECT_EQ(header->titleLabel()->text(), "Time signature");
    EXPECT_FALSE(header->leadingButton()->isHidden());
    EXPECT_FALSE(header->trailingButton()->icon().isNull());
    EXPECT_TRUE(recorded.descriptions.empty());

    // The dismissal frees the editor later, as the router does.
    recorded.rebuild = [&] { header.release()->deleteLater(); };
    // A raw pointer is kept because the dismissal releases `header`, after which header.get() is
    // null.
    NavigationHeader* shown = header.get();
    user::click(shown->trailingButton());
    EXPECT_EQ(saved, 1);
    user::click(shown->leadingButton());
    EXPECT_EQ(recorded.descriptions,
              std::vector<std::string>{TactivoActions::route(RouteTypes::dismiss()).description()});
    // Runs the pending deleteLater, so the released header is destroyed before the test ends.
    user::runDeferredDeletions();

    // Items with no title and no icon leave both buttons hidden.
    NavigationHeader bare("Title", {}, {});
    EXPECT_TRUE(bare.leadingButton()->isHidden());
    EXPECT_TRUE(bare.trailingButton()->isHidden());
}

} // namespace
} // namespace tactivo

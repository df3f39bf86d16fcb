/*
 * Tests the walkthrough tour's pages. Pages are built either alone with makeWalkthroughPage or
 * inside a host from makeWalkthroughHost. The host's dispatch goes to a RecordingDispatch, so any
 * action a page sends shows up in recorder_.descriptions. Page tests compare titles, list rows and
 * paragraphs against exact text. Host tests step the tour to one screen and then drive its sample
 * controls with synthetic mouse events, defaults and engine notifications. They check that the
 * samples keep their values and record no action, and that the sequencer strip follows beats and
 * clears.
 */
#include "app/editors/walkthrough/WalkthroughPages.h"

#include "app/editors/FormControls.h"
#include "app/editors/walkthrough/WalkthroughScreenHost.h"
#include "app/screens/main/ControlsField.h"
#include "app/screens/main/StartStopButton.h"
#include "app/screens/main/SubdivisionView.h"
#include "app/screens/sequencer/SequencerView.h"
#include "app/store/EngineNotifications.h"
#include "core/model/MetronomeState.h"
#include "app/store/SharedDefaults.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/editors/RecordingDispatch.h"
#include "tests/support/MainQueueRunner.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tactivo {
namespace {

// The widgets of a type under a widget, in tree order (the screens' widgets
// have no meta-object of their own, so findChildren cannot tell them apart).
template <typename T> std::vector<T*> childrenOf(const QWidget* root, const QString& name = QString())
{
    std::vector<T*> found;
    // dynamic_cast picks out the requested type. An empty name accepts every match, otherwise
    // objectName must equal it. Order is that of findChildren.
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (auto* typed = dynamic_cast<T*>(child); typed && (name.isEmpty() || child->objectName() == name))
            found.push_back(typed);
    }
    return found;
}
template <typename T> T* childOf(const QWidget* root, const QString& name = QString())
{
    const auto found = childrenOf<T>(root, name);
    // The first match in that order, or null when there is none.
    return found.empty() ? nullptr : found.front();
}

class WalkthroughPagesTest : public ::testing::Test {
protected:
    // The tour on the page, shown, its controls wired as the router wires them.
    std::shared_ptr<WalkthroughScreenHost> tourAt(WalkthroughScreenType type)
    {
        // The host is created by a factory and cast to WalkthroughScreenHost without a runtime
        // check.
        auto host = std::static_pointer_cast<WalkthroughScreenHost>(makeWalkthroughHost(recorder_.function()));
        host->presenter()->resize(600, 900);
        host->presenter()->show();
        // Presses next until the view model reports the wanted screen, so that screen must be
        // reachable from the start by next presses alone.
        while (host->viewModel()->currentScreen() != type)
            host->nextKeyPressed();
        return host;
    }

    static QWidget* page(const WalkthroughScreenHost& host) { return host.presenter()->pageArea()->page(); }

    static void mouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        // The event's button is always the left one. `buttons` is the held state, so a release
        // passes NoButton.
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }

    static void drag(QWidget* widget, QPointF from, QPointF to)
    {
        // A drag is a press at `from`, a single move to `to`, and a release at `to`, with no
        // intermediate moves.
        mouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(widget, QEvent::MouseMove, to, Qt::LeftButton);
        mouse(widget, QEvent::MouseButtonRelease, to, Qt::NoButton);
    }

    testing::MainQueueRunner runner_;
    testing::RecordingDispatch recorder_;
};

TEST_F(WalkthroughPagesTest, EveryPageHasItsTitleAndListRowsWordForWord)
{
    struct Case {
        WalkthroughScreenType type;
        std::string title;
        std::vector<std::string> rows;
    };
    using Type = WalkthroughScreenType;
    const std::vector<Case> cases{
        {Type::welcome, "Welcome to Tactivo!", {}},
        {Type::features,
         "Features",
         {"Over 40 different samples", "Custom subdivisions", "Every subdivision has its own sequencer",
          "Usage tracker", "Infinite time signature possibilities, including compound meters"}},
        {Type::sliders, "Sliders", {}},
        {Type::controls, "Controls", {}},
        {Type::addSubdivision, "Add subdivision", {}},
        {Type::subdivisionOptions, "Subdivision options", {}},
        {Type::sequencer, "The sequencer", {}},
        {Type::moreFeatures,
         "More features...",
         {"Customizable swing feel", "Offset a subdivision by variable amounts",
          "Share your settings with others via saved metronomes", "Volume variation",
          "Random probability of audible bars", "Etc..."}},
    };
    // The cases must list every screen in the order allWalkthroughScreens gives them. The loop
    // checks type and position together.
    ASSERT_EQ(cases.size(), allWalkthroughScreens().size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(allWalkthroughScreens()[i], c.type);
        std::unique_ptr<QWidget> built(makeWalkthroughPage(c.type));
        const auto titles = childrenOf<QLabel>(built.get(), QStringLiteral("walkthroughTitle"));
        // Each page must hold exactly one label named walkthroughTitle. List rows are
        // WalkthroughListItem titles, and pages without a list must have none.
        ASSERT_EQ(titles.size(), 1u) << walkthroughScreenName(c.type);
        EXPECT_EQ(titles.front()->text().toStdString(), c.title);
        std::vector<std::string> rows;
        for (const WalkthroughListItem* item : childrenOf<WalkthroughListItem>(built.get()))
            rows.push_back(item->title().toStdString());
        EXPECT_EQ(rows, c.rows) << walkthroughScreenName(c.type);
    }
}

TEST_F(WalkthroughPagesTest, TheQuotedSentencesAreWordForWord)
{
    struct Case {
        WalkthroughScreenType type;
        std::vector<std::string> sentences;
    };
    using Type = WalkthroughScreenType;
    const std::vector<Case> cases{
        {Type::welcome, {"Tactivo is a new kind of metronome..."}},
        {Type::features,
         {"Tactivo has a unique set of features designed to make you a better musician with a strong sense of rhythm "
          "and time.",
          "From the \"probability\" feature to custom subdivisions, Tactivo is an indispensable tool for your practice "
          "routine.",
          "Here are just a few of the features Tactivo offers:"}},
        {Type::addSubdivision,
         {"Tap the \"Add\" button in the top right corner to finish and add the new subdivision to your metronome."}},
        {Type::subdivisionOptions,
         {"You can also press and hold (right click on macOS) the circle icon to reveal a menu of actions."}},
        {Type::moreFeatures, {"More features:"}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QWidget> built(makeWalkthroughPage(c.type));
        std::vector<std::string> texts;
        for (const QLabel* label : childrenOf<QLabel>(built.get(), QStringLiteral("walkthroughParagraph")))
            texts.push_back(label->text().toStdString());
        // A page may hold more paragraphs than listed. Each sentence only has to equal some
        // paragraph label's whole text.
        for (const std::string& sentence : c.sentences)
            EXPECT_NE(std::find(texts.begin(), texts.end(), sentence), texts.end()) << sentence;
    }
}

TEST_F(WalkthroughPagesTest, TheSampleControlsReachNothing)
{
    {
        // Each block builds a fresh tour on one page. The host is released at the block's end,
        // before the next tour is built.
        auto host = tourAt(WalkthroughScreenType::sliders);
        const auto views = childrenOf<SubdivisionView>(page(*host));
        ASSERT_EQ(views.size(), 2u);
        for (SubdivisionView* view : views) {
            SubdivisionVerticalSlider& slider = view->slider();
            // Drags each slider from 90% to 20% of its height, drags each knob up 30 pixels, and
            // taps each icon.
            drag(&slider, QPointF(slider.width() / 2.0, slider.height() * 0.9),
                 QPointF(slider.width() / 2.0, slider.height() * 0.2));
            SubdivisionKnob& knob = view->knob();
            drag(&knob, QPointF(knob.width() / 2.0, knob.height() / 2.0),
                 QPointF(knob.width() / 2.0, knob.height() / 2.0 - 30));
            mouse(&view->icon(), QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton);
            mouse(&view->icon(), QEvent::MouseButtonRelease, QPointF(5, 5), Qt::NoButton);
        }
    }
    {
        auto host = tourAt(WalkthroughScreenType::controls);
        auto* field = childOf<ControlsField>(page(*host));
        ASSERT_NE(field, nullptr);
        for (std::size_t i = 0; i < 2; ++i) {
            UpDownComponent& stepper = field->stepper(i);
            const QPointF up = stepper.upButtonRect().center();
            mouse(&stepper, QEvent::MouseButtonPress, up, Qt::LeftButton);
            mouse(&stepper, QEvent::MouseButtonRelease, up, Qt::NoButton);
            const QPointF down = stepper.downButtonRect().center();
            mouse(&stepper, QEvent::MouseButtonPress, down, Qt::LeftButton);
            mouse(&stepper, QEvent::MouseButtonRelease, down, Qt::NoButton);
        }
        // Advancing the queue two seconds gives any delayed or repeating work from the steppers
        // time to run before the final check.
        runner_->advance(2.0);
    }
    {
        auto host = tourAt(WalkthroughScreenType::addSubdivision);
        auto* bar = childOf<AddSubdivisionBar>(page(*host));
        ASSERT_NE(bar, nullptr);
        const QPointF centre = QRectF(bar->rect()).center();
        mouse(bar, QEvent::MouseButtonPress, centre, Qt::LeftButton);
        mouse(bar, QEvent::MouseButtonRelease, centre, Qt::NoButton);
    }
    {
        auto host = tourAt(WalkthroughScreenType::sequencer);
        auto* strip = childOf<SequencerView>(page(*host));
        ASSERT_NE(strip, nullptr);
        strip->tapStep(2);
        strip->tapStep(4);
    }
    // Across all four pages, nothing the sample controls did reached the dispatcher.
    EXPECT_TRUE(recorder_.descriptions.empty()) << recorder_.descriptions.front();
}

TEST_F(WalkthroughPagesTest, TheSlidersPageShowsProbabilityWhateverTheSetting)
{
    const auto defaults = sharedDefaults();
    ASSERT_TRUE(defaults);
    // Turns slidersDoVolume on in the shared defaults. The sample sliders must still show
    // probability and the knobs volume.
    defaults->set("slidersDoVolume", platform::PropertyList(true));
    auto host = tourAt(WalkthroughScreenType::sliders);
    const auto views = childrenOf<SubdivisionView>(page(*host));
    ASSERT_EQ(views.size(), 2u);
    // The quarter: probability 100, volume 0.8; the triplet: probability 75, volume 0.6.
    EXPECT_DOUBLE_EQ(views[0]->slider().value(), 100.0);
    // Volume is read on a 0–100 scale, so 0.8 reads as 80 and 0.6 as 60, within 1e-4.
    EXPECT_NEAR(views[0]->knob().value(), 80.0, 1e-4);
    EXPECT_DOUBLE_EQ(views[1]->slider().value(), 75.0);
    EXPECT_NEAR(views[1]->knob().value(), 60.0, 1e-4);
    // Removes the key again, since shared defaults outlive this test.
    defaults->removeObject("slidersDoVolume");
}

TEST_F(WalkthroughPagesTest, TheSampleOptionRowsKeepTheirValues)
{
    auto host = tourAt(WalkthroughScreenType::subdivisionOptions);
    auto* slider = childOf<FormSlider>(page(*host), QStringLiteral("walkthroughVolume"));
    auto* toggle = childOf<FormSwitch>(page(*host), QStringLiteral("walkthroughVolumeVariation"));
    ASSERT_TRUE(slider && toggle);
    // The volume slider starts at 750 and stays there after a jump to its minimum and a full-width
    // drag. Its width must fall between 100 and 200.
    EXPECT_EQ(slider->value(), 750);
    slider->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(slider->value(), 750);
    drag(slider, QPointF(slider->width() - 2, slider->height() / 2.0), QPointF(2, slider->height() / 2.0));
    EXPECT_EQ(slider->value(), 750);
    EXPECT_GE(slider->width(), 100);
    EXPECT_LE(slider->width(), 200);
    EXPECT_TRUE(toggle->isChecked());
    // A click leaves the switch checked, and neither control records an action.
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(recorder_.descriptions.empty());
}

TEST_F(WalkthroughPagesTest, TheSequencerStripFollowsTheBeatsAndClearsAfterTheEnd)
{
    auto host = tourAt(WalkthroughScreenType::sequencer);
    auto* strip = childOf<SequencerView>(page(*host));
    ASSERT_NE(strip, nullptr);
    // The strip starts with no beat lit (-1).
    EXPECT_EQ(strip->activeBeat(), -1);
    MetronomeState state;
    state.curBeatInMeasure = 2;
    // A beat notification with curBeatInMeasure 2 on the default center lights step 2. An ending
    // notification followed by 1.1 seconds of queue time clears it back to -1.
    EngineNotifications::postBeatChanged(platform::NotificationCenter::defaultCenter(), state);
    EXPECT_EQ(strip->activeBeat(), 2);
    EngineNotifications::postMetronomeEnding(platform::NotificationCenter::defaultCenter());
    runner_->advance(1.1);
    EXPECT_EQ(strip->activeBeat(), -1);

    // A beat lit when the page is left is not there when it comes back.
    EngineNotifications::postBeatChanged(platform::NotificationCenter::defaultCenter(), state);
    // Going back a page and forward again builds a new strip. The beat lit before leaving is not
    // carried over, so it shows -1.
    host->previousKeyPressed();
    host->nextKeyPressed();
    auto* again = childOf<SequencerView>(page(*host));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->activeBeat(), -1);
}

TEST_F(WalkthroughPagesTest, TheSamplesAreFreshRecordsWithTheirFields)
{
    const Subdivision eighths = walkthroughSamples::sequencedEighths();
    EXPECT_EQ(eighths.numerator, 2);
    EXPECT_EQ(eighths.denominator, 1);
    EXPECT_TRUE(eighths.isSequenced);
    EXPECT_EQ(eighths.sequenceLengthInSubdivisions, 8);
    // The eighths sample has steps 0, 1, 4 and 7 switched on across its 8 steps.
    EXPECT_EQ(eighths.sequencerData, (std::map<std::int64_t, bool>{{0, true}, {1, true}, {4, true}, {7, true}}));
    // Two calls to quarter() yield different IDs, so each call makes a new record.
    EXPECT_NE(walkthroughSamples::quarter().subdivisionID, walkthroughSamples::quarter().subdivisionID);
    EXPECT_EQ(walkthroughSamples::triplet().probability, 75);
}

} // namespace
} // namespace tactivo

/*
 * Tests the MIDI step editor through a fake subdivision manager, a fake MIDI bridge and a
 * recording dispatch. Each test opens a MIDIStepView on one step of the layer built by midiLayer.
 * It then works the keyboard, sliders, steppers, switch or external MIDI input, and checks two
 * things: the action strings the store recorded, and what the view shows after the store rebuilt
 * it. Expected actions are built as text by notes and changeMIDIData, so every comparison is a
 * string match. MainQueueRunner holds work posted to the main queue until runPending, which lets
 * the threaded tests see state before and after delivery.
 */
#include "app/editors/MIDIStepView.h"

#include "app/editors/FormControls.h"
#include "app/editors/MIDIKeyboardView.h"
#include "app/editors/NavigationHeader.h"
#include "app/store/SettingsProvider.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoActions.h"
#include "core/midi/MIDIBridge.h"
#include "core/model/Metronome.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewController.h"
#include "tests/platform/ui/UserEvents.h"
#include "tests/support/FakeMIDIBridge.h"
#include "tests/support/FakeSubdivisionManager.h"
#include "tests/support/MainQueueRunner.h"

#include <QLabel>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tactivo {
namespace {

namespace user = platform::user;

// The layer's subdivision ID, used both to build the metronome and to spell out expected action
// strings.
constexpr const char* layerID = "MIDI-LAYER";

// A MIDI layer of 8 steps on channel 3 whose velocity is its own; step 2
// holds 60 and 64 at velocity 90, every stored step starts with a note of
// length 2.
Subdivision midiLayer()
{
    Subdivision layer;
    layer.subdivisionID = layerID;
    layer.numerator = 2;
    layer.sequenceLengthInSubdivisions = 8;
    layer.midiProperties.useMIDI = true;
    layer.midiProperties.midiChannel = 3;
    layer.midiProperties.velocityControlledByVolume = false;
    layer.midiProperties.midiNotes[2] = {MIDINote(60, 3, 90, 2), MIDINote(64, 3, 90, 2)};
    // Step 5 mixes lengths 2 and 4 at velocity 80; the stepper test expects its keys 67 and 71
    // after moving up from step 4.
    layer.midiProperties.midiNotes[5] = {MIDINote(67, 3, 80, 2), MIDINote(71, 3, 80, 4)};
    return layer;
}

// The every-beat subdivision comes first and the given layer second, which is why
// RecordingStore::layer reads index 1.
Metronome with(const Subdivision& layer)
{
    Metronome metronome;
    metronome.subdivisions = {Subdivision::everyBeat(), layer};
    return metronome;
}

// The store's part: records each action and applies the two the editor
// sends to the manager's metronome, which rebuilds the editor.
struct RecordingStore {
    std::shared_ptr<testing::FakeSubdivisionManager> manager;
    std::vector<std::string> actions;

    // The returned closure captures this, so the store must outlive any view holding it. Actions
    // other than the two matched below, such as the route on Close, are only recorded.
    DispatchFunction dispatch()
    {
        return [this](const TactivoActions& action) {
            actions.push_back(action.description());
            // A copy of the whole metronome is edited and then set back, because the manager is
            // only changed through setMetronome.
            Metronome metronome = manager->currentMetronome.get();
            for (Subdivision& layer : metronome.subdivisions) {
                if (const auto* change = action.as<TactivoActions::ChangeMIDIData>();
                    change && layer.subdivisionID == change->subdivisionID) {
                    // The step's entire note list is replaced, so an empty value leaves an empty
                    // list stored at that position.
                    layer.midiProperties.midiNotes[change->position] = change->value;
                    // Setting the metronome inside the dispatch makes the editor rebuild before
                    // dispatch returns, so tests can read the view right after an action.
                    manager->setMetronome(metronome);
                }
                if (const auto* change = action.as<TactivoActions::SwitchChanged>();
                    change && change->type.kind() == ControlType::Kind::midiVolumeToVelocity &&
                    layer.subdivisionID == *change->type.subdivisionID()) {
                    layer.midiProperties.velocityControlledByVolume = change->value;
                    manager->setMetronome(metronome);
                }
            }
        };
    }

    // at(1) throws if the metronome has fewer than two subdivisions, for example after an empty
    // Metronome was set.
    Subdivision layer() const { return manager->currentMetronome.get().subdivisions.at(1); }
};

// Builds the expected text of a note list, for example notes({60}, 90, 2) gives
// "[MIDINote(noteNumber: 60, channel: 3, velocity: 90, lengthInSubdivisions: 2)]"; an empty list
// gives "[]".
std::string notes(const std::vector<int>& numbers, int velocity, int length, int channel = 3)
{
    std::string text = "[";
    for (std::size_t i = 0; i < numbers.size(); ++i)
        text += (i ? ", " : "") + std::string("MIDINote(noteNumber: ") + std::to_string(numbers[i]) +
                ", channel: " + std::to_string(channel) + ", velocity: " + std::to_string(velocity) +
                ", lengthInSubdivisions: " + std::to_string(length) + ")";
    return text + "]";
}

// For example changeMIDIData(2, "[]") gives changeMIDIData(subdivisionID: "MIDI-LAYER", position:
// 2, value: []).
std::string changeMIDIData(int position, const std::string& value)
{
    return "changeMIDIData(subdivisionID: \"" + std::string(layerID) + "\", position: " + std::to_string(position) +
           ", value: " + value + ")";
}

class MIDIStepViewTest : public ::testing::Test {
protected:
    MIDIStepViewTest()
    {
        // Registered before any view exists, so the keyboard reads the default octave settings.
        SettingsProvider::registerDefaults();
        store.manager = testing::FakeSubdivisionManager::make(with(midiLayer()));
        // Without this bridge the view has no MIDI input to listen to.
        store.manager->midiBridge = midi.bridge();
    }

    // The view reads the manager's metronome as it is at this call, so tests change the metronome
    // before opening.
    std::unique_ptr<MIDIStepView> open(std::int64_t step)
    {
        auto view = std::make_unique<MIDIStepView>(store.manager->source(), layerID, step, store.dispatch());
        view->resize(800, 600);
        view->show();
        return view;
    }

    // Two hops: the editor's keyboard view, then its keyboard.
    AKKeyboardView* keyboard(MIDIStepView& view) { return view.keyboardView()->keyboard(); }

    testing::MainQueueRunner runner;
    // Collects the lines the view prints, such as "Keys: [60, 64]" after each key change.
    platform::ConsoleCapture console;
    testing::FakeMIDIBridge midi;
    RecordingStore store;
};

TEST_F(MIDIStepViewTest, OpeningAStepShowsItsKeysVelocityAndTheCommonNoteLength)
{
    auto view = open(2);
    EXPECT_EQ(keyboard(*view)->onKeys(), (AKKeyboardView::KeySet{60, 64}));
    ASSERT_FALSE(console.lines().empty());
    EXPECT_EQ(console.lines().back(), "Keys: [60, 64]");
    // 90 comes from step 2's stored notes, because the layer's velocity is not controlled by
    // volume.
    EXPECT_EQ(view->velocitySlider()->value(), 90);
    EXPECT_TRUE(view->velocitySlider()->isEnabled());
    EXPECT_TRUE(view->useVelocitySwitch()->isChecked());
    // Both stored steps start with a length-2 note, so 2 is shown; the mixed-lengths test shows 1
    // instead.
    EXPECT_EQ(view->noteLengthText()->text(), "2");
    EXPECT_EQ(view->sequencePositionText()->text(), "2");
    EXPECT_EQ(view->header()->titleLabel()->text(), "MIDI step editor");
    EXPECT_EQ(view->header()->trailingButton()->text(), "Close");
    // The registered octaves: the keyboard starts at 60.
    EXPECT_EQ(keyboard(*view)->firstOctave(), 3);
    EXPECT_EQ(keyboard(*view)->octaveCount(), 2);
    // Opening only reads state and dispatches nothing.
    EXPECT_TRUE(store.actions.empty());
}

TEST_F(MIDIStepViewTest, AKeySwitchWritesEveryKeyOnWithTheEditorsVelocityAndLength)
{
    auto view = open(2);
    keyboard(*view)->pressAdded(67);
    // The action holds every key at velocity 127 and not at the slider's 90: the notes take the
    // editor's own velocity, and the slider has not moved it yet.
    EXPECT_EQ(store.actions, std::vector<std::string>{changeMIDIData(2, notes({60, 64, 67}, 127, 2))});
    // The keys follow the store.
    EXPECT_EQ(keyboard(*view)->onKeys(), (AKKeyboardView::KeySet{60, 64, 67}));
}

TEST_F(MIDIStepViewTest, TheSliderRewritesTheStoredNotesAndSetsTheVelocityOfNewOnes)
{
    auto view = open(2);
    view->velocitySlider()->setSliderPosition(100); // a drag triggers its action
    // One action rewrites both stored notes at the new velocity 100.
    EXPECT_EQ(store.actions, std::vector<std::string>{changeMIDIData(2, notes({60, 64}, 100, 2))});
    EXPECT_EQ(view->velocitySlider()->value(), 100);
    keyboard(*view)->pressAdded(67);
    EXPECT_EQ(store.actions.back(), changeMIDIData(2, notes({60, 64, 67}, 100, 2)));
}

TEST_F(MIDIStepViewTest, TheLastKeyOffStoresAnEmptyStepAndTheSliderThenReadsTheViewState)
{
    auto view = open(2);
    // Pressing a key that is already on turns it off; after the second press the step has no keys.
    keyboard(*view)->pressAdded(60);
    keyboard(*view)->pressAdded(64);
    EXPECT_EQ(store.actions.back(), changeMIDIData(2, "[]"));
    EXPECT_TRUE(store.layer().midiProperties.midiNotes.at(2).empty());
    EXPECT_EQ(console.lines().back(), "Keys: []");
    // With no stored notes the slider falls back to the view's velocity of 127.
    EXPECT_EQ(view->velocitySlider()->value(), 127);
}

TEST_F(MIDIStepViewTest, TheSliderOnAStepWithoutEntryDispatchesNothing)
{
    // Step 3 has no stored entry.
    auto view = open(3);
    EXPECT_TRUE(keyboard(*view)->onKeys().empty());
    EXPECT_EQ(view->velocitySlider()->value(), 127);
    view->velocitySlider()->setSliderPosition(50);
    // On an empty step the slider only changes the velocity used for the next key.
    EXPECT_TRUE(store.actions.empty());
    EXPECT_EQ(view->velocitySlider()->value(), 50);
    // The first key creates the entry, with the moved velocity.
    keyboard(*view)->pressAdded(62);
    EXPECT_EQ(store.actions, std::vector<std::string>{changeMIDIData(3, notes({62}, 50, 2))});
}

TEST_F(MIDIStepViewTest, VolumeControlledVelocityDisablesTheSliderAtFullAndTheSwitchIsItsInverse)
{
    Subdivision layer = midiLayer();
    layer.midiProperties.velocityControlledByVolume = true;
    // The metronome is replaced before opening, so the view starts with volume-controlled
    // velocity.
    store.manager->setMetronome(with(layer));
    auto view = open(2);
    EXPECT_EQ(view->velocitySlider()->value(), 127);
    EXPECT_FALSE(view->velocitySlider()->isEnabled());
    EXPECT_FALSE(view->useVelocitySwitch()->isChecked());
    // The switch sends the inverse of the stored flag; the store applies false and the rebuild
    // enables the slider at the stored 90.
    user::click(view->useVelocitySwitch());
    EXPECT_EQ(store.actions,
              std::vector<std::string>{"switchChanged(type: midiVolumeToVelocity(subdivisionID: \"MIDI-LAYER\"), "
                                       "value: false)"});
    EXPECT_TRUE(view->useVelocitySwitch()->isChecked());
    EXPECT_TRUE(view->velocitySlider()->isEnabled());
    EXPECT_EQ(view->velocitySlider()->value(), 90);
}

TEST_F(MIDIStepViewTest, MixedNoteLengthsLeaveTheNoteLengthAtOne)
{
    Subdivision layer = midiLayer();
    // Step 5 now starts with length 4 while step 2 starts with 2, so there is no common length.
    layer.midiProperties.midiNotes[5] = {MIDINote(67, 3, 80, 4)};
    store.manager->setMetronome(with(layer));
    auto view = open(2);
    EXPECT_EQ(view->noteLengthText()->text(), "1");
    // The stepper moves the shown length from 1 to 2.
    user::click(view->noteLengthStepper()->incrementButton());
    EXPECT_EQ(view->noteLengthText()->text(), "2");
}

TEST_F(MIDIStepViewTest, TheStepStepperRunsOverTheSequenceAndShowsEachStepsKeys)
{
    struct Case {
        std::int64_t length;
        std::int64_t step;
        bool canGoDown, canGoUp;
    };
    const Case cases[] = {
        {8, 0, false, true},
        {8, 7, true, false},
        {1, 0, false, false},
        {0, 0, false, false}, // no steps: never an inverted range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length) + ", step " + std::to_string(c.step));
        Subdivision layer = midiLayer();
        // Each case opens a fresh view on a layer of its own length; the previous view is
        // destroyed at the end of the loop body.
        layer.sequenceLengthInSubdivisions = c.length;
        store.manager->setMetronome(with(layer));
        auto view = open(c.step);
        EXPECT_EQ(view->sequencePositionStepper()->decrementButton()->isEnabled(), c.canGoDown);
        EXPECT_EQ(view->sequencePositionStepper()->incrementButton()->isEnabled(), c.canGoUp);
    }
    store.manager->setMetronome(with(midiLayer()));
    auto view = open(4);
    // Moving from step 4 to step 5 loads that step's keys and dispatches nothing.
    user::click(view->sequencePositionStepper()->incrementButton());
    EXPECT_EQ(view->sequencePositionText()->text(), "5");
    EXPECT_EQ(keyboard(*view)->onKeys(), (AKKeyboardView::KeySet{67, 71}));
    EXPECT_EQ(console.lines().back(), "Keys: [67, 71]");
    EXPECT_TRUE(store.actions.empty());
}

TEST_F(MIDIStepViewTest, TheOctaveSteppersStoreTheSettingsForThisAndTheNextEditor)
{
    auto view = open(2);
    // The octave count goes from 2 to 3 and the first octave from 3 to 2.
    user::click(view->numberOfOctavesStepper()->incrementButton());
    user::click(view->firstOctaveStepper()->decrementButton());
    EXPECT_EQ(sharedDefaults()->integerForKey("midiKeyboardNumberOfOctaves"), 3);
    EXPECT_EQ(sharedDefaults()->integerForKey("midiKeyboardFirstOctave"), 2);
    EXPECT_EQ(view->numberOfOctavesText()->text(), "3");
    EXPECT_EQ(view->firstOctaveText()->text(), "2");
    EXPECT_EQ(keyboard(*view)->octaveCount(), 3);
    EXPECT_EQ(keyboard(*view)->firstOctave(), 2);
    // The first view is destroyed before the next opens, so the next one reads its octaves only
    // from the shared defaults.
    view.reset();
    auto next = open(2);
    EXPECT_EQ(keyboard(*next)->octaveCount(), 3);
    EXPECT_EQ(keyboard(*next)->firstOctave(), 2);
    EXPECT_TRUE(store.actions.empty());
}

TEST_F(MIDIStepViewTest, CloseDismisses)
{
    auto view = open(2);
    user::click(view->header()->trailingButton());
    EXPECT_EQ(store.actions, std::vector<std::string>{"route(type: dismiss)"});
}

TEST_F(MIDIStepViewTest, ExternalNotesFromTheInputThreadSwitchKeysOnTheMainThread)
{
    auto view = open(2);
    console.clear();
    // Five commands from another thread. Only the two note-ons with non-zero velocity act, each
    // toggling 67, and the channel is ignored. The zero-velocity note-on, the note-off and the
    // controller change nothing.
    std::thread input([&] {
        midi.feed({testing::FakeMIDIBridge::noteOn(9, 67, 100)}); // any channel
        midi.feed({testing::FakeMIDIBridge::noteOn(0, 67, 100)});
        midi.feed({testing::FakeMIDIBridge::noteOn(0, 60, 0)}); // a note-on at velocity 0
        midi.feed({platform::MIDICommand{0, {0x80, 64, 64}}});  // a note-off
        midi.feed({platform::MIDICommand{0, {0xB0, 64, 127}}}); // a controller
    });
    // Joined first, so every feed has finished before anything is checked.
    input.join();
    // Nothing happens off the main thread.
    EXPECT_TRUE(store.actions.empty());
    EXPECT_EQ(keyboard(*view)->onKeys(), (AKKeyboardView::KeySet{60, 64}));
    // The posted work runs in feed order: 67 goes on, then off again.
    runner->runPending();
    EXPECT_EQ(store.actions, (std::vector<std::string>{changeMIDIData(2, notes({60, 64, 67}, 127, 2)),
                                                       changeMIDIData(2, notes({60, 64}, 127, 2))}));
    EXPECT_EQ(keyboard(*view)->onKeys(), (AKKeyboardView::KeySet{60, 64}));
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"Press added", "Keys: [60, 64, 67]", "Press added", "Keys: [60, 64]"}));
}

TEST_F(MIDIStepViewTest, NotesAfterTheEditorClosedDoNothing)
{
    auto view = open(2);
    // One on its way while the editor closes, one after.
    midi.feed({testing::FakeMIDIBridge::noteOn(0, 67, 100)});
    view.reset();
    // Destroying the view removed its listener from the bridge.
    EXPECT_FALSE(midi.bridge()->eventListenerCallback());
    midi.feed({testing::FakeMIDIBridge::noteOn(0, 69, 100)});
    // Cleared so that only lines printed by the pending work would show.
    console.clear();
    // The note posted before closing runs here and finds no editor, so it dispatches and prints
    // nothing.
    runner->runPending();
    EXPECT_TRUE(store.actions.empty());
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(MIDIStepViewTest, ClosingLeavesAListenerThatReplacedTheEditorsAlone)
{
    auto view = open(2);
    int recorded = 0;
    // Another listener replaces the editor's before the editor closes.
    midi.bridge()->setEventListenerCallback([&](const platform::MIDICommand&) { ++recorded; });
    view.reset();
    midi.feed({testing::FakeMIDIBridge::noteOn(0, 67, 100)});
    EXPECT_EQ(recorded, 1);
}

TEST_F(MIDIStepViewTest, WithoutASubdivisionADefaultStandsInAndNothingIsOn)
{
    // A metronome with no subdivisions, so layerID names no layer.
    store.manager->setMetronome(Metronome());
    auto view = open(2);
    EXPECT_TRUE(keyboard(*view)->onKeys().empty());
    keyboard(*view)->pressAdded(60);
    ASSERT_EQ(store.actions.size(), 1u);
    EXPECT_EQ(store.actions[0].find(layerID), std::string::npos) << store.actions[0];
}

TEST_F(MIDIStepViewTest, TheEditorIsBuiltOnlyWithAMIDIBridge)
{
    // An empty bridge yields no controller.
    EXPECT_EQ(makeMIDIStepEditor(nullptr, {}, midiLayer(), 2, store.dispatch()), nullptr);
    auto controller = makeMIDIStepEditor(nullptr, midi.bridge(), midiLayer(), 2, store.dispatch());
    ASSERT_NE(controller, nullptr);
    EXPECT_NE(dynamic_cast<MIDIStepView*>(controller->view()), nullptr);
}

} // namespace
} // namespace tactivo

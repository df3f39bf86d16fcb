/*
 * Exercises SubdivisionManager through UnitHarness. The test plays the render thread by calling
 * render() with explicit sample times, and plays the main thread by running the main queue by
 * hand, draining the manager's events in between. Sample counts follow from 48000 Hz, so a beat at
 * 120 bpm is 24000 samples. Edits go through currentMetronome or the manager's setters. The tests
 * check what the render side then plays, what the delegate, Link session and MIDI synths receive,
 * and how loaded sounds reach each subdivision. Two later groups run real drain and render
 * threads, and load built-in sounds from the resource folder.
 */
#include "core/engine/SubdivisionManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/model/MIDINote.h"
#include "platform/foundation/ManualRunner.h"
#include "tests/core/engine/EngineTestHarness.h"
#include "tests/core/engine/EngineUnitHarness.h"
#include "tests/core/engine/render/RecordingMIDISynth.h"
#include "tests/core/engine/render/FakeLinkTimelineSource.h"

namespace tactivo {
namespace {

using testing::constantBuffer;
using testing::FakeLinkTimelineSource;
using testing::layer;
using testing::metronomeWith;
using testing::UnitHarness;
using Kind = MetronomeNotificationEvent::Kind;

// Records every delivered event with the main runner's clock, plus the ID of each passed
// subdivision and the beat number of each beat change. Tests use these to check order, delay and
// content.
class ManagerDelegate : public MetronomeDelegate {
public:
    void notifyOfEvent(const MetronomeNotificationEvent& event) override
    {
        events.push_back({event.kind(), clock()});
        if (auto passed = event.as<MetronomeNotificationEvent::SubdivisionPassed>())
            passedIDs.push_back(passed->subdivisionID);
        if (auto beat = event.as<MetronomeNotificationEvent::BeatChanged>())
            beats.push_back(beat->metronomeState.curBeatInMeasure);
    }
    static double clock() { return platform::DispatchQueue::mainRunner()->now(); }

    std::vector<std::pair<Kind, double>> events;
    std::vector<std::string> passedIDs;
    std::vector<std::int64_t> beats;
};

// Unchecked static_cast: valid only while the installed main runner is a ManualRunner, whose
// pendingCount, runPending and advance the tests need.
platform::ManualRunner& mainRunner()
{
    return static_cast<platform::ManualRunner&>(*platform::DispatchQueue::mainRunner());
}

// A one-layer subdivision with a chosen ID, since replaceSubdivision, pcmBuffers and startFrames
// look subdivisions up by ID.
Subdivision named(const std::string& id, std::int64_t numerator = 1)
{
    Subdivision subdivision = layer(numerator, 1);
    subdivision.subdivisionID = id;
    return subdivision;
}

TEST(SubdivisionManager, NewManagerDefaults)
{
    UnitHarness harness;
    SubdivisionManager& manager = *harness.manager;
    EXPECT_EQ(manager.masterVolume.get(), 1.0f);
    EXPECT_EQ(manager.furthestSample.get(), 0.0);
    EXPECT_EQ(manager.instanceType, SubdivisionManager::SubdivisionManagerInstanceType::application);
    EXPECT_FALSE(manager.isExtension());
    EXPECT_FALSE(manager.addEvents());
    EXPECT_FALSE(manager.isExporting());
    EXPECT_TRUE(manager.delegate().expired());
    EXPECT_EQ(manager.currentMetronome.get(), Metronome());
    const MetronomeState state = manager.metronomeState();
    EXPECT_FALSE(state.isPlaying);
    EXPECT_EQ(state.currentBeatSamplePosition, -1.0);
    // isExtension() follows instanceType at each call; it is not fixed when the manager is
    // constructed.
    manager.instanceType = SubdivisionManager::SubdivisionManagerInstanceType::audioUnitExtension;
    EXPECT_TRUE(manager.isExtension());
}

TEST(SubdivisionManager, ReplaceSubdivisionChangesOnlyTheFirstMatch)
{
    UnitHarness harness;
    SubdivisionManager& manager = *harness.manager;
    manager.currentMetronome.set(metronomeWith(120.0f, {named("a"), named("b"), named("b")}));
    int publications = 0;
    auto subscription = manager.currentMetronome.subscribe([&](const Metronome&) { ++publications; });
    // Reset after subscribing, so any delivery made while subscribing is not counted.
    publications = 0;

    // An ID that matches nothing publishes nothing.
    manager.replaceSubdivision(named("missing", 3));
    EXPECT_EQ(publications, 0);

    // Two subdivisions share ID b; only the first, at index 1, takes numerator 3.
    manager.replaceSubdivision(named("b", 3));
    EXPECT_EQ(publications, 1);
    const auto subdivisions = manager.currentMetronome.get().subdivisions;
    EXPECT_EQ(subdivisions[1].numerator, 3);
    EXPECT_EQ(subdivisions[2].numerator, 1);
}

TEST(SubdivisionManager, SetTimeSignatureWhilePlayingResetsOnlyThePositionCounters)
{
    UnitHarness harness;
    harness.start(metronomeWith(120.0f, {layer(1, 1)}));
    // Renders up to 30208, which is past the beat at 24000.
    for (double t = 0; t < 30000; t += 512)
        harness.render(t, 512);
    const MetronomeState before = harness.manager->metronomeState();
    ASSERT_EQ(before.curBeatInMeasure, 2);

    harness.manager->setTimeSignature({3}, {4});
    const MetronomeState after = harness.manager->metronomeState();
    EXPECT_EQ(after.curBeat, 0.0f);
    EXPECT_EQ(after.curMeasure, 0);
    EXPECT_EQ(after.curBeatInMeasure, 0);
    EXPECT_EQ(after.curBeatInSegment, 0);
    EXPECT_EQ(after.curSegmentOfTimeSignature, 0);
    // The sample position of the next beat is left alone, so the timeline does not jump; only the
    // counters restart.
    EXPECT_EQ(after.currentBeatSamplePosition, before.currentBeatSamplePosition);
    EXPECT_EQ(harness.manager->currentMetronome.get().timeSignatureResolvedWithDenominators(), 3.0f);

    // The cycle from 30208 to 30720 holds no beat (the next one is at 48000), so the counters stay
    // at zero.
    harness.render(30208, 512);
    EXPECT_EQ(harness.manager->metronomeState().curBeatInMeasure, 0) << "not yet a new beat";
}

TEST(SubdivisionManager, ResetRestoresTheTempoBeforeAnAlteration)
{
    for (bool altered : {true, false}) {
        UnitHarness harness;
        FakeLinkTimelineSource link;
        // A disconnected session, to check that reset only holds its tempo there and never
        // proposes it.
        link.connected = false;
        harness.manager->setLinkSession(&link);
        Metronome metronome = metronomeWith(100.0f, {layer(1, 1)}, {1}, {4});
        // With increment 10, the end of a bar steps the tempo from 100 to 110; with 0 it stays at
        // 100. The reset is checked in both cases.
        metronome.tempoVariationIncrement = altered ? 10.0f : 0.0f;
        harness.start(metronome);
        // One-beat bars: the first bar ends in the first cycle, the second at 28800.
        for (double t = 0; t < 20000; t += 512)
            harness.render(t, 512);
        // The step reaches currentMetronome only after the drain and the main queue have both run.
        harness.manager->drainEvents();
        UnitHarness::runMain();
        EXPECT_EQ(harness.manager->currentMetronome.get().bpm(), altered ? 110.0f : 100.0f);

        harness.manager->resetMetronome();
        EXPECT_EQ(harness.manager->currentMetronome.get().bpm(), 100.0f) << altered;
        // Held for a session of our own, never proposed to a shared one.
        EXPECT_TRUE(link.proposals.empty()) << altered;
        EXPECT_EQ(link.held.back(), 100.0) << altered;
        EXPECT_FALSE(harness.manager->metronomeState().isPlaying);
    }
}

TEST(SubdivisionManager, ATempoStepStillOnItsWayDoesNotUndoALaterMainSideTempo)
{
    // The render thread has stepped the tempo to 110 but the main side has
    // not heard of it yet when it stops or sets a tempo of its own.
    struct Case {
        const char* action;
        float expected;
    };
    // A tempo set is an edit of its own, even one equal to the main side's;
    // other edits leave the step playing.
    const Case cases[] = {
        {"reset", 100.0f},
        {"setTempo", 120.0f},
        {"setTempo to the main side's tempo", 100.0f},
        {"replaceSubdivision", 110.0f},
        {"masterVolume", 110.0f},
    };
    for (const Case& c : cases) {
        UnitHarness harness;
        Metronome metronome = metronomeWith(100.0f, {layer(1, 1)}, {1}, {4});
        metronome.tempoVariationIncrement = 10.0f;
        harness.start(metronome);
        for (double t = 0; t < 20000; t += 512)
            harness.render(t, 512);
        // The render side has taken the step but nothing has been drained, so the main side still
        // reads 100 while each action runs.
        ASSERT_EQ(harness.manager->currentMetronome.get().bpm(), 100.0f) << "not drained yet";

        const std::string action = c.action;
        if (action == "reset")
            harness.manager->resetMetronome();
        else if (action == "setTempo")
            harness.manager->setTempo(120.0f);
        else if (action == "setTempo to the main side's tempo")
            harness.manager->setTempo(100.0f);
        else if (action == "replaceSubdivision")
            harness.manager->replaceSubdivision(harness.manager->currentMetronome.get().subdivisions[0]);
        else
            harness.manager->masterVolume.set(0.5f);
        harness.manager->drainEvents();
        UnitHarness::runMain();
        // One more cycle lets the engine take up whatever the main side settled on. Both sides
        // must then agree on the expected tempo.
        harness.render(20480, 512);

        EXPECT_EQ(harness.manager->currentMetronome.get().bpm(), c.expected) << c.action;
        EXPECT_EQ(harness.manager->engine().renderState().bpm, c.expected) << c.action;
    }
}

// The manager's lock is never held while it publishes the metronome, so a
// subscriber may call back into it from the publication.
TEST(SubdivisionManager, SubscribersMayCallTheManagerWhileAnEditPublishes)
{
    UnitHarness harness;
    SubdivisionManager& manager = *harness.manager;
    harness.start(metronomeWith(120.0f, {named("a")}));
    int calls = 0;
    // Each callback reads state, flips addEvents and reads buffers. Any of these would block if
    // the manager still held its lock while publishing.
    auto subscription = manager.currentMetronome.subscribe([&](const Metronome&) {
        (void)manager.metronomeState();
        manager.setAddEvents(!manager.addEvents());
        (void)manager.pcmBuffers("a");
        ++calls;
    });
    const std::function<void()> edits[] = {
        [&] { manager.setTempo(90.0f); },
        [&] { manager.setTempo_bypassLink(95.0f); },
        [&] { manager.replaceSubdivision(named("a", 2)); },
        [&] { manager.setTimeSignature({3}, {4}); },
        [&] {
            manager.setSubdivisions({named("a"), named("b")});
        },
        [&] { manager.resetMetronome(); },
    };
    // Reset after start's own publication so that only the edits count: one publication each, six
    // in all.
    calls = 0;
    for (const auto& edit : edits)
        edit();
    EXPECT_EQ(calls, 6);
    // Reset leaves 95, the last tempo set, because no tempo step altered it.
    EXPECT_EQ(manager.currentMetronome.get().bpm(), 95.0f);
}

// What the render side may still read stays alive until it has let go of the
// program that points at it, whoever drops the last outside reference.
TEST(SubdivisionManager, ReplacedSynthsAndLinkSourcesLiveUntilTheRenderSideLetsGo)
{
    struct Case {
        const char* name;
        // attach returns only a weak reference, so the test itself holds no ownership that would
        // keep the object alive.
        std::function<std::weak_ptr<const void>(SubdivisionManager&)> attach;
        std::function<void(SubdivisionManager&)> detach;
    };
    const Case cases[] = {
        {"link",
         [](SubdivisionManager& manager) {
             auto link = std::make_shared<FakeLinkTimelineSource>();
             link->connected = false;
             manager.setLinkSession(link);
             return std::weak_ptr<const void>(link);
         },
         [](SubdivisionManager& manager) { manager.setLinkSession(nullptr); }},
        {"synth",
         [](SubdivisionManager& manager) {
             auto synth = std::make_shared<testing::RecordingMIDISynth>(16);
             manager.setMIDIOutputs({true, nullptr, synth.get(), synth});
             return std::weak_ptr<const void>(synth);
         },
         [](SubdivisionManager& manager) { manager.setMIDIOutputs({}); }},
    };
    for (const Case& c : cases) {
        UnitHarness harness;
        harness.start(metronomeWith(120.0f, {layer(1, 1)}));
        const std::weak_ptr<const void> attached = c.attach(*harness.manager);
        // One cycle lets the render side take up a program that points at the attached object.
        harness.render(0, 512);
        c.detach(*harness.manager);
        (void)harness.manager->metronomeState();
        // After the detach the manager has dropped its reference, but the object must survive
        // while the render side's current program still points at it.
        EXPECT_FALSE(attached.expired()) << c.name << ": the render side still reads it";
        // The next cycle moves the render side to a program without the object, after which the
        // last owner lets go.
        harness.render(512, 512);
        (void)harness.manager->metronomeState();
        EXPECT_TRUE(attached.expired()) << c.name;
    }
}

// An export renders into its file only: the external synthesizer (another
// program's port) hears nothing of it, while the internal one plays its
// layers' notes as it does live, since they sound in the file.
TEST(SubdivisionManager, AnExportPlaysNothingOnTheExternalSynthesizerAndTheSameOnTheInternalOne)
{
    // A two-part layer with MIDI notes; the flag sends them to the internal synth or the external
    // one, and the pitch tells the two layers apart.
    const auto midiLayer = [](bool internal, std::uint8_t pitch) {
        Subdivision layered = layer(2, 1, 1);
        layered.midiProperties.useMIDI = true;
        layered.midiProperties.useInternalSynth = internal;
        layered.midiProperties.midiNotes = {{0, {MIDINote(pitch, 0, 100, 1)}}};
        return layered;
    };
    using Calls = std::vector<testing::MIDISynthCall>;
    struct Played {
        Calls internal;
        Calls external;
    };
    // Plays two seconds (96000 frames) either live or as an export, and returns what each synth
    // received.
    const auto play = [&](bool exporting) {
        UnitHarness harness;
        testing::RecordingMIDISynth internal;
        testing::RecordingMIDISynth external;
        harness.manager->setMIDIOutputs({true, &internal, &external, {}});
        harness.manager->setIsExporting(exporting);
        harness.start(metronomeWith(120.0f, {midiLayer(true, 60), midiLayer(false, 72)}));
        for (double t = 0; t < 48000.0 * 2; t += 512)
            harness.render(t, 512);
        return Played{internal.calls(), external.calls()};
    };
    const Played live = play(false);
    const Played exported = play(true);
    // At least 8 calls on each synth when live, so an empty recording cannot make the export
    // comparison pass by accident.
    EXPECT_GE(live.internal.size(), 8u);
    EXPECT_GE(live.external.size(), 8u);
    // The same calls in the same order: exporting changes nothing for the internal synth.
    EXPECT_EQ(exported.internal, live.internal);
    EXPECT_EQ(exported.external, Calls{});
}

// With nobody running the main queue, the drain's updates for the main side
// wait as one work item carrying the newest values.
TEST(SubdivisionManager, MainSideUpdatesWaitAsOneWorkItemWhateverTheDrainsBetween)
{
    UnitHarness harness;
    harness.manager->setAddEvents(true);
    harness.manager->setIsExporting(true); // no notifications, only the main side's updates
    harness.start(metronomeWith(120.0f, {layer(1, 1)}));
    // 100 cycles, each drained at once, with nobody running the main queue in between.
    for (double t = 0; t < 100 * 512; t += 512) {
        harness.render(t, 512);
        harness.manager->drainEvents();
    }
    // Still one pending item after 100 drains: each drain updates the waiting item instead of
    // queueing another.
    EXPECT_EQ(mainRunner().pendingCount(), 1u);
    UnitHarness::runMain();
    // furthestSample is the start of the newest cycle, 99 × 512 = 50688, not its end.
    EXPECT_EQ(harness.manager->furthestSample.get(), 99.0 * 512);

    harness.render(100 * 512, 512);
    harness.manager->drainEvents();
    // Once that item has run, the next drain queues a fresh one.
    EXPECT_EQ(mainRunner().pendingCount(), 1u);
    UnitHarness::runMain();
    EXPECT_EQ(harness.manager->furthestSample.get(), 100.0 * 512);
}

TEST(SubdivisionManager, SetTempoProposesToLinkAndBypassDoesNot)
{
    UnitHarness harness;
    FakeLinkTimelineSource link;
    harness.manager->setLinkSession(&link);
    harness.manager->setTempo(130.0f);
    harness.manager->setTempo_bypassLink(90.0f);
    // Only the edit made through setTempo reached the session; setTempo_bypassLink changed the
    // metronome alone.
    EXPECT_EQ(link.proposals, std::vector<double>{130.0});
    EXPECT_EQ(harness.manager->currentMetronome.get().bpm(), 90.0f);
}

// Only a tempo edit is proposed; the session holds every tempo the
// metronome takes while it is alone (the source decides whether it is).
TEST(SubdivisionManager, ALinkSessionIsGivenEveryTempoToHoldWhileAloneAndOnlyEditsAreProposed)
{
    UnitHarness harness;
    harness.manager->currentMetronome.set(metronomeWith(77.0f, {named("a")}));
    FakeLinkTimelineSource link;
    harness.manager->setLinkSession(&link);
    // Attaching a session hands it the current tempo, 77, at once.
    EXPECT_EQ(link.held, std::vector<double>{77.0});

    harness.manager->currentMetronome.set(metronomeWith(93.0f, {named("a")}));             // a load
    harness.manager->currentMetronome.set(metronomeWith(93.0f, {named("a"), named("b")})); // no tempo change
    harness.manager->setTempo_bypassLink(95.0f);
    harness.manager->setTempo(101.0f);
    // The held list gets 93 from the load, nothing from the subdivision edit that kept 93, then 95
    // and 101. Only 101 came from setTempo, so only 101 was proposed.
    EXPECT_EQ(link.held, (std::vector<double>{77.0, 93.0, 95.0, 101.0}));
    EXPECT_EQ(link.proposals, std::vector<double>{101.0});
}

// Joined to a session with other peers, the metronome has the session's
// tempo as the peer set it: a load comes at it, and Link's news brings it,
// proposing nothing. Alone, the metronome keeps its own.
TEST(SubdivisionManager, SharedWithPeersTheMetronomeTakesTheSessionsTempoProposingNothing)
{
    UnitHarness harness;
    auto delegate = std::make_shared<ManagerDelegate>();
    harness.manager->setDelegate(delegate);
    FakeLinkTimelineSource link;
    harness.manager->setLinkSession(&link);
    const auto bpm = [&] { return harness.manager->currentMetronome.get().bpm(); };
    // Runs the main queue first, since linkTempoTaken notifications arrive through it, and then
    // counts them.
    const auto taken = [&] {
        UnitHarness::runMain();
        return std::count_if(delegate->events.begin(), delegate->events.end(),
                             [](const auto& event) { return event.first == Kind::linkTempoTaken; });
    };

    harness.manager->loadMetronome(metronomeWith(140.0f, {named("a")}));
    // With no peers in the session, taking its tempo leaves the loaded 140.
    harness.manager->takeLinkSessionTempo();
    EXPECT_EQ(bpm(), 140.0f) << "alone";

    link.shared = 60e6 / 666667.0; // a peer's 90, in Link's whole microseconds a beat
    harness.manager->loadMetronome(metronomeWith(140.0f, {named("a"), named("b")}));
    // The load keeps its own subdivisions but takes the peers' tempo.
    EXPECT_EQ(bpm(), 90.0f) << "a load while joined";
    EXPECT_EQ(harness.manager->currentMetronome.get().subdivisions.size(), 2u);
    EXPECT_EQ(taken(), 0) << "a load is the store's own action";

    link.shared = 95.5;
    harness.manager->takeLinkSessionTempo();
    // The second take finds 95.5 already in place and sends no second notification.
    harness.manager->takeLinkSessionTempo();
    EXPECT_EQ(bpm(), 95.5f);
    EXPECT_EQ(taken(), 1);

    // An export renders the tempo it started with.
    harness.manager->setIsExporting(true);
    link.shared = 120.0;
    // During an export the take is ignored and the tempo stays at 95.5.
    harness.manager->takeLinkSessionTempo();
    EXPECT_EQ(bpm(), 95.5f);
    EXPECT_TRUE(link.proposals.empty());
}

TEST(SubdivisionManager, NewSubdivisionClicksOnlyOnceItHasTables)
{
    UnitHarness harness;
    harness.sounds["Clave"] = constantBuffer(0.5f, 10);
    Subdivision first = named("first");
    first.sampleName = {"Clave"};
    harness.start(metronomeWith(120.0f, {first}));
    harness.render(0, 512);

    Subdivision added = named("added", 2);
    added.sampleName = {"Clave"};
    // The added subdivision has no sound loaded yet, so the engine records no clicks for it.
    harness.manager->setSubdivisions({first, added});
    for (double t = 512; t < 24576; t += 512)
        harness.render(t, 512);
    // nullopt rather than an empty list: with no loaded sound, there is no start-frame entry for
    // this ID at all.
    EXPECT_EQ(harness.manager->startFrames("added"), std::nullopt);

    // The buffers arrive only once the main queue has run after the load.
    harness.manager->loadSound(added, added.sampleName, false);
    UnitHarness::runMain();
    for (double t = 24576; t < 48640; t += 512)
        harness.render(t, 512);
    auto clicks = harness.manager->startFrames("added");
    ASSERT_TRUE(clicks.has_value());
    EXPECT_EQ(clicks->size(), 1u) << "the click at 60000 is still to come";
}

TEST(SubdivisionManager, EventsReachTheDelegateOnTheMainQueue)
{
    UnitHarness harness;
    auto delegate = std::make_shared<ManagerDelegate>();
    harness.manager->setDelegate(delegate);
    // Eighths at 120 bpm: a click every 12000 samples and a beat every 24000.
    harness.start(metronomeWith(120.0f, {named("eighths", 2)}));
    harness.render(0, 512);
    for (double t = 512; t < 23552; t += 512)
        harness.render(t, 512);
    harness.manager->drainEvents();
    // Everything delivered up to here is then cleared, so only the next cycle's events are
    // counted.
    mainRunner().runPending();
    delegate->events.clear();
    delegate->passedIDs.clear();
    delegate->beats.clear();

    const double start = ManagerDelegate::clock();
    harness.render(23552, 512); // the beat at 24000 starts here
    harness.manager->drainEvents();
    mainRunner().runPending();
    // Clicks come at once; the beat waits for its delay.
    ASSERT_EQ(delegate->events.size(), 4u);
    for (const auto& event : delegate->events)
        EXPECT_NE(event.first, Kind::beatChanged);
    EXPECT_EQ(delegate->passedIDs, (std::vector<std::string>{"eighths", "eighths"}));
    // Advancing the clock by one second runs the delayed beat change.
    mainRunner().advance(1.0);
    ASSERT_EQ(delegate->beats, std::vector<std::int64_t>{1});
    EXPECT_EQ(delegate->events.back().first, Kind::beatChanged);
    // Its delay is the distance from the cycle's start to the beat: 24000 − 23552 = 448 samples,
    // about 9.33 ms at 48000 Hz.
    EXPECT_NEAR(delegate->events.back().second - start, (24000.0 - 23552.0) / 48000.0, 1e-9);
}

TEST(SubdivisionManager, NotifyDelegateWaitsForItsDelayWhateverTheEvent)
{
    UnitHarness harness;
    auto delegate = std::make_shared<ManagerDelegate>();
    harness.manager->setDelegate(delegate);
    const double start = ManagerDelegate::clock();
    harness.manager->notifyDelegate(MetronomeNotificationEvent::metronomeStarted(), 0.5);
    // Delays, not call order, decide delivery: the event with no delay arrives first, and the 0.5
    // s one arrives after the clock moves.
    harness.manager->notifyDelegate(MetronomeNotificationEvent::metronomeStopped(), 0.0);
    mainRunner().runPending();
    ASSERT_EQ(delegate->events.size(), 1u);
    EXPECT_EQ(delegate->events[0].first, Kind::metronomeStopped);
    mainRunner().advance(1.0);
    ASSERT_EQ(delegate->events.size(), 2u);
    EXPECT_EQ(delegate->events[1].first, Kind::metronomeStarted);
    EXPECT_NEAR(delegate->events[1].second - start, 0.5, 1e-9);
}

TEST(SubdivisionManager, NothingIsDeliveredWhileExporting)
{
    UnitHarness harness;
    auto delegate = std::make_shared<ManagerDelegate>();
    harness.manager->setDelegate(delegate);
    // Set before start and before the direct notification, so neither rendered clicks nor the
    // notification reach the delegate.
    harness.manager->setIsExporting(true);
    harness.start(metronomeWith(120.0f, {named("quarter")}));
    harness.manager->notifyDelegate(MetronomeNotificationEvent::metronomeStarted(), 0.0);
    for (double t = 0; t < 96000; t += 512)
        harness.render(t, 512);
    harness.manager->drainEvents();
    // Advancing 5 s goes well past the two seconds rendered, so any delayed event would have come
    // due.
    mainRunner().advance(5.0);
    EXPECT_TRUE(delegate->events.empty());
}

TEST(SubdivisionManager, OfflineSchedulingRecordsEveryClick)
{
    UnitHarness harness;
    harness.manager->currentMetronome.set(metronomeWith(120.0f, {named("quarter")}));
    harness.manager->setIsExporting(true);
    harness.manager->setupMetronome();
    harness.manager->setIsPlaying(true);
    // Schedules directly, 512 frames at a time, with no render call, until the third bar begins
    // (curMeasure 2), so two whole bars are scheduled.
    for (double t = 0; harness.manager->metronomeState().curMeasure < 2; t += 512)
        harness.manager->scheduleClicks(512, t);
    auto clicks = harness.manager->startFrames("quarter");
    ASSERT_TRUE(clicks.has_value());
    EXPECT_EQ(clicks->size(), 8u);
    // Eight clicks, one per beat, the last at 7 × 24000 = 168000.
    EXPECT_EQ(clicks->back().second, 7 * 24000.0);
}

TEST(SubdivisionManager, LoadSoundFillsSlotsInOrderAndFallsBackToTheWoodblock)
{
    UnitHarness harness;
    harness.sounds["Snare"] = constantBuffer(0.1f, 10);
    harness.sounds["Clave"] = constantBuffer(0.2f, 20);
    harness.sounds["Woodblock Medium"] = constantBuffer(0.3f, 30);
    harness.sounds["UREI"] = constantBuffer(0.4f, 40);
    Subdivision subdivision = named("layer");
    // My Own Sound is in neither table, so its slot falls back to the built-in Woodblock Medium.
    harness.manager->loadSound(subdivision, {"Snare", "Clave", "My Own Sound", "UREI"}, false);

    auto placeholders = harness.manager->pcmBuffers("layer");
    ASSERT_TRUE(placeholders.has_value());
    ASSERT_EQ(placeholders->size(), 4u);
    // Before the main queue runs, every slot already exists but holds an empty placeholder of zero
    // frames.
    EXPECT_EQ((*placeholders)[0]->frameLength(), 0u);

    UnitHarness::runMain();
    auto buffers = harness.manager->pcmBuffers("layer");
    EXPECT_EQ((*buffers)[0], harness.sounds["Snare"]);
    EXPECT_EQ((*buffers)[1], harness.sounds["Clave"]);
    EXPECT_EQ((*buffers)[2], harness.sounds["Woodblock Medium"]);
    EXPECT_EQ((*buffers)[3], harness.sounds["UREI"]);
    // Decodes happen in slot order. The fallback is decoded from its built-in path, and all but
    // UREI are asked for normalised.
    EXPECT_EQ(harness.decoded, (std::vector<std::string>{"/sounds/Snare normalised", "/sounds/Clave normalised",
                                                         "/sounds/Woodblock Medium normalised", "/sounds/UREI"}));
    const auto lines = harness.console.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Load built-in Woodblock Medium from My Own Sound"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Setting buffer 1 for layer"), lines.end());
}

TEST(SubdivisionManager, UsersOwnSoundReplacesTheBuiltInOneWithoutNormalising)
{
    UnitHarness harness;
    harness.sounds["Woodblock Medium"] = constantBuffer(0.3f, 30);
    harness.customSounds["My Own Sound"] = constantBuffer(0.9f, 90);
    harness.manager->loadSound(named("layer"), {"My Own Sound"}, false);
    UnitHarness::runMain();
    // A name found among the custom sounds takes its buffer from the /custom path and is decoded
    // without normalising.
    EXPECT_EQ((*harness.manager->pcmBuffers("layer"))[0], harness.customSounds["My Own Sound"]);
    EXPECT_EQ(harness.decoded.back(), "/custom/My Own Sound");
}

TEST(SubdivisionManager, AnOlderLoadFinishingLateDoesNotOverwriteANewerOne)
{
    UnitHarness harness;
    std::vector<std::function<void()>> finishers;
    harness.manager->setSoundDecoder([&](const std::filesystem::path& path, bool, auto completion) {
        auto buffer = constantBuffer(path.filename() == "Snare" ? 0.1f : 0.2f, 10);
        // Each decode waits in finishers until the test calls it, so completions can be made to
        // arrive in either order.
        finishers.push_back([completion, buffer] { completion(buffer); });
    });
    Subdivision subdivision = named("layer");
    harness.manager->loadSound(subdivision, {"Snare"}, false);
    harness.manager->loadSound(subdivision, {"Clave"}, false);
    // finishers[1] belongs to the Clave load, the newer of the two.
    finishers[1](); // the newer load finishes first
    UnitHarness::runMain();
    finishers[0]();
    UnitHarness::runMain();
    const auto buffers = harness.manager->pcmBuffers("layer");
    // 0.2 is the Clave buffer's value, so the late Snare completion was dropped.
    EXPECT_EQ((*buffers)[0]->floatChannelData()[0][0], 0.2f);
}

TEST(SubdivisionManager, LoadSoundWhilePlayingSilencesScheduledClicks)
{
    UnitHarness harness;
    harness.sounds["Clave"] = constantBuffer(0.5f, 4000);
    Subdivision quarter = named("quarter");
    quarter.sampleName = {"Clave"};
    harness.start(metronomeWith(120.0f, {quarter}));
    harness.render(0, 512);
    ASSERT_EQ(harness.manager->startFrames("quarter")->size(), 1u);
    // Reloading the sound while the quarter's click is scheduled drops that click.
    harness.manager->loadSound(quarter, {"Clave"}, false);
    const auto output = harness.render(512, 512);
    // The harness fills output with 9.0, so all zeros shows the engine wrote silence rather than
    // leaving the buffer untouched.
    EXPECT_EQ(output[0], std::vector<float>(512, 0.0f));
    EXPECT_TRUE(harness.manager->startFrames("quarter")->empty());
}

TEST(SubdivisionManager, EditsMadeBeforeTheRenderThreadRunsFoldTogether)
{
    UnitHarness harness;
    harness.manager->currentMetronome.set(metronomeWith(120.0f, {named("quarter")}));
    harness.manager->setupMetronome();
    harness.manager->setIsPlaying(true);
    // All three edits come before the first render and must fold into one state that the render
    // picks up.
    harness.manager->masterVolume.set(0.5f);
    EXPECT_TRUE(harness.manager->metronomeState().isPlaying);
    harness.render(0, 512);
    const MetronomeState state = harness.manager->metronomeState();
    EXPECT_TRUE(state.isPlaying);
    // The next beat after the one at 0 comes 24000 samples later at 120 bpm.
    EXPECT_EQ(state.currentBeatSamplePosition, 24000.0);
    EXPECT_EQ(harness.manager->startFrames("quarter")->size(), 1u);
}

TEST(SubdivisionManager, InspectorEventsAndFurthestSample)
{
    UnitHarness harness;
    harness.manager->setAddEvents(true);
    harness.start(metronomeWith(120.0f, {named("quarter")}));
    harness.render(0, 512);
    harness.render(512, 512);
    harness.manager->drainEvents();
    // Inspector events are stored through the event storage's serial queue, so wait for it to go
    // idle before reading them.
    harness.manager->eventStorage().serialQueue().waitUntilIdle();
    UnitHarness::runMain();
    const auto events = harness.manager->eventStorage().metronomeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, MetronomeEventType::beat(0, 0, 0, false));
    // A beat and then the quarter's subdivision event, both from the first cycle.
    EXPECT_EQ(events[1].type, MetronomeEventType::subdivision("quarter", 0, 1, -1));
    // The start of the newest cycle rendered, not its end.
    EXPECT_EQ(harness.manager->furthestSample.get(), 512.0);
}

} // namespace
} // namespace tactivo

namespace tactivo {
namespace {

// The drain thread, the render thread and the main thread all at work.
TEST(SubdivisionManagerThreads, DrainThreadDeliversWhileARenderThreadPlays)
{
    // EventDrainMode::thread: the manager drains events on a thread of its own instead of on
    // drainEvents() calls.
    UnitHarness harness(48000.0, SubdivisionManager::EventDrainMode::thread);
    auto delegate = std::make_shared<ManagerDelegate>();
    harness.manager->setDelegate(delegate);
    harness.sounds["Clave"] = constantBuffer(0.5f, 100);
    Subdivision quarter = named("quarter", 2);
    quarter.sampleName = {"Clave"};
    harness.manager->setAddEvents(true);
    harness.start(metronomeWith(240.0f, {quarter}));

    std::atomic<bool> done{false};
    // A second thread plays the audio callback's part, calling the unit's render with consecutive
    // 256-frame cycles.
    std::thread renderThread([&] {
        std::vector<float> left(256), right(256);
        float* buffers[] = {left.data(), right.data()};
        for (int cycle = 0; cycle < 2000; ++cycle)
            harness.unit->render(256.0 * cycle, 0, 256, buffers, 2);
        done = true;
    });
    while (!done) {
        // Meanwhile the main thread keeps editing and running due work, so the two threads overlap
        // throughout.
        harness.manager->masterVolume.set(0.7f);
        mainRunner().advance(0.01);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    renderThread.join();
    // 2000 cycles of 256 frames: 10.67 s at 4 beats a second.
    // Beats, passes and inspector events each arrive on their own path: wait
    // for all three, so a loaded machine only makes this slower.
    auto passes = [&] { return std::count(delegate->passedIDs.begin(), delegate->passedIDs.end(), "quarter"); };
    auto stored = [&] {
        harness.manager->eventStorage().serialQueue().waitUntilIdle();
        return harness.manager->eventStorage().metronomeEvents().size();
    };
    // Waits at most 2000 × 5 ms = 10 s. The 512000 frames last 10.67 s; beats every 0.25 s from 0
    // through 10.5 s give 43, two passes a beat give 86, and stored events give 43 + 86 = 129.
    for (int i = 0; i < 2000 && (delegate->beats.size() < 43 || passes() < 86 || stored() < 43u + 86u); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        mainRunner().advance(1.0);
    }
    EXPECT_EQ(delegate->beats.size(), 43u);
    EXPECT_EQ(std::count(delegate->passedIDs.begin(), delegate->passedIDs.end(), "quarter"), 86);
    harness.manager->eventStorage().serialQueue().waitUntilIdle();
    EXPECT_EQ(harness.manager->eventStorage().metronomeEvents().size(), 43u + 86u);
}

} // namespace
} // namespace tactivo

namespace tactivo {
namespace {

TEST(SubdivisionManagerSounds, BuiltInSoundsLoadFromTheResources)
{
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder, giving this run an
    // empty group container.
    char folder[] = "/tmp/tactivo-engine-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Resource and container locations come from these environment variables. The cloud one is
    // removed so that it plays no part.
    setenv("TACTIVO_RESOURCES", TACTIVO_BUILD_RESOURCES_DIR, 1);
    setenv("TACTIVO_GROUP_CONTAINER", folder, 1);
    unsetenv("TACTIVO_CLOUD_CONTAINER");
    platform::ConsoleCapture console;
    setGlobalSampleRate(48000.0);
    platform::DispatchQueue::setMainRunner(nullptr);
    // No UnitHarness here: locators and decoder are not replaced, so loading goes to the real
    // resource files.
    SubdivisionManager manager(SubdivisionManager::EventDrainMode::manual);
    manager.loadSound(named("layer"), {"Snare", "Clave"}, false);

    auto loaded = [&] {
        auto buffers = manager.pcmBuffers("layer");
        return buffers && (*buffers)[0]->frameLength() > 0 && (*buffers)[1]->frameLength() > 0;
    };
    // Loading finishes later, so poll for up to 2000 × 5 ms, running due main-queue work each
    // time.
    for (int i = 0; i < 2000 && !loaded(); ++i) {
        platform::DispatchQueue::mainRunner()->runDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(loaded());
    const auto buffers = *manager.pcmBuffers("layer");
    for (const auto& buffer : buffers) {
        EXPECT_EQ(buffer->format().channelCount(), 2u);
        EXPECT_EQ(buffer->format().sampleRate(), 48000.0);
        // The first sample must exceed 0.01 in size, so a silent buffer fails.
        EXPECT_GT(std::fabs(buffer->floatChannelData()[0][0]), 0.01f);
    }
    EXPECT_NE(buffers[0], buffers[1]);
    const auto lines = console.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Load built-in Snare from Snare"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Load built-in Clave from Clave"), lines.end());
    // Removes the temporary container folder.
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace tactivo

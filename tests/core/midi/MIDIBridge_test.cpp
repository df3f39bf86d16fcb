/*
 * Tests MIDIBridge against a capture backend that records connections, injected input and sent
 * messages. A manual sender clock decides when delayed messages leave, so a test moves time and
 * then calls settle before reading what was sent. The cases cover connecting sources: a source
 * named Tactivo is never connected, failed connections are retried, and sources that appear later
 * come in through device-manager polls. They also cover passing input to a listener, program
 * changes on loading a subdivision, all-notes-off on the channels that played, and the order,
 * timing and range checks of sends. The last cases read Linux /proc to show the idle sender thread
 * stays asleep, and check the lowest-free-channel search.
 */
#include "core/midi/MIDIBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "core/engine/SubdivisionManager.h"
#include "core/midi/MIDIBridgeExternal.h"
#include "core/midi/MIDIChannelFinder.h"
#include "core/model/Subdivision.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/HostTime.h"
#include "platform/midi/CaptureMIDIBackend.h"
#include "platform/midi/MIDIDeviceManager.h"
#include "platform/midi/SenderClock.h"

namespace tactivo {
namespace {

using platform::CaptureMIDIBackend;
using platform::MIDIDevice;
using platform::MIDIEndpoint;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The first field joins device and name with a colon, as in "Keys:Port 1"; the tests pass that
// form to connectionCount and inject. The third field joins them with a space, matching the text
// of the "Connected to" lines.
MIDIEndpoint source(const std::string& device, const std::string& name)
{
    return MIDIEndpoint{device + ":" + name, name, device + " " + name, device};
}

// Delayed messages go by a manual clock: what is due leaves when the test
// moves the clock there, however busy the machine.
struct BridgeFixture : ::testing::Test {
    // Records what the bridge connects to and sends, and fails on demand through failConnection
    // and failSending.
    std::shared_ptr<CaptureMIDIBackend> backend = std::make_shared<CaptureMIDIBackend>();
    // Sends only move forward when the test calls advanceBy or advanceTo; settle waits until
    // everything due by then has gone out.
    std::shared_ptr<platform::ManualSenderClock> clock = std::make_shared<platform::ManualSenderClock>();
    // Collects the printed lines so tests can compare them exactly and clear them between steps.
    platform::ConsoleCapture console;
    std::unique_ptr<MIDIBridge> bridge = std::make_unique<MIDIBridge>(backend, 0ms, clock);

    // What was sent once the sender has done all that is due now.
    std::vector<Bytes> sentBytes()
    {
        // Without settling, a read could race the sender thread and miss a message that is already
        // due.
        clock->settle();
        std::vector<Bytes> bytes;
        for (const auto& message : backend->sent())
            bytes.push_back(message.bytes);
        return bytes;
    }
};

TEST_F(BridgeFixture, ConnectsEverySourceButItsOwnOnce)
{
    backend->addDevice(MIDIDevice{"Keys", "Keys", {source("Keys", "Port 1"), source("Keys", "Port 2")}});
    backend->addDevice(MIDIDevice{"Pads", "Pads", {source("Pads", "Out")}});
    // Another process's "Tactivo" (or our own) is never listened to.
    backend->addDevice(MIDIDevice{"Other", "Other", {source("Other", "Tactivo")}});
    // Only this source fails, so the expected log has two connect lines and one error line, and no
    // line for the Tactivo source.
    backend->failConnection("Pads:Out", "busy");

    bridge->connectMIDISources();

    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Connected to Keys Port 1", "Connected to Keys Port 2",
                                                         "Error connecting: busy"}));
    EXPECT_EQ(backend->connectionCount("Other:Tactivo"), 0u);
    // Connecting also gives the external synth an endpoint to send from; without one nothing is
    // sent (see WithoutAVirtualSourceNothingIsSent).
    EXPECT_TRUE(bridge->externalSynth().hasEndpoint());

    // Again (every start): the connected device is skipped, the failed one retried,
    // our own published source still not connected.
    console.clear();
    bridge->connectMIDISources();
    // Still one connection, so the second call did not connect Keys again.
    EXPECT_EQ(backend->connectionCount("Keys:Port 1"), 1u);
    // Pads:Out reaching one connection on the second call is the retry of the source that failed
    // the first time.
    EXPECT_EQ(backend->connectionCount("Pads:Out"), 1u);
    // Checks every source named Tactivo the backend now lists, whichever device published it.
    for (const auto& device : backend->devices())
        for (const auto& endpoint : device.sources)
            if (endpoint.name == "Tactivo") {
                EXPECT_EQ(backend->connectionCount(endpoint.identifier), 0u);
            }
}

TEST_F(BridgeFixture, ConnectsASourceThatAppearsLaterAndIgnoresRemovals)
{
    bridge->connectMIDISources();
    console.clear();
    backend->addDevice(MIDIDevice{"Late", "Late", {source("Late", "Out")}});
    // A single poll both reports the new device and its endpoint and connects the endpoint.
    bridge->deviceManager().pollOnce();
    EXPECT_EQ(backend->connectionCount("Late:Out"), 1u);
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"MIDI notification: MIDIDeviceWasAdded Late",
                                                         "MIDI notification: MIDIVirtualEndpointWasAdded Late Out",
                                                         "Connected to Late Out"}));

    console.clear();
    backend->removeDevice("Late");
    bridge->deviceManager().pollOnce();
    // Removal only logs the notifications; no line reports a disconnect.
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"MIDI notification: MIDIVirtualEndpointWasRemoved Late Out",
                                                         "MIDI notification: MIDIDeviceWasRemoved Late"}));
    // Calling it again replaces the observation: one notification, one line;
    // a source found both by the walk and by its notification is connected once.
    backend->addDevice(MIDIDevice{"Both", "Both", {source("Both", "Out")}});
    bridge->connectMIDISources();
    // The source is both in the walk and in the notification that follows, yet has one connection.
    EXPECT_EQ(backend->connectionCount("Both:Out"), 1u);
    console.clear();
    backend->addDevice(MIDIDevice{"Next", "Next", {}});
    bridge->deviceManager().pollOnce();
    // A device with no sources gives just the device line; a second observer left by the repeated
    // connectMIDISources would print it twice.
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"MIDI notification: MIDIDeviceWasAdded Next"}));
}

TEST(MIDIBridgePolling, ASourceThatGoesAndComesBackIsHeardAgain)
{
    auto backend = std::make_shared<CaptureMIDIBackend>();
    auto clock = std::make_shared<platform::ManualSenderClock>();
    platform::ConsoleCapture console;
    std::mutex mutex;
    std::vector<platform::MIDICommand> heard;
    // The 1000 ms poll interval matches the 1'000'000'000 ns advances below, so each advance is
    // exactly one poll.
    MIDIBridge bridge(backend, 1000ms, clock);
    // The test reads heard under the same mutex the callback takes.
    bridge.setEventListenerCallback([&](const platform::MIDICommand& command) {
        std::lock_guard lock(mutex);
        heard.push_back(command);
    });
    const MIDIDevice keys{"Keys", "Keys", {source("Keys", "In")}};
    backend->addDevice(keys);
    bridge.connectMIDISources();
    // The poller's first poll done, it sleeps toward the next: only then does
    // an advance of the clock stand for one poll interval.
    clock->settle();
    const platform::MIDICommand note{1, {0x90, 60, 100}};
    ASSERT_TRUE(backend->inject("Keys:In", {note}));

    // Unplugged for a poll, then back: one poll each way.
    backend->removeDevice("Keys");
    clock->advanceBy(1'000'000'000);
    clock->settle();
    // One poll in which the device is missing is enough for the manager to drop it.
    EXPECT_FALSE(bridge.deviceManager().isConnected("Keys:In"));
    EXPECT_TRUE(bridge.deviceManager().connectedDevices().empty());
    backend->addDevice(keys);
    clock->advanceBy(1'000'000'000);
    clock->settle();
    EXPECT_TRUE(bridge.deviceManager().isConnected("Keys:In"));
    // The count is one although the source was connected twice, as the two log lines checked below
    // show.
    EXPECT_EQ(backend->connectionCount("Keys:In"), 1u);

    EXPECT_TRUE(backend->inject("Keys:In", {note}));
    std::lock_guard lock(mutex);
    // The note sent before the unplug and the one sent after the return both reach the listener.
    EXPECT_EQ(heard, (std::vector<platform::MIDICommand>{note, note}));
    const auto lines = console.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Connected to Keys In"), 2);
}

TEST_F(BridgeFixture, PassesInputToTheListenerWhileOneIsSet)
{
    backend->addDevice(MIDIDevice{"Keys", "Keys", {source("Keys", "In")}});
    bridge->connectMIDISources();
    const std::vector<platform::MIDICommand> commands{{1, {0x90, 60, 100}}, {2, {0x80, 60, 0}}};
    // inject reports delivery to the connection, though with no listener set the bridge drops the
    // commands.
    EXPECT_TRUE(backend->inject("Keys:In", commands)); // no listener: dropped
    std::vector<platform::MIDICommand> heard;
    bridge->setEventListenerCallback([&](const platform::MIDICommand& command) { heard.push_back(command); });
    backend->inject("Keys:In", commands);
    EXPECT_EQ(heard, commands);

    // The bridge may go while its connection still delivers.
    bridge.reset();
    // Delivery to a connection whose bridge is gone neither crashes nor reaches the old listener:
    // heard keeps the two commands from the second batch.
    backend->inject("Keys:In", commands);
    EXPECT_EQ(heard.size(), 2u);
}

// One loadSubdivision run: the settings put on the subdivision, then the bytes and console lines
// expected from it.
struct ProgramCase {
    bool useMIDI;
    bool useInternalSynth;
    std::int64_t program;
    std::uint8_t channel;
    std::vector<Bytes> sent;
    std::vector<std::string> lines;
};

TEST_F(BridgeFixture, LoadSubdivisionSendsOnlyValidProgramChanges)
{
    // A program change is 0xC0 or'd with the channel, then the program: channel 3 with program 5
    // gives {0xC3, 0x05}, and channel 15 with program 127 gives {0xCF, 0x7F}. With MIDI off or
    // program -1 nothing is sent or printed. An out-of-range program or channel prints the synth
    // line and then the reason.
    const ProgramCase cases[] = {
        {true, false, 5, 3, {{0xC3, 0x05}}, {"Using synth: MIDIBridgeExternal program: 5"}},
        {true, false, 127, 15, {{0xCF, 0x7F}}, {"Using synth: MIDIBridgeExternal program: 127"}},
        {false, false, 5, 3, {}, {}},
        {true, false, -1, 3, {}, {}},
        {true,
         false,
         200,
         0,
         {},
         {"Using synth: MIDIBridgeExternal program: 200", "Program 200 is outside 0-127; no program change sent"}},
        {true,
         false,
         5,
         20,
         {},
         {"Using synth: MIDIBridgeExternal program: 5", "Channel 20 is outside 0-15; no program change sent"}},
        {true,
         true,
         200,
         0,
         {},
         {"Using synth: MIDIBridgeInternal program: 200", "Program 200 is outside 0-127; no program change sent"}},
    };
    bridge->connectMIDISources();
    for (const auto& c : cases) {
        // Only the messages this case adds are compared, so earlier cases do not leak into it.
        auto before = backend->sent().size();
        console.clear();
        Subdivision subdivision;
        subdivision.midiProperties.useMIDI = c.useMIDI;
        subdivision.midiProperties.useInternalSynth = c.useInternalSynth;
        subdivision.midiProperties.programNumber = c.program;
        subdivision.midiProperties.midiChannel = c.channel;
        bridge->loadSubdivision(subdivision);
        std::vector<Bytes> sent;
        auto all = backend->sent();
        for (auto i = before; i < all.size(); ++i)
            sent.push_back(all[i].bytes);
        EXPECT_EQ(sent, c.sent) << c.program << " on " << int(c.channel);
        EXPECT_EQ(console.lines(), c.lines) << c.program << " on " << int(c.channel);
        // The subdivision keeps its out-of-range program as given; it is not clamped.
        EXPECT_EQ(subdivision.midiProperties.programNumber, c.program);
    }
}

TEST_F(BridgeFixture, AllNotesOffOnEveryChannelThatPlayed)
{
    bridge->connectMIDISources();
    bridge->allNotesOff();
    // With no channel played yet, all-notes-off (controller 0x7B = 123) still goes out on channel
    // 0.
    EXPECT_EQ(sentBytes(), (std::vector<Bytes>{{0xB0, 0x7B, 0x00}}));

    auto& external = bridge->externalSynth();
    external.sendNoteOn(60, 0, 100, 0.0);
    external.sendNoteOn(62, 3, 100, 0.0);
    external.sendNoteOn(64, 9, 100, 0.0);
    ASSERT_EQ(sentBytes().size(), 4u);
    bridge->allNotesOff();
    auto sent = sentBytes();
    ASSERT_EQ(sent.size(), 7u);
    // One message per channel that played, in ascending channel order: 0, 3, 9.
    EXPECT_EQ(std::vector<Bytes>(sent.begin() + 4, sent.end()),
              (std::vector<Bytes>{{0xB0, 0x7B, 0x00}, {0xB3, 0x7B, 0x00}, {0xB9, 0x7B, 0x00}}));

    // Only channel 0 since: the bytes are exactly the single message again.
    external.sendNoteOn(60, 0, 100, 0.0);
    ASSERT_EQ(sentBytes().size(), 8u);
    bridge->allNotesOff();
    sent = sentBytes();
    // The played-channel set was reset by the last allNotesOff, so only channel 0 is cleared this
    // time.
    EXPECT_EQ(sent.back(), (Bytes{0xB0, 0x7B, 0x00}));
    EXPECT_EQ(sent.size(), 9u);
}

TEST_F(BridgeFixture, QueuedNotesDoNotSoundAfterAllNotesOff)
{
    bridge->connectMIDISources();
    bridge->externalSynth().sendNoteOn(60, 2, 100, 0.3);
    bridge->allNotesOff();
    // 0.4 s is past the note's 0.3 s due time. Only the two all-notes-off messages are sent, so
    // the queued note was dropped. Channel 2 counts as played because the note was queued on it.
    clock->advanceBy(platform::HostTime::fromSeconds(0.4));
    EXPECT_EQ(sentBytes(), (std::vector<Bytes>{{0xB0, 0x7B, 0x00}, {0xB2, 0x7B, 0x00}}));
}

TEST_F(BridgeFixture, DelayedMessagesLeaveAtTheirDueTimeInOrder)
{
    bridge->connectMIDISources();
    auto& external = bridge->externalSynth();
    // Delays are in seconds and the clock in nanoseconds: 0.25 s is 250'000'000 ns after start.
    const std::uint64_t start = clock->now();
    external.sendNoteOff(60, 1, 0, 0.5);
    external.sendNoteOn(60, 1, 90, 0.25); // due sooner than what the sender waits for
    external.sendVolume(1, 100, 0.25);    // the same due time as the note-on: after it
    external.sendNoteOn(61, 1, 91, 0.25);
    const std::vector<Bytes> atQuarter{{0x91, 60, 90}, {0xB1, 7, 100}, {0x91, 61, 91}};
    struct Step {
        std::uint64_t at; // ns after the sends
        std::vector<Bytes> sent;
    };
    // Each step moves the clock to start plus at and compares everything sent so far. Nothing
    // leaves one nanosecond before a due time, everything due leaves at it, and messages with
    // equal due times keep their send order.
    const Step steps[] = {
        {0, {}},
        {249'999'999, {}},
        {250'000'000, atQuarter},
        {499'999'999, atQuarter},
        {500'000'000, {atQuarter[0], atQuarter[1], atQuarter[2], {0x81, 60, 0}}},
        {10'000'000'000, {atQuarter[0], atQuarter[1], atQuarter[2], {0x81, 60, 0}}},
    };
    for (const Step& step : steps) {
        clock->advanceTo(start + step.at);
        EXPECT_EQ(sentBytes(), step.sent) << step.at << " ns";
    }
}

TEST_F(BridgeFixture, AMessageQueuedWhileTheSenderWaitsLeavesOnTime)
{
    bridge->connectMIDISources();
    auto& external = bridge->externalSynth();
    external.sendNoteOn(60, 0, 100, 1.0);
    // At 0.1 s the first note is still 0.9 s away.
    clock->advanceBy(100'000'000);
    // The sender sleeps until the first note; these come in between.
    external.sendNoteOn(62, 0, 100, 0.0);
    external.sendNoteOn(61, 0, 100, 0.2);
    // The immediate note leaves now, ahead of the earlier-queued note that is due later.
    EXPECT_EQ(sentBytes(), (std::vector<Bytes>{{0x90, 62, 100}}));
    // Now at 0.3 s, where the 0.2 s note queued at 0.1 s is due. The sender must have woken early
    // for it, not slept on to 1.0 s.
    clock->advanceBy(200'000'000);
    EXPECT_EQ(sentBytes(), (std::vector<Bytes>{{0x90, 62, 100}, {0x90, 61, 100}}));
    clock->advanceBy(700'000'000);
    EXPECT_EQ(sentBytes(), (std::vector<Bytes>{{0x90, 62, 100}, {0x90, 61, 100}, {0x90, 60, 100}}));
}

TEST_F(BridgeFixture, OutOfRangeNotesAndChannelsAreNotSent)
{
    bridge->connectMIDISources();
    auto& external = bridge->externalSynth();
    external.sendNoteOn(200, 0, 100, 0.0);
    external.sendNoteOn(60, 16, 100, 0.0);
    external.sendVolume(17, 100, 0.0);
    external.sendNoteOn(60, 0, 200, 0.0); // velocity kept a data byte
    // Note 200, channel 16 and volume on channel 17 are dropped. Velocity 200 is clamped to 127
    // rather than dropped.
    EXPECT_EQ(sentBytes(), (std::vector<Bytes>{{0x90, 60, 127}}));
}

TEST_F(BridgeFixture, WithoutAVirtualSourceNothingIsSent)
{
    bridge->externalSynth().sendNoteOn(60, 0, 100, 0.0);
    bridge->allNotesOff();
    // connectMIDISources was never called, so even all-notes-off sends nothing.
    EXPECT_TRUE(sentBytes().empty());
}

TEST_F(BridgeFixture, SendFailurePrintsTwoLines)
{
    bridge->connectMIDISources();
    backend->failSending("port gone");
    console.clear();
    bridge->allNotesOff();
    // The error prints as a prefix line followed by a line with the backend's reason.
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Error sending: ", "port gone"}));
}

TEST_F(BridgeFixture, SynthsHandedToAManagerOutliveTheBridgeWhileItHoldsThem)
{
    bridge->connectMIDISources();
    // keepAlive shares ownership of the synths with whoever holds the outputs.
    SubdivisionManager::MIDIOutputs outputs = bridge->midiOutputs();
    ASSERT_TRUE(outputs.keepAlive);
    std::weak_ptr<const void> held = outputs.keepAlive;
    bridge.reset();

    // A program still holding the outputs may still send a note.
    outputs.externalSynth->sendNoteOn(60, 1, 100, 0.0);
    // The fixture's backend and clock outlive the bridge, so sentBytes can still read the note.
    EXPECT_EQ(sentBytes().back(), (Bytes{0x91, 60, 100}));
    outputs = {};
    // Clearing the outputs drops the last owner once the bridge is gone.
    EXPECT_TRUE(held.expired());
}

// Times each thread of this process has gone to sleep, by thread id.
std::map<std::string, long> voluntarySwitches()
{
    // Linux only: each directory under /proc/self/task is a thread id, and its status file holds
    // the count of voluntary context switches.
    std::map<std::string, long> counts;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                counts[task.path().filename()] = std::stol(line.substr(line.find(':') + 1));
    }
    return counts;
}

// Reads a thread's state letter from /proc, or '?' when the stat file cannot be read or has
// nothing after the name.
char threadState(const std::string& thread)
{
    std::ifstream stat("/proc/self/task/" + thread + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name sits in parentheses and may itself hold ')' or spaces, so the last ')' is
    // searched. The state is two characters past it, after one space.
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

TEST(MIDISender, DoesNotWakeWhileNothingIsQueued)
{
    auto backend = std::make_shared<CaptureMIDIBackend>();
    platform::ConsoleCapture console;
    const auto before = voluntarySwitches();
    // No clock is passed, so the sender runs on the real host clock.
    MIDIBridge bridge(backend, 0ms);
    bridge.connectMIDISources();
    bridge.externalSynth().sendNoteOn(60, 0, 100, 0.0);
    // Waiting for the first send means the sender thread exists before threads are compared.
    ASSERT_EQ(backend->waitForSent(1, 10s).size(), 1u);

    std::vector<std::string> started;
    for (const auto& [thread, count] : voluntarySwitches())
        if (!before.count(thread))
            started.push_back(thread);
    // Threads absent from the snapshot taken before the bridge was built are the bridge's. With a
    // 0 ms argument exactly one is expected.
    ASSERT_EQ(started.size(), 1u) << "the sender is the bridge's one thread";
    const std::string sender = started[0];
    // Waits up to about ten seconds for the sender to reach 'S' (sleeping), as it may still be
    // finishing the send.
    for (int i = 0; i < 10000 && threadState(sender) != 'S'; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(threadState(sender), 'S');
    const long asleep = voluntarySwitches()[sender];
    std::this_thread::sleep_for(100ms);
    // An unchanged count over 100 ms means the sender stayed blocked rather than waking on a
    // timer.
    EXPECT_EQ(voluntarySwitches()[sender], asleep) << "the idle sender woke up";
}

TEST(MIDISender, OnTheHostClockMessagesLeaveInOrderAndNeverEarly)
{
    auto backend = std::make_shared<CaptureMIDIBackend>();
    platform::ConsoleCapture console;
    MIDIBridge bridge(backend, 0ms);
    bridge.connectMIDISources();
    const std::uint64_t start = platform::HostTime::now();
    bridge.externalSynth().sendNoteOff(60, 1, 0, 0.02);
    bridge.externalSynth().sendNoteOn(60, 1, 90, 0.01);
    const auto sent = backend->waitForSent(2, 10s);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, (Bytes{0x91, 60, 90}));
    EXPECT_EQ(sent[1].bytes, (Bytes{0x81, 60, 0}));
    // Host time is in nanoseconds, so a 0.01 s delay must not leave before start + 10'000'000.
    EXPECT_GE(sent[0].hostTime, start + 10'000'000);
    EXPECT_GE(sent[1].hostTime, start + 20'000'000);
}

TEST(MIDIChannelFinder, TakesTheLowestFreeChannel)
{
    SubdivisionManager manager(SubdivisionManager::EventDrainMode::manual);
    platform::ConsoleCapture console;
    Metronome metronome;
    metronome.subdivisions.clear();
    // Channels 0, 1 and 3 are taken, so the lowest free one is 2, whatever the added layer held
    // (7).
    for (std::uint8_t channel : {0, 1, 3}) {
        Subdivision layer;
        layer.midiProperties.midiChannel = channel;
        metronome.subdivisions.push_back(layer);
    }
    manager.currentMetronome = metronome;
    Subdivision added;
    added.midiProperties.midiChannel = 7;
    attemptToFindUnusedMIDIChannel(added, manager);
    EXPECT_EQ(added.midiProperties.midiChannel, 2);
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Setting channel 2"}));

    metronome.subdivisions.clear();
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        Subdivision layer;
        layer.midiProperties.midiChannel = channel;
        metronome.subdivisions.push_back(layer);
    }
    manager.currentMetronome = metronome;
    console.clear();
    attemptToFindUnusedMIDIChannel(added, manager);
    // With all 16 channels taken the finder prints "No unused" and leaves the channel as it was,
    // still 2 from the first search.
    EXPECT_EQ(added.midiProperties.midiChannel, 2);
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"No unused"}));
}

} // namespace
} // namespace tactivo

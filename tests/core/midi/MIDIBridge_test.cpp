#include "core/midi/MIDIBridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/midi/MIDIBridgeExternal.h"
#include "core/midi/MIDIChannelFinder.h"
#include "core/model/Subdivision.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/HostTime.h"
#include "platform/midi/CaptureMIDIBackend.h"
#include "platform/midi/MIDIDeviceManager.h"

namespace tactivo {
namespace {

using platform::CaptureMIDIBackend;
using platform::MIDIDevice;
using platform::MIDIEndpoint;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

MIDIEndpoint source(const std::string& device, const std::string& name)
{
    return MIDIEndpoint{device + ":" + name, name, device + " " + name, device};
}

struct BridgeFixture : ::testing::Test {
    std::shared_ptr<CaptureMIDIBackend> backend = std::make_shared<CaptureMIDIBackend>();
    platform::ConsoleCapture console;
    std::unique_ptr<MIDIBridge> bridge = std::make_unique<MIDIBridge>(backend, 0ms);

    std::vector<Bytes> sentBytes(std::size_t atLeast = 0)
    {
        std::vector<Bytes> bytes;
        for (const auto& message : backend->waitForSent(atLeast, 2s))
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
    backend->failConnection("Pads:Out", "busy");

    bridge->connectMIDISources();

    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Connected to Keys Port 1", "Connected to Keys Port 2",
                                                         "Error connecting: busy"}));
    EXPECT_EQ(backend->connectionCount("Other:Tactivo"), 0u);
    EXPECT_TRUE(bridge->externalSynth().hasEndpoint());

    // Again (every start): the connected device is skipped, the failed one retried,
    // our own published source still not connected.
    console.clear();
    bridge->connectMIDISources();
    EXPECT_EQ(backend->connectionCount("Keys:Port 1"), 1u);
    EXPECT_EQ(backend->connectionCount("Pads:Out"), 1u);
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
    bridge->deviceManager().pollOnce();
    EXPECT_EQ(backend->connectionCount("Late:Out"), 1u);
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"MIDI notification: MIDIDeviceWasAdded Late",
                                                         "MIDI notification: MIDIVirtualEndpointWasAdded Late Out",
                                                         "Connected to Late Out"}));

    console.clear();
    backend->removeDevice("Late");
    bridge->deviceManager().pollOnce();
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"MIDI notification: MIDIVirtualEndpointWasRemoved Late Out",
                                                         "MIDI notification: MIDIDeviceWasRemoved Late"}));
    // Calling it again replaces the observation: one notification, one line;
    // a source found both by the walk and by its notification is connected once.
    backend->addDevice(MIDIDevice{"Both", "Both", {source("Both", "Out")}});
    bridge->connectMIDISources();
    EXPECT_EQ(backend->connectionCount("Both:Out"), 1u);
    console.clear();
    backend->addDevice(MIDIDevice{"Next", "Next", {}});
    bridge->deviceManager().pollOnce();
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"MIDI notification: MIDIDeviceWasAdded Next"}));
}

TEST_F(BridgeFixture, PassesInputToTheListenerWhileOneIsSet)
{
    backend->addDevice(MIDIDevice{"Keys", "Keys", {source("Keys", "In")}});
    bridge->connectMIDISources();
    const std::vector<platform::MIDICommand> commands{{1, {0x90, 60, 100}}, {2, {0x80, 60, 0}}};
    EXPECT_TRUE(backend->inject("Keys:In", commands)); // no listener: dropped
    std::vector<platform::MIDICommand> heard;
    bridge->setEventListenerCallback([&](const platform::MIDICommand& command) { heard.push_back(command); });
    backend->inject("Keys:In", commands);
    EXPECT_EQ(heard, commands);

    // The bridge may go while its connection still delivers.
    bridge.reset();
    backend->inject("Keys:In", commands);
    EXPECT_EQ(heard.size(), 2u);
}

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
        EXPECT_EQ(subdivision.midiProperties.programNumber, c.program);
    }
}

TEST_F(BridgeFixture, AllNotesOffOnEveryChannelThatPlayed)
{
    bridge->connectMIDISources();
    bridge->allNotesOff();
    EXPECT_EQ(sentBytes(1), (std::vector<Bytes>{{0xB0, 0x7B, 0x00}}));

    auto& external = bridge->externalSynth();
    external.sendNoteOn(60, 0, 100, 0.0);
    external.sendNoteOn(62, 3, 100, 0.0);
    external.sendNoteOn(64, 9, 100, 0.0);
    sentBytes(4);
    bridge->allNotesOff();
    auto sent = sentBytes(7);
    EXPECT_EQ(std::vector<Bytes>(sent.begin() + 4, sent.end()),
              (std::vector<Bytes>{{0xB0, 0x7B, 0x00}, {0xB3, 0x7B, 0x00}, {0xB9, 0x7B, 0x00}}));

    // Only channel 0 since: the bytes are exactly the single message again.
    external.sendNoteOn(60, 0, 100, 0.0);
    sentBytes(8);
    bridge->allNotesOff();
    sent = sentBytes(9);
    EXPECT_EQ(sent.back(), (Bytes{0xB0, 0x7B, 0x00}));
    EXPECT_EQ(sent.size(), 9u);
}

TEST_F(BridgeFixture, QueuedNotesDoNotSoundAfterAllNotesOff)
{
    bridge->connectMIDISources();
    bridge->externalSynth().sendNoteOn(60, 2, 100, 0.3);
    bridge->allNotesOff();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(sentBytes(), (std::vector<Bytes>{{0xB0, 0x7B, 0x00}, {0xB2, 0x7B, 0x00}}));
}

TEST_F(BridgeFixture, DelayedMessagesLeaveAtTheirDueTimeInOrder)
{
    bridge->connectMIDISources();
    auto& external = bridge->externalSynth();
    const std::uint64_t start = platform::HostTime::now();
    external.sendNoteOff(60, 1, 0, 0.5);
    external.sendNoteOn(60, 1, 90, 0.25);
    external.sendVolume(1, 100, 0.25); // same due time as the note-on (within the call's ns): after it
    external.sendNoteOn(61, 1, 91, 0.25);
    const auto sent = backend->waitForSent(4, 3s);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].bytes, (Bytes{0x91, 60, 90}));
    EXPECT_EQ(sent[1].bytes, (Bytes{0xB1, 7, 100}));
    EXPECT_EQ(sent[2].bytes, (Bytes{0x91, 61, 91}));
    EXPECT_EQ(sent[3].bytes, (Bytes{0x81, 60, 0}));
    const double first = platform::HostTime::toSeconds(sent[0].hostTime - start);
    const double last = platform::HostTime::toSeconds(sent[3].hostTime - start);
    EXPECT_NEAR(first, 0.25, 0.02);
    EXPECT_NEAR(last, 0.5, 0.02);
}

TEST_F(BridgeFixture, OutOfRangeNotesAndChannelsAreNotSent)
{
    bridge->connectMIDISources();
    auto& external = bridge->externalSynth();
    external.sendNoteOn(200, 0, 100, 0.0);
    external.sendNoteOn(60, 16, 100, 0.0);
    external.sendVolume(17, 100, 0.0);
    external.sendNoteOn(60, 0, 200, 0.0); // velocity kept a data byte
    EXPECT_EQ(sentBytes(1), (std::vector<Bytes>{{0x90, 60, 127}}));
}

TEST_F(BridgeFixture, WithoutAVirtualSourceNothingIsSent)
{
    bridge->externalSynth().sendNoteOn(60, 0, 100, 0.0);
    bridge->allNotesOff();
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(backend->sent().empty());
}

TEST_F(BridgeFixture, SendFailurePrintsTwoLines)
{
    bridge->connectMIDISources();
    backend->failSending("port gone");
    console.clear();
    bridge->allNotesOff();
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Error sending: ", "port gone"}));
}

TEST_F(BridgeFixture, SynthsHandedToAManagerOutliveTheBridgeWhileItHoldsThem)
{
    bridge->connectMIDISources();
    SubdivisionManager::MIDIOutputs outputs = bridge->midiOutputs();
    ASSERT_TRUE(outputs.keepAlive);
    std::weak_ptr<const void> held = outputs.keepAlive;
    bridge.reset();

    // A program still holding the outputs may still send a note.
    outputs.externalSynth->sendNoteOn(60, 1, 100, 0.0);
    EXPECT_EQ(sentBytes(1).back(), (Bytes{0x91, 60, 100}));
    outputs = {};
    EXPECT_TRUE(held.expired());
}

TEST(MIDIChannelFinder, TakesTheLowestFreeChannel)
{
    SubdivisionManager manager(SubdivisionManager::EventDrainMode::manual);
    platform::ConsoleCapture console;
    Metronome metronome;
    metronome.subdivisions.clear();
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
    EXPECT_EQ(added.midiProperties.midiChannel, 2);
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"No unused"}));
}

} // namespace
} // namespace tactivo

/*
 * Tests how MIDI systems are opened, described and watched. The RtMidi library is loaded only by
 * the first open, and a missing library, or one without RtMidi's entry points, fails the open with
 * a reason. Port names are split into device and endpoint names. A capture file records every sent
 * message. A JACK system that cannot be reached falls back to the null backend. ALSA lists its
 * virtual source. MIDIDeviceManager turns differences between successive port lists into
 * notifications, either when polled by hand or on an injected clock. The first test only holds if
 * it runs before any other open in the process.
 */
#include "platform/midi/MIDIBackend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/foundation/NotificationCenter.h"
#include "platform/midi/CaptureMIDIBackend.h"
#include "platform/midi/MIDIDeviceManager.h"
#include "platform/midi/RtMidiBackend.h"
#include "platform/midi/SenderClock.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TemporaryFolder.h"

namespace tactivo::platform {
namespace {

using testing::EnvironmentVariable;

// Scans the kernel's list of this process's mappings, one mapping per line, for the library's file
// name. If the file cannot be opened, the loop reads nothing and the answer is false.
bool rtMidiLibraryMapped()
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("librtmidi") != std::string::npos)
            return true;
    return false;
}

// First in this file: a system opened before it would have loaded the library.
TEST(RtMidiBackend, TheLibraryIsOpenedByTheFirstOpenNotAtStart)
{
    EXPECT_FALSE(rtMidiLibraryMapped()) << "loaded before any MIDI system was opened";
    // A server name that does not exist, with autostart forbidden, makes the JACK open fail
    // quickly instead of launching a server.
    EnvironmentVariable server("JACK_DEFAULT_SERVER", "tactivo-no-such-server");
    EnvironmentVariable noStart("JACK_NO_START_SERVER", "1");
    std::string error;
    // No such server: the open fails, but only after loading RtMidi.
    EXPECT_FALSE(RtMidiBackend::open(RtMidiBackend::Api::jack, error));
    EXPECT_FALSE(error.empty());
    // The library is mapped even though the open failed, so loading comes before any contact with
    // the server.
    EXPECT_TRUE(rtMidiLibraryMapped());
}

TEST(RtMidiBackend, AMissingOrForeignLibraryFailsTheOpenAndSaysWhy)
{
    struct Case {
        const char* library;
        const char* said;
    };
    // The first case is a file that does not exist, named in the error as given. The second is a
    // real library that lacks the RtMidi symbol, and the error names both the library and
    // rtmidi_in_create.
    for (const Case& check : {Case{"libtactivo-no-such-rtmidi.so.6", "libtactivo-no-such-rtmidi.so.6"},
                              Case{"libm.so.6", "libm.so.6 has no rtmidi_in_create"}}) {
        SCOPED_TRACE(check.library);
        std::string error;
        // The third argument replaces the library file that open loads.
        EXPECT_FALSE(RtMidiBackend::open(RtMidiBackend::Api::alsa, error, check.library));
        EXPECT_THAT(
            error, ::testing::AllOf(::testing::HasSubstr("RtMidi cannot be loaded"), ::testing::HasSubstr(check.said)));
    }
}

TEST(RtMidiBackend, PortNamesBecomeEndpoints)
{
    struct Case {
        std::string port;
        std::string device;
        std::string name;
    };
    // The device is the text before the first colon and the name is the rest, minus a trailing
    // client:port pair such as " 14:0". The a2j case shows that later colons stay in the name.
    // Without a colon, both are the whole string.
    const Case cases[] = {
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through", "Midi Through Port-0"},
        {"Tactivo:Tactivo 128:0", "Tactivo", "Tactivo"},
        {"Tactivo:Tactivo", "Tactivo", "Tactivo"},
        {"system:midi_capture_1", "system", "midi_capture_1"},
        {"a2j:Keystation 88 [20] (capture): Keystation 88 MIDI 1", "a2j",
         "Keystation 88 [20] (capture): Keystation 88 MIDI 1"},
        {"NoColon", "NoColon", "NoColon"},
    };
    for (const auto& c : cases) {
        const MIDIEndpoint endpoint = RtMidiBackend::endpointFromPortName(c.port);
        // Identifier and description always keep the full port text; only device and name are
        // derived.
        EXPECT_EQ(endpoint.identifier, c.port);
        EXPECT_EQ(endpoint.description, c.port);
        EXPECT_EQ(endpoint.deviceIdentifier, c.device) << c.port;
        EXPECT_EQ(endpoint.name, c.name) << c.port;
    }
}

TEST(CaptureMIDIBackend, LogsEverySentMessageToTheCaptureFile)
{
    testing::TemporaryFolder folder("midi-capture");
    const auto file = folder.path() / "capture.txt";
    {
        // With the capture variable set, the "null" backend still reports its api as "null" but
        // logs what it sends. The file is read only after this block has destroyed the backend and
        // the variable.
        EnvironmentVariable capture("TACTIVO_MIDI_CAPTURE", file.c_str());
        auto backend = makeMIDIBackend("null");
        ASSERT_EQ(backend->apiName(), "null");
        std::string error;
        auto source = backend->createVirtualSource("Tactivo", error);
        ASSERT_TRUE(source);
        const std::uint8_t noteOn[] = {0x93, 0x40, 0x7F};
        const std::uint8_t programChange[] = {0xC0, 0x05};
        ASSERT_TRUE(backend->send(*source, noteOn, 3, error));
        ASSERT_TRUE(backend->send(*source, programChange, 2, error));
    }
    std::ifstream in(file);
    std::string line;
    std::vector<std::string> bytes;
    // Each line holds a time that must be above zero, the source name, then the bytes as uppercase
    // hex. getline keeps the leading space, hence " 93 40 7F".
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        unsigned long long time = 0;
        std::string name;
        fields >> time >> name;
        EXPECT_GT(time, 0u);
        EXPECT_EQ(name, "Tactivo");
        std::string rest;
        std::getline(fields, rest);
        bytes.push_back(rest);
    }
    EXPECT_EQ(bytes, (std::vector<std::string>{" 93 40 7F", " C0 05"}));
}

// TACTIVO_MIDI asks for JACK, which cannot be reached here. makeMIDIBackend must still return a
// backend, the null one, and say why on stderr.
TEST(MIDIBackend, AnUnreachableSystemFallsBackToNull)
{
    EnvironmentVariable server("JACK_DEFAULT_SERVER", "tactivo-no-such-server");
    EnvironmentVariable noStart("JACK_NO_START_SERVER", "1");
    EnvironmentVariable api("TACTIVO_MIDI", "jack");
    ::testing::internal::CaptureStderr();
    auto backend = makeMIDIBackend();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(backend->apiName(), "null");
    EXPECT_NE(said.find("MIDI: jack is not available"), std::string::npos) << said;
}

TEST(RtMidiBackend, AlsaPublishesTheVirtualSource)
{
    // Without the sequencer device node there is no ALSA to publish to, so the test is skipped
    // rather than failed.
    if (!std::filesystem::exists("/dev/snd/seq"))
        GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq)";
    std::string error;
    auto backend = RtMidiBackend::open(RtMidiBackend::Api::alsa, error);
    ASSERT_TRUE(backend) << error;
    auto source = backend->createVirtualSource("Tactivo", error);
    ASSERT_TRUE(source) << error;
    bool listed = false;
    // The virtual source must show up in the backend's own device listing, found by its name.
    for (const auto& device : backend->devices())
        for (const auto& endpoint : device.sources)
            listed = listed || endpoint.name == "Tactivo";
    EXPECT_TRUE(listed);
    const std::uint8_t noteOn[] = {0x90, 60, 100};
    EXPECT_TRUE(backend->send(*source, noteOn, 3, error)) << error;
}

TEST(MIDIDeviceManager, PostsTheChangesOfThePortList)
{
    // This backend's device list is edited directly by the test, so each poll sees exactly the
    // changes made between polls.
    auto backend = std::make_shared<CaptureMIDIBackend>();
    MIDIDeviceManager manager(backend);
    NotificationCenter center;
    std::vector<std::string> posted;
    // One observer for all four notifications records each as its name, followed by the endpoint
    // and device identifiers it carries, if any.
    for (const char* name : {MIDINotification::deviceWasAdded, MIDINotification::deviceWasRemoved,
                             MIDINotification::virtualEndpointWasAdded, MIDINotification::virtualEndpointWasRemoved})
        center.addObserver(name, Delivery::synchronous, [&](const Notification& notification) {
            std::string text = notification.name;
            if (const auto* endpoint = notification.value<MIDIEndpoint>(MIDINotification::endpointKey))
                text += " " + endpoint->identifier;
            if (const auto* device = notification.value<MIDIDevice>(MIDINotification::deviceKey))
                text += " " + device->identifier;
            posted.push_back(text);
        });
    backend->addDevice(MIDIDevice{"A", "A", {MIDIEndpoint{"A:1", "1", "A 1", "A"}}});
    // The first poll only records the current list as a baseline.
    manager.pollOnce(&center); // the baseline: nothing posted
    EXPECT_TRUE(posted.empty());
    backend->addDevice(MIDIDevice{"B", "B", {MIDIEndpoint{"B:1", "1", "B 1", "B"}}});
    backend->removeDevice("A");
    manager.pollOnce(&center);
    // Removals come before additions. A removed device's endpoints are reported before the device,
    // and an added device comes before its endpoints.
    EXPECT_EQ(posted, (std::vector<std::string>{"MIDIVirtualEndpointWasRemoved A:1", "MIDIDeviceWasRemoved A",
                                                "MIDIDeviceWasAdded B", "MIDIVirtualEndpointWasAdded B:1"}));
    posted.clear();
    // A list that has not changed posts nothing.
    manager.pollOnce(&center);
    EXPECT_TRUE(posted.empty());
}

TEST(MIDIDeviceManager, PollsThePortListOnceAnIntervalOnItsClock)
{
    auto backend = std::make_shared<CaptureMIDIBackend>();
    auto clock = std::make_shared<ManualSenderClock>();
    // The mutex guards posted because the observer can run on the manager's polling thread, not
    // the test's.
    std::mutex mutex;
    std::vector<std::string> posted;
    auto& center = NotificationCenter::defaultCenter();
    // The default center is shared by the process, so the observer is removed at the end; its
    // lambda refers to locals of this test.
    const ObserverToken token =
        center.addObserver(MIDINotification::deviceWasAdded, Delivery::synchronous, [&](const Notification& n) {
            std::lock_guard lock(mutex);
            posted.push_back(n.value<MIDIDevice>(MIDINotification::deviceKey)->identifier);
        });
    auto heard = [&] {
        clock->settle();
        std::lock_guard lock(mutex);
        return posted;
    };
    {
        MIDIDeviceManager manager(backend, clock);
        manager.startPolling(std::chrono::milliseconds(1000));
        EXPECT_TRUE(heard().empty()); // the first poll is the baseline
        backend->addDevice(MIDIDevice{"A", "A", {}});
        // The clock counts nanoseconds, and 999,999,999 is one short of the 1000 ms interval, so
        // no poll is due. The next nanosecond reaches it and A is reported.
        clock->advanceBy(999'999'999);
        EXPECT_TRUE(heard().empty());
        clock->advanceBy(1);
        EXPECT_EQ(heard(), std::vector<std::string>{"A"});
        backend->addDevice(MIDIDevice{"B", "B", {}});
        clock->advanceBy(1'000'000'000);
        EXPECT_EQ(heard(), (std::vector<std::string>{"A", "B"}));
        // Stopping does not wait for the next poll.
        manager.stopPolling();
    }
    center.removeObserver(token);
}

} // namespace
} // namespace tactivo::platform

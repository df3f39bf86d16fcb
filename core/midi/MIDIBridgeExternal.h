#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/render/MIDISynthInterface.h"
#include "core/engine/render/SPSCQueue.h"
#include "platform/midi/MIDIBackend.h"
#include "platform/midi/SenderClock.h"

namespace tactivo {

namespace platform {
class MIDIDeviceManager;
}

// The external synthesizer: whatever listens to the virtual source "Tactivo".
// Program changes and raw bytes leave at once from the caller's thread; note
// and volume messages come from the render thread through a lock-free ring
// and leave from a sender thread at their due time (FIFO on ties). The sender
// sleeps until the next due time or a new message; with nothing queued it
// does not wake at all.
class MIDIBridgeExternal final : public MIDISynthInterface {
public:
    static constexpr const char* virtualSourceName = "Tactivo";

    // clock: what due times are measured on (delays count from its now()).
    explicit MIDIBridgeExternal(platform::MIDIDeviceManager& deviceManager,
                                std::shared_ptr<platform::SenderClock> clock = platform::SenderClock::host());
    ~MIDIBridgeExternal() override;
    MIDIBridgeExternal(const MIDIBridgeExternal&) = delete;
    MIDIBridgeExternal& operator=(const MIDIBridgeExternal&) = delete;

    bool isSetup() const { return isSetup_; }
    bool hasEndpoint() const;

    // Publishes "Tactivo" once per object.
    void createVirtualSource();

    // Main thread.
    void sendProgramChange(std::uint8_t program, std::uint8_t channel) override;
    // Render thread: never blocks, locks, allocates or prints; a message that
    // finds the ring full is dropped.
    void sendVolume(std::uint8_t channel, std::uint8_t volume, double delay) override;
    void sendNoteOn(std::uint8_t note, std::uint8_t channel, std::uint8_t velocity, double delay) override;
    void sendNoteOff(std::uint8_t note, std::uint8_t channel, std::uint8_t velocity, double delay) override;

    void sendCommands(const std::vector<platform::MIDICommand>& commands);
    void sendBytes(const std::vector<std::uint8_t>& bytes);

    // Channels that received a note-on since the last call (bit n: channel n);
    // clears the record.
    std::uint16_t takeChannelsWithNotes();
    // Drops the delayed messages not yet sent and waits until the sender has
    // let them go, so no queued note-on sounds after a stop.
    void discardPendingMessages();

private:
    struct Message {
        std::uint64_t due = 0; // host time, ns
        std::uint64_t order = 0;
        std::uint8_t bytes[3] = {0, 0, 0};
    };

    std::uint64_t dueAfter(double delay) const;
    void push(std::uint64_t due, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    void senderLoop();

    platform::MIDIDeviceManager& deviceManager_;
    std::shared_ptr<platform::SenderClock> clock_;
    std::unique_ptr<platform::SenderClock::Sleeper> sleeper_;
    std::atomic<bool> isSetup_{false};
    mutable std::mutex endpointMutex_;
    std::shared_ptr<platform::MIDIVirtualSource> endpoint_;

    SPSCQueue<Message> ring_{4096};
    std::atomic<std::uint16_t> channelsWithNotes_{0};
    std::atomic<std::uint64_t> discardRequests_{0};
    std::atomic<std::uint64_t> discardsDone_{0};
    std::atomic<bool> stop_{false};
    std::mutex discardMutex_;
    std::condition_variable discardDone_;
    std::thread sender_;
};

} // namespace tactivo

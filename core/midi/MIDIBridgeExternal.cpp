/*
 * Sends MIDI out through a virtual source. Program changes and raw bytes go straight to the device
 * manager. Note and volume messages are packed into three bytes with a due time and pushed into a
 * ring that wakes the sender thread. That thread moves them into a heap ordered by due time, then
 * arrival, and sends each once due. A discard is a request counter the sender compares on each
 * pass; the caller waits on a condition variable until the sender reports that count handled.
 */
#include "core/midi/MIDIBridgeExternal.h"

#include <algorithm>
#include <cmath>
#include <sys/prctl.h>

#include "platform/foundation/Console.h"
#include "platform/foundation/HostTime.h"
#include "platform/midi/MIDIDeviceManager.h"

namespace tactivo {

MIDIBridgeExternal::MIDIBridgeExternal(platform::MIDIDeviceManager& deviceManager,
                                       std::shared_ptr<platform::SenderClock> clock)
    : deviceManager_(deviceManager), clock_(std::move(clock)), sleeper_(clock_->makeSleeper())
{
    // Started in the body, after every member, the ring included, is built.
    sender_ = std::thread([this] { senderLoop(); });
}

MIDIBridgeExternal::~MIDIBridgeExternal()
{
    stop_.store(true, std::memory_order_release);
    // The wake lets a sleeping sender see stop at once, not at its next due time.
    sleeper_->wake();
    if (sender_.joinable())
        sender_.join();
}

bool MIDIBridgeExternal::hasEndpoint() const
{
    std::lock_guard lock(endpointMutex_);
    return endpoint_ != nullptr;
}

void MIDIBridgeExternal::createVirtualSource()
{
    // Only the first call creates a source. A failed attempt still marks it set up and leaves
    // endpoint_ null, so it is not retried and sendCommands returns without sending.
    if (isSetup_.load(std::memory_order_acquire))
        return;
    std::string error;
    std::shared_ptr<platform::MIDIVirtualSource> source =
        deviceManager_.backend()->createVirtualSource(virtualSourceName, error);
    if (!source)
        platform::Console::print("Error creating the virtual source:", error);
    {
        std::lock_guard lock(endpointMutex_);
        endpoint_ = std::move(source);
    }
    isSetup_.store(true, std::memory_order_release);
}

void MIDIBridgeExternal::sendProgramChange(std::uint8_t program, std::uint8_t channel)
{
    // A byte of 0x80 or more would be read as a status byte by every receiver.
    if (program > 127 || channel > 15)
        return;
    // For example, program 5 on channel 2 sends 0xC2 0x05 at once.
    sendBytes({static_cast<std::uint8_t>(0xC0 + channel), program});
}

void MIDIBridgeExternal::push(std::uint64_t due, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    Message message;
    message.due = due;
    message.bytes[0] = status;
    message.bytes[1] = data1;
    message.bytes[2] = data2;
    // A full ring drops the message; only a pushed message wakes the sender.
    if (ring_.push(message))
        sleeper_->wake();
}

std::uint64_t MIDIBridgeExternal::dueAfter(double delay) const
{
    // A NaN or infinite delay counts as zero, so the message is due now.
    return clock_->now() + platform::HostTime::fromSeconds(std::isfinite(delay) ? delay : 0.0);
}

void MIDIBridgeExternal::sendVolume(std::uint8_t channel, std::uint8_t volume, double delay)
{
    if (channel > 15)
        return;
    // Controller 7 is channel volume; values above 127 are clamped to 127.
    push(dueAfter(delay), static_cast<std::uint8_t>(0xB0 | channel), 7, std::min<std::uint8_t>(volume, 127));
}

void MIDIBridgeExternal::sendNoteOn(std::uint8_t note, std::uint8_t channel, std::uint8_t velocity, double delay)
{
    if (channel > 15 || note > 127)
        return;
    // Recorded at queue time; for example, channel 9 sets bit 0x0200. Note-offs record nothing.
    channelsWithNotes_.fetch_or(static_cast<std::uint16_t>(1u << channel), std::memory_order_relaxed);
    push(dueAfter(delay), static_cast<std::uint8_t>(0x90 | channel), note, std::min<std::uint8_t>(velocity, 127));
}

void MIDIBridgeExternal::sendNoteOff(std::uint8_t note, std::uint8_t channel, std::uint8_t velocity, double delay)
{
    if (channel > 15 || note > 127)
        return;
    push(dueAfter(delay), static_cast<std::uint8_t>(0x80 | channel), note, std::min<std::uint8_t>(velocity, 127));
}

void MIDIBridgeExternal::sendCommands(const std::vector<platform::MIDICommand>& commands)
{
    std::shared_ptr<platform::MIDIVirtualSource> endpoint;
    {
        std::lock_guard lock(endpointMutex_);
        // Copied under the lock and used after it, so no send holds endpointMutex_.
        endpoint = endpoint_;
    }
    if (!endpoint)
        return;
    std::string error;
    if (!deviceManager_.send(*endpoint, commands, error)) {
        platform::Console::printLine("Error sending: ");
        platform::Console::printLine(error);
    }
}

void MIDIBridgeExternal::sendBytes(const std::vector<std::uint8_t>& bytes)
{
    // Longer byte lists are dropped without a message.
    if (bytes.size() > 65535)
        return;
    sendCommands({platform::MIDICommand{clock_->now(), bytes}});
}

std::uint16_t MIDIBridgeExternal::takeChannelsWithNotes()
{
    // Reads and clears in one step, so a note-on recorded meanwhile is kept for the next call.
    return channelsWithNotes_.exchange(0, std::memory_order_relaxed);
}

void MIDIBridgeExternal::discardPendingMessages()
{
    // Each call takes the next request number. With two earlier requests this is 3, and the call
    // returns once discardsDone_ reaches 3, or after 200 ms.
    const std::uint64_t request = discardRequests_.fetch_add(1, std::memory_order_acq_rel) + 1;
    sleeper_->wake();
    std::unique_lock lock(discardMutex_);
    discardDone_.wait_for(lock, std::chrono::milliseconds(200),
                          [&] { return discardsDone_.load(std::memory_order_acquire) >= request; });
}

void MIDIBridgeExternal::senderLoop()
{
    // The default 50 us slack would round every wake-up late.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // Due time, then arrival order: equal due times leave first in, first out.
    auto later = [](const Message& a, const Message& b) { return a.due != b.due ? a.due > b.due : a.order > b.order; };
    std::vector<Message> waiting;
    waiting.reserve(ring_.capacity());
    std::uint64_t arrivals = 0;
    std::uint64_t discardsSeen = 0;
    while (!stop_.load(std::memory_order_acquire)) {
        Message message;
        while (ring_.pop(message)) {
            // Numbers messages in ring order, to break ties between equal due times.
            message.order = arrivals++;
            waiting.push_back(message);
            std::push_heap(waiting.begin(), waiting.end(), later);
        }
        const std::uint64_t requests = discardRequests_.load(std::memory_order_acquire);
        // Any change in the count, even several requests at once, empties the ring and the heap
        // once and reports the newest count, releasing every waiter up to it.
        if (requests != discardsSeen) {
            while (ring_.pop(message)) {
            }
            waiting.clear();
            discardsSeen = requests;
            {
                // Stored under discardMutex_, so a waiter between its check and its wait cannot
                // miss the notify.
                std::lock_guard lock(discardMutex_);
                discardsDone_.store(requests, std::memory_order_release);
            }
            discardDone_.notify_all();
        }
        const std::uint64_t now = clock_->now();
        // Every due message leaves in heap order, stamped with the current time rather than its
        // due time.
        while (!waiting.empty() && waiting.front().due <= now) {
            std::pop_heap(waiting.begin(), waiting.end(), later);
            const Message due = waiting.back();
            waiting.pop_back();
            sendCommands({platform::MIDICommand{now, {due.bytes, due.bytes + 3}}});
        }
        // Every push and every discard request wakes it; nothing else can
        // make a message due sooner.
        sleeper_->sleepUntil(waiting.empty() ? std::nullopt : std::optional(waiting.front().due));
    }
}

} // namespace tactivo

#pragma once

#include "app/inspector/TimelineEvents.h"
#include "core/engine/inspector/AudioEvent.h"
#include "core/engine/inspector/MIDIInputEvent.h"
#include "core/engine/inspector/MetronomeEvent.h"
#include "platform/foundation/Published.h"
#include "platform/foundation/Subscription.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tactivo {

class MetronomeEventStorage;
class SubdivisionManager;

// The click engine's inspector events mirrored onto the main thread: at most
// 30 copies a second of the event store, each made when the newest rendered
// sample arrives and carrying the latest one, and the detected peaks as the
// store publishes them. Never holds the engine's arrays: every copy is a list
// of the model's own, shared read-only with the drawings. A copy costs what
// the store appended since, not the whole take: it asks the store only for
// the new events and adds them to the copy before last, which nobody reads
// any more (the drawings hold the last one). Main thread only.
class LiveInspectorViewModel {
public:
    // Where the copies come from; `owner` keeps both alive.
    struct Source {
        platform::Published<double>* furthestSample = nullptr;
        MetronomeEventStorage* eventStorage = nullptr;
        std::shared_ptr<void> owner;

        static Source of(const std::shared_ptr<SubdivisionManager>& manager);
    };

    static constexpr double copiesPerSecond = 30.0;

    // Subscribes at once; the first copy follows on the main queue.
    explicit LiveInspectorViewModel(Source source);
    ~LiveInspectorViewModel();
    LiveInspectorViewModel(const LiveInspectorViewModel&) = delete;
    LiveInspectorViewModel& operator=(const LiveInspectorViewModel&) = delete;

    const TimelineEvents<MetronomeEvent>& metronomeEvents() const { return metronomeEvents_.current; }
    const TimelineEvents<AudioEvent>& audioEvents() const { return audioEvents_.current; }
    const TimelineEvents<MIDIInputEvent>& midiEvents() const { return midiEvents_.current; }
    const TimelineEvents<MetronomeEvent>& peakEvents() const { return peakEvents_; }
    double lastSample() const { return lastSample_; }

    // `changed` runs after every copy and every new peak list, until the
    // subscription ends.
    platform::Subscription observe(std::function<void()> changed);

    // "2024-03-01 17:04:05 +0000".
    static std::string describeDate(std::chrono::system_clock::time_point time);

private:
    // A list of the store as the model follows it: the copy handed out and
    // the one before it, whose buffer is reused once nobody else holds it.
    template <typename Event> struct FollowedList {
        TimelineEvents<Event> current;
        std::shared_ptr<std::vector<Event>> currentBuffer;
        std::uint64_t currentGeneration = 0;
        std::shared_ptr<std::vector<Event>> spareBuffer;
        std::uint64_t spareGeneration = 0;
    };

    void copyStore();
    void notify();

    Source source_;
    FollowedList<MetronomeEvent> metronomeEvents_;
    FollowedList<AudioEvent> audioEvents_;
    FollowedList<MIDIInputEvent> midiEvents_;
    TimelineEvents<MetronomeEvent> peakEvents_;
    std::vector<platform::Subscription> cancellables_;
    double lastSample_ = 0.0;

    std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> observers_;
    std::uint64_t nextObserver_ = 0;
    std::shared_ptr<LiveInspectorViewModel*> alive_;
};

} // namespace tactivo

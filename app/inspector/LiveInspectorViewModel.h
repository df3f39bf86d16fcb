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
// store publishes them. Never holds the engine's arrays: every copy is the
// store's snapshot, shared read-only with the drawings. Main thread only.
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

    const TimelineEvents<MetronomeEvent>& metronomeEvents() const { return metronomeEvents_; }
    const TimelineEvents<AudioEvent>& audioEvents() const { return audioEvents_; }
    const TimelineEvents<MIDIInputEvent>& midiEvents() const { return midiEvents_; }
    const TimelineEvents<MetronomeEvent>& peakEvents() const { return peakEvents_; }
    double lastSample() const { return lastSample_; }

    // `changed` runs after every copy and every new peak list, until the
    // subscription ends.
    platform::Subscription observe(std::function<void()> changed);

    // "2024-03-01 17:04:05 +0000".
    static std::string describeDate(std::chrono::system_clock::time_point time);

private:
    void notify();

    Source source_;
    TimelineEvents<MetronomeEvent> metronomeEvents_;
    TimelineEvents<AudioEvent> audioEvents_;
    TimelineEvents<MIDIInputEvent> midiEvents_;
    TimelineEvents<MetronomeEvent> peakEvents_;
    std::vector<platform::Subscription> cancellables_;
    double lastSample_ = 0.0;

    std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> observers_;
    std::uint64_t nextObserver_ = 0;
    std::shared_ptr<LiveInspectorViewModel*> alive_;
};

} // namespace tactivo

/*
 * Mirrors the engine's event store for the inspector. A throttled subscription to the furthest
 * rendered sample copies the three event lists and then notifies observers. A second subscription
 * replaces the peak list on the main queue. Both callbacks hold only a weak handle on alive_, so
 * once the model is gone they do nothing. Each list is followed with two rotating buffers: the
 * spare one is reused only when nobody else holds it.
 */
#include "app/inspector/LiveInspectorViewModel.h"

#include "core/engine/inspector/MetronomeEventStorage.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/Console.h"

#include <ctime>
#include <iterator>
#include <utility>

namespace tactivo {

LiveInspectorViewModel::Source LiveInspectorViewModel::Source::of(const std::shared_ptr<SubdivisionManager>& manager)
{
    // The owner is the manager itself, so both raw pointers stay valid while any copy of the
    // Source lives.
    return Source{&manager->furthestSample, &manager->eventStorage(), manager};
}

std::string LiveInspectorViewModel::describeDate(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return std::string(text, length);
}

LiveInspectorViewModel::LiveInspectorViewModel(Source source)
    : source_(std::move(source)), alive_(std::make_shared<LiveInspectorViewModel*>(this))
{
    platform::Console::printLine("Create " + describeDate(std::chrono::system_clock::now()));

    std::weak_ptr<LiveInspectorViewModel*> weak = alive_;
    platform::Published<double>::Options throttled;
    // One copy at most every 1/30 s, about 33 ms, however often the engine publishes.
    throttled.throttleSeconds = 1.0 / copiesPerSecond;
    cancellables_.push_back(source_.furthestSample->subscribe(
        [weak](const double& sample) {
            const auto alive = weak.lock();
            if (!alive)
                return;
            LiveInspectorViewModel& model = **alive;
            model.lastSample_ = sample;
            model.copyStore();
            model.notify();
        },
        throttled));

    MetronomeEventStorage::ListOptions<MetronomeEvent> onMain;
    onMain.receiveOnMain = true;
    cancellables_.push_back(source_.eventStorage->subscribePeakEvents(
        [weak](const std::vector<MetronomeEvent>& peaks) {
            const auto alive = weak.lock();
            if (!alive)
                return;
            (*alive)->peakEvents_ = TimelineEvents<MetronomeEvent>(peaks);
            (*alive)->notify();
        },
        onMain));
}

LiveInspectorViewModel::~LiveInspectorViewModel()
{
    // Expires the weak handles first, so a callback arriving while the subscriptions are cancelled
    // finds the model gone.
    alive_.reset();
    cancellables_.clear();
}

namespace {

// Hands out a new list: the store's events up to now, with the costs of only
// what was appended since the copy before last.
template <typename Event, typename List, typename ReadSince> void follow(List& list, ReadSince&& readSince)
{
    // The storage answers with the index from which its events differ, the events after it, and
    // its current generation. If the spare's 100 events match and 30 more exist, the spare keeps
    // its 100 and the 30 are appended.
    std::shared_ptr<std::vector<Event>> next = std::move(list.spareBuffer);
    std::uint64_t generation = list.spareGeneration;
    // A list someone else still reads is never written to: start from a copy
    // of the current one instead.
    if (!next || next.use_count() != 1) {
        next = list.currentBuffer ? std::make_shared<std::vector<Event>>(*list.currentBuffer)
                                  : std::make_shared<std::vector<Event>>();
        generation = list.currentGeneration;
    }
    auto appended = readSince(generation, next->size());
    next->erase(next->begin() + static_cast<std::ptrdiff_t>(appended.from), next->end()); // all of it after a clear
    next->insert(next->end(), std::make_move_iterator(appended.events.begin()),
                 std::make_move_iterator(appended.events.end()));

    // Within one generation the list only grew since the current copy.
    std::shared_ptr<const std::vector<Event>> events = next;
    // Only a copy in the same generation as the previous one is built on it; otherwise the copy
    // starts fresh.
    list.current = list.currentBuffer && appended.generation == list.currentGeneration
                       ? TimelineEvents<Event>(list.current, std::move(events))
                       : TimelineEvents<Event>(std::move(events));
    // The copy just handed out becomes the spare for the next round.
    list.spareBuffer = std::move(list.currentBuffer);
    list.spareGeneration = list.currentGeneration;
    list.currentBuffer = std::move(next);
    list.currentGeneration = appended.generation;
}

} // namespace

void LiveInspectorViewModel::copyStore()
{
    const MetronomeEventStorage& storage = *source_.eventStorage;
    // Each of the three lists keeps its own buffers and generation.
    follow<MetronomeEvent>(metronomeEvents_, [&storage](std::uint64_t generation, std::size_t count) {
        return storage.metronomeEventsSince(generation, count);
    });
    follow<AudioEvent>(audioEvents_, [&storage](std::uint64_t generation, std::size_t count) {
        return storage.audioEventsSince(generation, count);
    });
    follow<MIDIInputEvent>(midiEvents_, [&storage](std::uint64_t generation, std::size_t count) {
        return storage.midiEventsSince(generation, count);
    });
}

platform::Subscription LiveInspectorViewModel::observe(std::function<void()> changed)
{
    // Keys only increase, so an ended subscription's key is never reused for a later observer.
    const std::uint64_t key = nextObserver_++;
    observers_.emplace(key, std::make_shared<std::function<void()>>(std::move(changed)));
    std::weak_ptr<LiveInspectorViewModel*> weak = alive_;
    // Ending the subscription after the model is destroyed does nothing.
    return platform::Subscription([weak, key] {
        if (const auto alive = weak.lock())
            (*alive)->observers_.erase(key);
    });
}

void LiveInspectorViewModel::notify()
{
    // An observer may end its own or another's observation, or drop the model,
    // while it runs.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<std::function<void()>>>> current(observers_.begin(),
                                                                                          observers_.end());
    const std::weak_ptr<LiveInspectorViewModel*> weak = alive_;
    for (auto& [key, observer] : current) {
        if (weak.expired())
            return; // an observer let the model go
        // Observers removed during this round are skipped.
        if (observers_.count(key))
            (*observer)();
    }
}

} // namespace tactivo

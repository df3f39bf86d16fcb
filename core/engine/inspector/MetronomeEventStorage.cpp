/*
 * Keeps four inspector event lists (metronome, MIDI input, audio, peaks) in one shared State.
 * Appends are queued on a serial queue and applied later, and reads return copies taken under
 * dataMutex. The Since readers use each list's generation to return only what was appended after
 * the caller's copy. Subscribers get the whole list after each change, and a list's publisher
 * holds data only while someone subscribes. Peaks are derived from the audio or MIDI lists
 * relative to the beats, and their average distance to the nearest beat gives a calibration offset
 * in samples.
 */
#include "core/engine/inspector/MetronomeEventStorage.h"

#include <cmath>
#include <optional>
#include <utility>

#include "platform/foundation/Console.h"
#include "platform/foundation/NumberFormatting.h"

namespace tactivo {

namespace {

// A list and its publisher. The publisher holds a copy of the list only while
// someone subscribes, so appending stays cheap for long unwatched runs.
template <typename T> struct EventList {
    std::vector<T> items;                          // guarded by State::dataMutex
    // Starts at 1 and rises only when the list is replaced, never on append.
    std::uint64_t generation = 1;                  // guarded by State::dataMutex
    // Counts live subscriptions; change publishes only while this is above zero.
    std::size_t subscribers = 0;                   // guarded by State::publishMutex
    platform::Published<std::vector<T>> publisher; // guarded by State::publishMutex
};

} // namespace

struct MetronomeEventStorage::State {
    // Readers take only dataMutex. Writers hold publishMutex across the change
    // and its publication, so subscribers see the lists' changes in the order
    // they happened; it is recursive so a subscriber may change the store.
    mutable std::mutex dataMutex;
    std::recursive_mutex publishMutex;

    EventList<MetronomeEvent> metronomeEvents;
    EventList<MIDIInputEvent> midiEvents;
    EventList<AudioEvent> audioEvents;
    EventList<MetronomeEvent> peakEvents;
};

namespace {

using State = MetronomeEventStorage::State;

template <typename T> std::vector<T> read(const State& state, const EventList<T>& list)
{
    std::lock_guard dataLock(state.dataMutex);
    // The copy is made under the lock, so callers hold nothing once it returns.
    return list.items;
}

template <typename T>
MetronomeEventStorage::Appended<T> readSince(const State& state, const EventList<T>& list, std::uint64_t generation,
                                             std::size_t count)
{
    std::lock_guard dataLock(state.dataMutex);
    MetronomeEventStorage::Appended<T> appended;
    appended.generation = list.generation;
    // Example: a caller holding 10 items of generation 3 gets from = 10 and the 4 newer items of a
    // 14-item list. After a replace, or with a count past the end, from keeps Appended's initial
    // value and the copy starts there.
    if (generation == list.generation && count <= list.items.size())
        appended.from = count;
    appended.events.assign(list.items.begin() + static_cast<std::ptrdiff_t>(appended.from), list.items.end());
    return appended;
}

enum class ChangeKind { append, replace };

template <typename T, typename Edit> void change(State& state, EventList<T>& list, ChangeKind kind, Edit&& edit)
{
    // Locks are taken publishMutex first, then dataMutex, here and in subscribe, never the
    // reverse.
    std::lock_guard publishLock(state.publishMutex);
    std::optional<std::vector<T>> published;
    {
        std::lock_guard dataLock(state.dataMutex);
        std::forward<Edit>(edit)(list.items);
        if (kind == ChangeKind::replace)
            ++list.generation; // copies that followed the list no longer match it
        if (list.subscribers > 0) {
            published.emplace(list.items);
        }
    }
    // Publishing happens after dataMutex is released, so code run by set can call the read methods
    // without deadlock.
    if (published) {
        list.publisher.set(std::move(*published));
    }
}

template <typename T>
platform::Subscription subscribe(const std::shared_ptr<State>& state, EventList<T> State::*member,
                                 typename platform::Published<std::vector<T>>::Callback callback,
                                 typename platform::Published<std::vector<T>>::Options options)
{
    std::lock_guard publishLock(state->publishMutex);
    EventList<T>& list = (*state).*member;
    // The first subscriber primes the publisher with the current list, because changes made while
    // nobody subscribed were not published.
    if (list.subscribers == 0) {
        list.publisher.set(read(*state, list)); // nobody to tell yet
    }
    ++list.subscribers;
    auto inner = std::make_shared<platform::Subscription>(list.publisher.subscribe(std::move(callback), options));

    // The cancel closure holds State weakly: once State is gone, cancelling only ends the inner
    // subscription; otherwise the last cancel empties the publisher.
    std::weak_ptr<State> weakState = state;
    return platform::Subscription([weakState, member, inner] {
        inner->cancel();
        if (auto state = weakState.lock()) {
            std::lock_guard publishLock(state->publishMutex);
            EventList<T>& list = (*state).*member;
            if (--list.subscribers == 0) {
                list.publisher.set({}); // drop the copy
            }
        }
    });
}

struct SurroundingBeats {
    const MetronomeEvent* previous = nullptr;
    const MetronomeEvent* next = nullptr;
};

// Among equal positions the first beat in list order wins.
SurroundingBeats findSurroundingBeats(const std::vector<const MetronomeEvent*>& beats, double position)
{
    // previous is the latest beat at or before position and next the earliest one after it, found
    // in one scan, so beats need no sorting. With beats at 0, 24000 and 48000, position 30000
    // gives 24000 and 48000, and position 24000 gives the same pair.
    SurroundingBeats found;
    for (const MetronomeEvent* beat : beats) {
        if (beat->samplePosition <= position) {
            if (!found.previous || beat->samplePosition > found.previous->samplePosition) {
                found.previous = beat;
            }
        } else if (!found.next || beat->samplePosition < found.next->samplePosition) {
            found.next = beat;
        }
    }
    return found;
}

// A missing previous or next beat is recorded as -1, and so is the beat length when there is no
// previous beat. lengthFromBeat takes the previous beat's length when there is one; otherwise the
// peak keeps its own length.
MetronomeEvent makePeak(const std::vector<const MetronomeEvent*>& beats, double position, double ownLength,
                        bool lengthFromBeat)
{
    const SurroundingBeats around = findSurroundingBeats(beats, position);
    const double beatLength = around.previous ? around.previous->lengthInSamples : -1.0;
    const double length = lengthFromBeat && around.previous ? beatLength : ownLength;
    return MetronomeEvent(MetronomeEventType::peak(beatLength, around.previous ? around.previous->samplePosition : -1.0,
                                                   around.next ? around.next->samplePosition : -1.0),
                          position, length);
}

// Any MIDI input makes the audio list ignored, and each note becomes a peak. Otherwise each audio
// bucket after the first is a peak when it exceeds minimumValue and exceeds its predecessor by
// more than amplificationFactor times.
std::vector<MetronomeEvent> findPeaks(const std::vector<MetronomeEvent>& metronomeEvents,
                                      const std::vector<AudioEvent>& audioEvents,
                                      const std::vector<MIDIInputEvent>& midiEvents, float minimumValue,
                                      float amplificationFactor)
{
    std::vector<const MetronomeEvent*> beats;
    for (const MetronomeEvent& event : metronomeEvents) {
        if (event.type.kind() == MetronomeEventType::Kind::beat) {
            beats.push_back(&event);
        }
    }

    std::vector<MetronomeEvent> peaks;
    if (!midiEvents.empty()) {
        // Played notes are onsets as they are; no threshold applies.
        for (const MIDIInputEvent& note : midiEvents) {
            peaks.push_back(makePeak(beats, note.samplePosition, note.lengthInSamples, false));
        }
        return peaks;
    }

    for (std::size_t i = 1; i < audioEvents.size(); ++i) {
        const float value = audioEvents[i].audioValue;
        const float previous = audioEvents[i - 1].audioValue;
        // A predecessor of -1 is skipped, and the negated comparisons also reject NaN values.
        if (previous == -1.0f || !(value > minimumValue)) {
            continue;
        }
        // A silent predecessor divides by 0.00001, so any value above the minimum counts as a
        // rise: 0.02 gives 2000. Otherwise, 0.02 after 0.005 gives 4, a peak for a factor of 3.
        const float divisor = previous == 0.0f ? 0.00001f : previous;
        if (!(value / divisor > amplificationFactor)) {
            continue;
        }
        peaks.push_back(makePeak(beats, audioEvents[i].samplePosition, audioEvents[i].lengthInSamples, true));
    }
    return peaks;
}

} // namespace

// State is held by shared_ptr so queued appends can keep it alive on their own.
MetronomeEventStorage::MetronomeEventStorage()
    : state_(std::make_shared<State>()), serialQueue_(platform::DispatchQueue::makeSerial("storageQueue"))
{ }

// Appends still queued hold the state, not the store, so they stay safe.
MetronomeEventStorage::~MetronomeEventStorage() = default;

std::vector<MetronomeEvent> MetronomeEventStorage::metronomeEvents() const
{
    return read(*state_, state_->metronomeEvents);
}

std::vector<MIDIInputEvent> MetronomeEventStorage::midiEvents() const
{
    return read(*state_, state_->midiEvents);
}

std::vector<AudioEvent> MetronomeEventStorage::audioEvents() const
{
    return read(*state_, state_->audioEvents);
}

std::vector<MetronomeEvent> MetronomeEventStorage::peakEvents() const
{
    return read(*state_, state_->peakEvents);
}

MetronomeEventStorage::Appended<MetronomeEvent> MetronomeEventStorage::metronomeEventsSince(std::uint64_t generation,
                                                                                            std::size_t count) const
{
    return readSince(*state_, state_->metronomeEvents, generation, count);
}

MetronomeEventStorage::Appended<MIDIInputEvent> MetronomeEventStorage::midiEventsSince(std::uint64_t generation,
                                                                                       std::size_t count) const
{
    return readSince(*state_, state_->midiEvents, generation, count);
}

MetronomeEventStorage::Appended<AudioEvent> MetronomeEventStorage::audioEventsSince(std::uint64_t generation,
                                                                                    std::size_t count) const
{
    return readSince(*state_, state_->audioEvents, generation, count);
}

platform::Subscription MetronomeEventStorage::subscribeMetronomeEvents(ListCallback<MetronomeEvent> callback,
                                                                       ListOptions<MetronomeEvent> options)
{
    return subscribe(state_, &State::metronomeEvents, std::move(callback), options);
}

platform::Subscription MetronomeEventStorage::subscribeMidiEvents(ListCallback<MIDIInputEvent> callback,
                                                                  ListOptions<MIDIInputEvent> options)
{
    return subscribe(state_, &State::midiEvents, std::move(callback), options);
}

platform::Subscription MetronomeEventStorage::subscribeAudioEvents(ListCallback<AudioEvent> callback,
                                                                   ListOptions<AudioEvent> options)
{
    return subscribe(state_, &State::audioEvents, std::move(callback), options);
}

platform::Subscription MetronomeEventStorage::subscribePeakEvents(ListCallback<MetronomeEvent> callback,
                                                                  ListOptions<MetronomeEvent> options)
{
    return subscribe(state_, &State::peakEvents, std::move(callback), options);
}

// Each list is replaced under its own lock, so a reader may briefly see some lists cleared and
// others not. Appends queued before this call but not yet run land in the cleared lists.
void MetronomeEventStorage::clearEvents()
{
    auto empty = [](auto& items) { items.clear(); };
    change(*state_, state_->metronomeEvents, ChangeKind::replace, empty);
    change(*state_, state_->audioEvents, ChangeKind::replace, empty);
    change(*state_, state_->peakEvents, ChangeKind::replace, empty);
    change(*state_, state_->midiEvents, ChangeKind::replace, empty);
}

void MetronomeEventStorage::addMetronomeEvent(MetronomeEvent event)
{
    // The caller does not wait for the locks; the serial queue applies appends in call order.
    serialQueue_->async([state = state_, event = std::move(event)]() mutable {
        change(*state, state->metronomeEvents, ChangeKind::append,
               [&event](std::vector<MetronomeEvent>& items) { items.push_back(std::move(event)); });
    });
}

void MetronomeEventStorage::addAudioEvent(AudioEvent event)
{
    serialQueue_->async([state = state_, event] {
        change(*state, state->audioEvents, ChangeKind::append,
               [&event](std::vector<AudioEvent>& items) { items.push_back(event); });
    });
}

void MetronomeEventStorage::addMidiEvent(MIDIInputEvent event)
{
    serialQueue_->async([state = state_, event] {
        change(*state, state->midiEvents, ChangeKind::append,
               [&event](std::vector<MIDIInputEvent>& items) { items.push_back(event); });
    });
}

std::vector<MetronomeEvent> MetronomeEventStorage::getAllPeaks(float minimumValue, float amplificationFactor) const
{
    // dataMutex is held across the whole scan, so the three lists are read as one consistent
    // state; findPeaks takes no lock itself.
    std::lock_guard dataLock(state_->dataMutex);
    return findPeaks(state_->metronomeEvents.items, state_->audioEvents.items, state_->midiEvents.items, minimumValue,
                     amplificationFactor);
}

void MetronomeEventStorage::findAndStorePeaks(float minimumValue, float amplificationFactor)
{
    // Peaks are computed and stored under separate locks, so appends that land between the two are
    // not in this result.
    std::vector<MetronomeEvent> peaks = getAllPeaks(minimumValue, amplificationFactor);
    change(*state_, state_->peakEvents, ChangeKind::replace,
           [&peaks](std::vector<MetronomeEvent>& items) { items = std::move(peaks); });
}

double MetronomeEventStorage::determineCalibrationBasedOnPeaks(float amplificationFactor) const
{
    using platform::Console;
    using platform::formatNumber;

    Console::printLine("Using amp factor: " + formatNumber(amplificationFactor));
    // The threshold is one above the given factor, with a fixed minimum of 0.01; fewer than five
    // peaks return -1.
    const float factor = amplificationFactor + 1.0f;
    const std::vector<MetronomeEvent> peaks = getAllPeaks(0.01f, factor);
    Console::printLine("Total peaks (non-filtered): " + formatNumber(peaks.size()) + " with factor " +
                       formatNumber(factor));
    if (peaks.size() < 5) {
        return -1.0;
    }

    double sum = 0.0;
    for (const MetronomeEvent& peak : peaks) {
        const MetronomeEventType::Peak* around = peak.type.as<MetronomeEventType::Peak>();
        const double toPrevious = peak.samplePosition - around->previousBeatPosition;
        const double toNext = peak.samplePosition - around->nextBeatPosition;
        Console::print("Distances:", toPrevious, toNext);
        // Each peak adds its signed distance to the nearer beat, or to the previous one on a tie.
        // With beats at 24000 and 48000, a peak at 25000 adds 1000 and one at 47500 adds -500,
        // averaging 250. A missing beat is recorded at -1, so its distance is measured to sample
        // -1.
        sum += std::abs(toNext) < std::abs(toPrevious) ? toNext : toPrevious;
    }
    const double average = sum / static_cast<double>(peaks.size());
    Console::printLine("Peak avg (samples): " + formatNumber(average));
    return average;
}

} // namespace tactivo

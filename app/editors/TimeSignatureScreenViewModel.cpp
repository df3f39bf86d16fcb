/*
 * Holds the time signature editor's state: the mode, the selected common signature, the custom
 * segments and the add-segment picker's rows. Each setter and edit changes the state and then
 * calls announce, which runs every registered observer. observe stores callbacks in a shared
 * Observers map under increasing integer keys and returns a subscription that erases its key
 * through a weak pointer. done and cancel turn the state into dispatched actions: the time
 * signature change first, then the dismiss.
 */
#include "app/editors/TimeSignatureScreenViewModel.h"

#include "app/store/RouteTypes.h"
#include "app/store/TactivoActions.h"
#include "core/model/Metronome.h"

#include <algorithm>
#include <map>
#include <string>

namespace tactivo {

// Keys come from next, which only grows, so an erased key is never handed out again.
struct TimeSignatureScreenViewModel::Observers {
    std::map<int, std::function<void()>> callbacks;
    int next = 0;
};

namespace {

// Covers the inclusive range; (1, 3) gives "1", "2", "3".
std::vector<std::string> decimalTexts(int first, int last)
{
    std::vector<std::string> texts;
    for (int value = first; value <= last; ++value)
        texts.push_back(std::to_string(value));
    return texts;
}

} // namespace

TimeSignatureScreenViewModel::TimeSignatureScreenViewModel(const std::vector<std::int64_t>& numerators,
                                                           const std::vector<std::int64_t>& denominators)
    : observers_(std::make_shared<Observers>())
{
    std::vector<SubdivisionFraction> segments;
    // Pairs entries up to the shorter list; 3 numerators and 2 denominators give 2 segments.
    const std::size_t count = std::min(numerators.size(), denominators.size());
    for (std::size_t index = 0; index < count; ++index)
        segments.push_back({numerators[index], denominators[index]});
    const auto& common = commonTimeSignatures();
    // A lone 3/4 opens Common with 3/4 selected and still kept as a custom segment. A lone 5/4,
    // two segments or no segments open Custom, and the selection stays 4/4.
    if (segments.size() == 1 && std::find(common.begin(), common.end(), segments.front()) != common.end()) {
        mode_ = Mode::common;
        selectedTimeSignature_ = segments.front();
    } else {
        mode_ = Mode::custom;
    }
    customSegments_ = std::move(segments);
}

const std::vector<SubdivisionFraction>& TimeSignatureScreenViewModel::commonTimeSignatures()
{
    static const std::vector<SubdivisionFraction> signatures{{4, 4}, {3, 4}, {2, 4}, {2, 2}, {6, 8}, {9, 8}, {12, 8}};
    return signatures;
}

const std::vector<std::string>& TimeSignatureScreenViewModel::numeratorChoices()
{
    static const std::vector<std::string> choices = decimalTexts(1, 100);
    return choices;
}

const std::vector<std::string>& TimeSignatureScreenViewModel::denominatorChoices()
{
    static const std::vector<std::string> choices = [] {
        // This list has 104 entries. With the default picker rows {3, 1}, the numerator reads "4"
        // and the denominator reads "4", giving 4/4.
        std::vector<std::string> texts{"2", "4", "8", "16"};
        const std::vector<std::string> all = decimalTexts(1, 100);
        texts.insert(texts.end(), all.begin(), all.end());
        return texts;
    }();
    return choices;
}

void TimeSignatureScreenViewModel::setSelectedTimeSignature(SubdivisionFraction fraction)
{
    selectedTimeSignature_ = fraction;
    announce();
}

void TimeSignatureScreenViewModel::setAddSegmentBinding(std::vector<int> rows)
{
    addSegmentBinding_ = std::move(rows);
    announce();
}

void TimeSignatureScreenViewModel::setMode(Mode mode)
{
    mode_ = mode;
    announce();
}

void TimeSignatureScreenViewModel::addSegment()
{
    // at() throws std::out_of_range if the binding has fewer than two rows or a row lies past its
    // list.
    const std::int64_t numerator = std::stoll(numeratorChoices().at(addSegmentBinding_.at(0)), nullptr, 10);
    const std::int64_t denominator = std::stoll(denominatorChoices().at(addSegmentBinding_.at(1)), nullptr, 10);
    customSegments_.push_back({numerator, denominator});
    announce();
}

void TimeSignatureScreenViewModel::removeSegments(const std::set<std::size_t>& offsets)
{
    // From the back, so the positions still to go keep their place.
    for (auto offset = offsets.rbegin(); offset != offsets.rend(); ++offset) {
        // Positions past the end are skipped.
        if (*offset < customSegments_.size())
            customSegments_.erase(customSegments_.begin() + static_cast<std::ptrdiff_t>(*offset));
    }
    if (customSegments_.empty())
        mode_ = Mode::common;
    announce();
}

void TimeSignatureScreenViewModel::moveSegments(const std::set<std::size_t>& offsets, std::size_t destination)
{
    std::vector<SubdivisionFraction> moved;
    std::vector<SubdivisionFraction> kept;
    // For example, with segments a b c d, offsets {1} and destination 3, insertAt drops from 3 to
    // 2, kept is a c d, and the result is a c b d. A destination past the end is clamped to the
    // size.
    std::size_t insertAt = std::min(destination, customSegments_.size());
    for (std::size_t index = 0; index < customSegments_.size(); ++index) {
        if (offsets.count(index)) {
            moved.push_back(customSegments_[index]);
            if (index < destination)
                --insertAt;
        } else {
            kept.push_back(customSegments_[index]);
        }
    }
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(insertAt), moved.begin(), moved.end());
    customSegments_ = std::move(kept);
    announce();
}

bool TimeSignatureScreenViewModel::canFinish() const
{
    // Common always has a signature to send.
    if (mode_ != Mode::custom)
        return true;
    // A bar longer than any the program plays would be refused after the
    // screen closed, losing the edit without a word: Done stays dimmed.
    std::vector<std::int64_t> numerators;
    std::vector<std::int64_t> denominators;
    for (const SubdivisionFraction& segment : customSegments_) {
        numerators.push_back(segment.numerator);
        denominators.push_back(segment.denominator);
    }
    return Metronome::isValidTimeSignature(numerators, denominators);
}

void TimeSignatureScreenViewModel::done(const DispatchFunction& dispatch) const
{
    std::vector<std::int64_t> numerators;
    std::vector<std::int64_t> denominators;
    // Common mode sends a single pair, the selected signature.
    if (mode_ == Mode::common) {
        numerators.push_back(selectedTimeSignature_.numerator);
        denominators.push_back(selectedTimeSignature_.denominator);
    } else {
        for (const SubdivisionFraction& segment : customSegments_) {
            numerators.push_back(segment.numerator);
            denominators.push_back(segment.denominator);
        }
    }
    // Copies: the first dispatch may release this model with its screen.
    const DispatchFunction send = dispatch;
    send(TactivoActions::upDownValueEntered(
        ControlType::upDown(), UpDownValueType::changeTimeSignature(std::move(numerators), std::move(denominators))));
    // The dismiss follows the value change, through the same copied dispatch function.
    cancel(send);
}

void TimeSignatureScreenViewModel::cancel(const DispatchFunction& dispatch)
{
    dispatch(TactivoActions::route(RouteTypes::dismiss()));
}

platform::Subscription TimeSignatureScreenViewModel::observe(std::function<void()> changed)
{
    const int key = observers_->next++;
    observers_->callbacks.emplace(key, std::move(changed));
    // Through the weak pointer, ending the subscription after the model is gone does nothing.
    return platform::Subscription([weak = std::weak_ptr<Observers>(observers_), key] {
        if (auto observers = weak.lock())
            observers->callbacks.erase(key);
    });
}

void TimeSignatureScreenViewModel::announce()
{
    // A callback may end its own or another's subscription: each is looked up
    // again before it runs.
    const std::shared_ptr<Observers> observers = observers_;
    std::vector<int> keys;
    for (const auto& entry : observers->callbacks)
        keys.push_back(entry.first);
    for (int key : keys) {
        auto found = observers->callbacks.find(key);
        if (found == observers->callbacks.end())
            continue;
        // The callback is copied out, so a callback that ends its own subscription does not
        // destroy the function while it is still running.
        const std::function<void()> callback = found->second;
        callback();
    }
}

} // namespace tactivo

#pragma once

#include "app/editors/SubdivisionFraction.h"
#include "app/store/Middleware.h"
#include "platform/foundation/Subscription.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tactivo {

// What the time signature screen edits: one common signature or a list of
// segments, and the rows the add-segment picker stands on. Every change is
// announced to the observers after it is made; the screen draws from it.
class TimeSignatureScreenViewModel {
public:
    enum class Mode : int { custom = 0, common = 1 };
    // The segments' delete and reorder controls show while it is active.
    enum class EditMode { inactive, active };

    // The metronome's numerator and denominator lists, paired up to the
    // shorter one. A single common segment opens Common; anything else Custom.
    TimeSignatureScreenViewModel(const std::vector<std::int64_t>& numerators,
                                 const std::vector<std::int64_t>& denominators);
    TimeSignatureScreenViewModel(const TimeSignatureScreenViewModel&) = delete;
    TimeSignatureScreenViewModel& operator=(const TimeSignatureScreenViewModel&) = delete;

    // 4/4, 3/4, 2/4, 2/2, 6/8, 9/8, 12/8.
    static const std::vector<SubdivisionFraction>& commonTimeSignatures();
    // "1" to "100".
    static const std::vector<std::string>& numeratorChoices();
    // "2", "4", "8", "16", then "1" to "100": a row's value is read from the
    // list, the first four values stand twice.
    static const std::vector<std::string>& denominatorChoices();

    const SubdivisionFraction& selectedTimeSignature() const { return selectedTimeSignature_; }
    void setSelectedTimeSignature(SubdivisionFraction fraction);
    // In playing order; equal segments may stand side by side.
    const std::vector<SubdivisionFraction>& customSegments() const { return customSegments_; }
    // The picker's rows, numerator column first; they stay on the last pair added.
    const std::vector<int>& addSegmentBinding() const { return addSegmentBinding_; }
    void setAddSegmentBinding(std::vector<int> rows);
    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    EditMode editMode() const { return mode_ == Mode::custom ? EditMode::active : EditMode::inactive; }

    // Appends the segment the picker's rows read.
    void addSegment();
    // Removes the segments at those positions; none left switches to Common.
    void removeSegments(const std::set<std::size_t>& offsets);
    // Moves the segments at those positions before `destination`, a position
    // counted before they are taken out (the first of three to the end is 3).
    void moveSegments(const std::set<std::size_t>& offsets, std::size_t destination);

    // Done is refused in Custom without a segment, or with more beats in
    // all than a bar may hold.
    bool canFinish() const;
    // The change Done sends, from the mode at this moment, then the dismiss.
    void done(const DispatchFunction& dispatch) const;
    // Only the dismiss.
    static void cancel(const DispatchFunction& dispatch);

    // The callback runs after every change until the subscription goes.
    platform::Subscription observe(std::function<void()> changed);

private:
    void announce();

    SubdivisionFraction selectedTimeSignature_{4, 4};
    std::vector<SubdivisionFraction> customSegments_;
    std::vector<int> addSegmentBinding_{3, 1};
    Mode mode_ = Mode::common;

    struct Observers;
    std::shared_ptr<Observers> observers_;
};

} // namespace tactivo

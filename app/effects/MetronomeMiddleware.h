#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/store/Middleware.h"
#include "app/store/TactivoActions.h"
#include "core/model/Subdivision.h"

namespace tactivo {

class SubdivisionManager;

// Applies every edit of the metronome being played (from the screens, the
// editors, the keyboard, the lock screen and the watch) to the subdivision
// manager's current metronome, reloads sounds and MIDI programs where a change
// needs it, dispatches follow-ups, and stores the result as the current
// metronome before the action passes on, so the reducers already see it.
//
// A rule whose result leaves its range changes nothing (only the practice
// timer clamps). Values that arrive from outside (typed, from the watch, from
// MIDI) are checked the same way: nothing here stores a non-finite number, a
// time signature part outside 1-199, or a MIDI value that does not fit.
//
// Main thread, inside the store's dispatch. Made with make_shared: the chain
// holds it through shared_from_this.
class MetronomeMiddleware : public std::enable_shared_from_this<MetronomeMiddleware> {
public:
    // Sends a subdivision's MIDI program change (the MIDI bridge's
    // loadSubdivision); empty when the engine has no MIDI bridge.
    using LoadMIDISubdivision = std::function<void(const Subdivision& subdivision)>;

    explicit MetronomeMiddleware(std::shared_ptr<SubdivisionManager> subdivisionManager,
                                 LoadMIDISubdivision loadMIDISubdivision = {});
    virtual ~MetronomeMiddleware() = default;
    MetronomeMiddleware(const MetronomeMiddleware&) = delete;
    MetronomeMiddleware& operator=(const MetronomeMiddleware&) = delete;

    // `value` 0-1; the probability is its hundredfold, cut toward zero.
    virtual void setSubdivisionProbability(const std::string& subdivisionID, float value);
    // A volume below the variation's minimum pulls the minimum down with it.
    virtual void setSubdivisionVolume(const std::string& subdivisionID, float value);
    // Sets the time signature and stretches every step sequence that spanned
    // exactly one bar to span one bar of the new meter.
    virtual void applyTimeSignature(std::vector<std::int64_t> numerators, std::vector<std::int64_t> denominators);

    std::function<DispatchFunction(DispatchFunction next)> middleware(DispatchFunction dispatch, GetState getState);

    const std::shared_ptr<SubdivisionManager> subdivisionManager;

private:
    // False for the actions this middleware leaves alone (no save step).
    bool apply(const TactivoActions& action, const DispatchFunction& dispatch);
    void save(const GetState& getState) const;

    std::optional<Subdivision> findSubdivision(const std::string& subdivisionID) const;
    void loadMIDI(const Subdivision& subdivision) const;

    void setMetronome(const Metronome& metronome);
    void addSubdivision(Subdivision subdivision);

    // Tempo, bar and count rules; time signature.
    void upDownPressed(const TactivoActions::UpDownPressed& pressed);
    void upDownValueEntered(const TactivoActions::UpDownValueEntered& entered, const DispatchFunction& dispatch);
    void stepTempo(std::int64_t step);
    void tapTempo(std::int64_t tapped);
    void stepTimeSignature(std::int64_t step);
    void enterTimeSignature(const std::vector<std::int64_t>& numerators, const std::vector<std::int64_t>& denominators,
                            const DispatchFunction& dispatch);
    void keyCommandPressed(const std::string& key);
    void returnToAudibleBars();

    // One subdivision through a generic control.
    void switchChanged(const TactivoActions::SwitchChanged& change);
    void sliderChanged(const TactivoActions::SliderChanged& change);
    void segmentedChanged(const TactivoActions::SegmentedChanged& change, const DispatchFunction& dispatch);
    void radioChanged(const TactivoActions::RadioChanged& change, const DispatchFunction& dispatch);
    void buttonPressed(const TactivoActions::ButtonPressed& press);
    void matchSwing(const std::string& subdivisionID, bool applyToAll);
    void reorderSubdivision(const std::string& subdivisionID, std::int64_t moveBy);

    // Step and MIDI step data.
    void shiftSequencerData(const std::string& subdivisionID, std::int64_t shiftBy);
    void shiftMIDIData(const std::string& subdivisionID, std::int64_t shiftBy);
    void changeMIDIChannel(const std::string& subdivisionID, std::int64_t channel);
    void changeMIDIPatch(const std::string& subdivisionID, std::int64_t patch);

    LoadMIDISubdivision loadMIDISubdivision_;
    // The latest tapped tempos (at most three) while the tempo stays where the
    // last tap left it; a tempo set any other way starts a new run.
    std::vector<std::int64_t> tapRun_;
    std::optional<float> tapRunTempo_;
};

} // namespace tactivo

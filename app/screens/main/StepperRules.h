#pragma once

#include "app/store/KeyboardType.h"
#include "app/store/UpDownControlTypes.h"
#include "app/store/UpDownValueType.h"
#include "core/model/Metronome.h"
#include "core/model/MetronomeState.h"

#include <array>
#include <chrono>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tactivo {

// What a stepper asks for when the user types its value.
struct StepperEntry {
    std::string title;
    std::string message;
    KeyboardType keyboardType = KeyboardType::numbersAndPunctuation;
    std::string rejectionMessage;
};

struct StepperEntryResult {
    enum class Outcome {
        accepted, // dispatch `values` in order
        rejected, // show "Not valid" with the kind's rejection message
        ignored,  // change nothing, show nothing
    };
    Outcome outcome = Outcome::rejected;
    std::vector<UpDownValueType> values;
};

// The ten steppers of the controls field, in strip order.
constexpr std::array<UpDownControlTypes, 10> controlsStripOrder{
    UpDownControlTypes::tempo,           UpDownControlTypes::timeSignature,       UpDownControlTypes::audibleBars,
    UpDownControlTypes::inaudibleBars,   UpDownControlTypes::downbeatEvery,       UpDownControlTypes::repeatBar,
    UpDownControlTypes::tempoAlteration, UpDownControlTypes::tempoAlterationBars, UpDownControlTypes::countoff,
    UpDownControlTypes::metronomeTimer,
};

namespace stepper {

// The title line above a stepper; empty for tapTempo.
std::string title(UpDownControlTypes kind);
// tempo, tempoAlteration and metronomeTimer repeat while an arrow is held.
bool holdRepeats(UpDownControlTypes kind);
StepperEntry entry(UpDownControlTypes kind);
StepperEntryResult parseEntry(UpDownControlTypes kind, const std::string& text);

// The step of the k-th tick (1 = the immediate one) of a held arrow whose
// base step is ±10.
std::int64_t holdStep(UpDownControlTypes kind, std::int64_t baseStep, std::int64_t tick);

// The value button's text for a strip stepper.
std::string valueText(UpDownControlTypes kind, const Metronome& metronome, const MetronomeState& state);

// Texts read from the user: a whole number is an optional sign and decimal
// digits within 64 bits; a decimal is an optional sign, digits and at most one
// point, read as a finite single-precision number (no exponent, hex, nan or inf).
std::optional<std::int64_t> parseWholeNumber(const std::string& text);
std::optional<float> parseDecimal(const std::string& text);

} // namespace stepper

// The subdivision row's measures for a row of size width × height.
struct SubdivisionRowLayout {
    double columnWidth = 40.0;
    std::int64_t capacity = 0;
    bool scrolls = false;
    double spacing = 0.0;
    bool sideBySide = false;
};
SubdivisionRowLayout subdivisionRowLayout(double width, double height, std::int64_t count);

// The main queue's clock as a steady time point, so taps follow a test's
// virtual clock.
std::function<std::chrono::steady_clock::time_point()> mainClockNow();

// The page a paged strip rests on: x / w rounded half away from zero; 0 for w 0.
std::int64_t pageForOffset(double offsetX, double pageWidth);

} // namespace tactivo

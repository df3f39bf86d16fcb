/*
 * Turns the text a user types into a stepper into store value changes, gives each stepper its
 * title and entry prompt, and formats each stepper's current value for its button. parseEntry
 * chooses a parser by control kind. Every parser builds on parseWholeNumber or parseDecimal and
 * returns accepted with value changes to dispatch in order, rejected, or ignored. valueText reads
 * the Metronome and its MetronomeState back the other way, and stored offsets are undone there:
 * repeatBar is stored one below the typed count and shown one above the stored one. The file also
 * holds the subdivision row's layout measures, an adapter that reads the main queue's clock as a
 * steady time point, and page rounding for a paged strip.
 */
#include "app/screens/main/StepperRules.h"

#include "core/model/Metronome.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainRunner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tactivo::stepper {

namespace {

// Output longer than the 64-byte buffer is cut short by snprintf. Callers pass only "%.0f" or
// "%.01f" with a bpm or step, which stay well inside it.
std::string formatted(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Non-finite values count as not whole, so they take the one-decimal format. For example, 120.0 is
// whole and 120.5 is not.
bool isWhole(double value)
{
    return std::isfinite(value) && value == std::floor(value);
}

// Maps only ASCII A–Z, whatever the locale. Every other byte passes through unchanged.
std::string lowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

// Starts with one empty piece, so n separators always give n+1 pieces and there is always a
// pieces[0]. For example, "4/" gives {"4", ""} and "" gives {""}.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == separator)
            pieces.emplace_back();
        else
            pieces.back().push_back(c);
    }
    return pieces;
}

StepperEntryResult accepted(std::vector<UpDownValueType> values)
{
    return {StepperEntryResult::Outcome::accepted, std::move(values)};
}
StepperEntryResult rejected()
{
    return {StepperEntryResult::Outcome::rejected, {}};
}
StepperEntryResult ignored()
{
    return {StepperEntryResult::Outcome::ignored, {}};
}

// A typed meter part must be a beat count or note value the model can hold.
bool isMeterNumber(std::int64_t value)
{
    return value >= 1 && value <= 199;
}

// Spaces are removed first, so "3/8 + 2" becomes "3/8+2". That text splits into the parts "3/8"
// and "2", giving numerators {3, 2} and denominators {8, 4}. An empty part, as in "4+", fails
// parseWholeNumber and rejects the whole entry.
StepperEntryResult parseTimeSignature(const std::string& typed)
{
    std::string text;
    for (char c : typed)
        if (c != ' ')
            text.push_back(c);
    std::vector<std::int64_t> numerators;
    std::vector<std::int64_t> denominators;
    for (const std::string& part : split(text, '+')) {
        const std::vector<std::string> pieces = split(part, '/');
        const std::optional<std::int64_t> numerator = parseWholeNumber(pieces[0]);
        if (!numerator || !isMeterNumber(*numerator))
            return rejected();
        // A part typed without a denominator counts in quarter notes.
        std::int64_t denominator = 4;
        if (pieces.size() > 1) {
            const std::optional<std::int64_t> typedDenominator = parseWholeNumber(pieces[1]);
            if (!typedDenominator || !isMeterNumber(*typedDenominator))
                return rejected();
            denominator = *typedDenominator;
        }
        numerators.push_back(*numerator);
        denominators.push_back(denominator);
    }
    // Parts the meter holds can still add up to a longer bar than it plays;
    // refused here, the entry says so, where the store would drop it unseen.
    if (!Metronome::isValidTimeSignature(numerators, denominators))
        return rejected();
    return accepted({UpDownValueType::changeTimeSignature(numerators, denominators)});
}

// A '%' anywhere switches to random mode, with every '%' stripped. The inaudible stepper stores
// the complement, so "30%" typed there sets the audible chance to 70. A percentage outside 0–100
// is ignored rather than rejected. The enabled flag comes first in each accepted list, so the
// count or chance is applied after the mode change.
StepperEntryResult parseBars(UpDownControlTypes kind, const std::string& text)
{
    const bool audible = kind == UpDownControlTypes::audibleBars;
    if (text.find('%') != std::string::npos) {
        std::string rest;
        for (char c : text)
            if (c != '%')
                rest.push_back(c);
        const std::optional<std::int64_t> chance = parseWholeNumber(rest);
        if (!chance || *chance < 0 || *chance > 100)
            return ignored();
        return accepted({UpDownValueType::changeRandomAudibleBarsEnabled(true),
                         UpDownValueType::changeRandomAudibleBarsChance(audible ? *chance : 100 - *chance)});
    }
    // "All" is matched case-sensitively and only for the audible stepper. It means one audible bar
    // and no inaudible bars, which valueText shows back as "All".
    if (audible && text == "All")
        return accepted({UpDownValueType::changeRandomAudibleBarsEnabled(false), UpDownValueType::changeAudibleBars(1),
                         UpDownValueType::changeInaudibleBars(0)});
    const std::optional<std::int64_t> bars = parseWholeNumber(text);
    if (!bars || *bars < 0)
        return rejected();
    return accepted(
        {UpDownValueType::changeRandomAudibleBarsEnabled(false),
         audible ? UpDownValueType::changeAudibleBars(*bars) : UpDownValueType::changeInaudibleBars(*bars)});
}

// Accepts "none" in any case, a bare number of seconds, "m:s", or "h:m:s". Empty pieces are
// dropped, so "5:" reads as 5 seconds and ":" leaves no pieces and is rejected. For example,
// "1:30" gives 90 and "1:02:03" gives 3723. A count of two, or more than three, pieces reads only
// the first and last pieces.
StepperEntryResult parseTimer(const std::string& text)
{
    if (lowercased(text) == "none")
        return accepted({UpDownValueType::changeMetronomeTimer(0)});
    if (text.find(':') == std::string::npos && !parseWholeNumber(text))
        return rejected();
    std::vector<std::string> pieces;
    for (std::string& piece : split(text, ':'))
        if (!piece.empty())
            pieces.push_back(std::move(piece));
    std::optional<std::int64_t> hours;
    std::optional<std::int64_t> minutes;
    std::optional<std::int64_t> seconds;
    if (pieces.size() == 1) {
        seconds = parseWholeNumber(pieces[0]);
    } else if (pieces.size() == 3) {
        hours = parseWholeNumber(pieces[0]);
        minutes = parseWholeNumber(pieces[1]);
        seconds = parseWholeNumber(pieces[2]);
    } else if (pieces.size() >= 2) {
        minutes = parseWholeNumber(pieces.front());
        seconds = parseWholeNumber(pieces.back());
    }
    // At least one piece must parse; any other piece counts as 0 through value_or.
    if (!hours && !minutes && !seconds)
        return rejected();
    // Wide arithmetic: typed pieces near the 64-bit limit must not wrap into range.
    const __int128 total = static_cast<__int128>(hours.value_or(0)) * 3600 +
                           static_cast<__int128>(minutes.value_or(0)) * 60 + seconds.value_or(0);
    // Totals above 216000 seconds are ignored, not rejected. The lower bound keeps the cast back
    // to 64 bits in range.
    if (total > 216000 || total < std::numeric_limits<std::int64_t>::min())
        return ignored();
    return accepted({UpDownValueType::changeMetronomeTimer(static_cast<std::int64_t>(total))});
}

// The offset is subtracted after the minimum check. repeatBar passes 1, so a typed 3 is stored as
// 2, and valueText adds the 1 back.
StepperEntryResult wholeAtLeast(const std::string& text, std::int64_t minimum, UpDownValueType (*make)(std::int64_t),
                                std::int64_t offset = 0)
{
    const std::optional<std::int64_t> value = parseWholeNumber(text);
    if (!value || *value < minimum)
        return rejected();
    return accepted({make(*value - offset)});
}

} // namespace

// Drops one leading '+' because from_chars accepts a leading '-' but not '+'. For example, "+42"
// gives 42, while "4 2", "" and "-" give nullopt. Values beyond 64 bits make from_chars report out
// of range, which also returns nullopt.
std::optional<std::int64_t> parseWholeNumber(const std::string& text)
{
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    const bool negative = !digits.empty() && digits.front() == '-';
    const std::string_view unsignedDigits = negative ? digits.substr(1) : digits;
    if (unsignedDigits.empty() ||
        !std::all_of(unsignedDigits.begin(), unsignedDigits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// Both ".5" and "5." pass, since only one digit and at most one point are required. from_chars
// reads the sign-bearing text in fixed format, so an exponent never parses. A value too large for
// a float fails there as well.
std::optional<float> parseDecimal(const std::string& text)
{
    std::string_view number = text;
    if (!number.empty() && number.front() == '+')
        number.remove_prefix(1);
    std::string_view body = number;
    if (!body.empty() && body.front() == '-')
        body.remove_prefix(1);
    std::size_t digitCount = 0;
    std::size_t points = 0;
    for (char c : body) {
        if (c >= '0' && c <= '9')
            ++digitCount;
        else if (c == '.')
            ++points;
        else
            return std::nullopt;
    }
    if (digitCount == 0 || points > 1)
        return std::nullopt;
    float value = 0.0f;
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The trailing return covers values outside the enumerators.
std::string title(UpDownControlTypes kind)
{
    switch (kind) {
    case UpDownControlTypes::tempo:
        return "Tempo (tap/hold):";
    case UpDownControlTypes::timeSignature:
        return "Time signature:";
    case UpDownControlTypes::downbeatEvery:
        return "Downbeat every _ bars:";
    case UpDownControlTypes::repeatBar:
        return "Play bar _ times:";
    case UpDownControlTypes::audibleBars:
        return "Audible for _ bars:";
    case UpDownControlTypes::inaudibleBars:
        return "Inaudible for _ bars:";
    case UpDownControlTypes::tempoAlteration:
        return "Tempo alteration:";
    case UpDownControlTypes::tempoAlterationBars:
        return "Alter tempo _ bars:";
    case UpDownControlTypes::countoff:
        return "Count off _ bars:";
    case UpDownControlTypes::metronomeTimer:
        return "Metronome timer:";
    case UpDownControlTypes::tapTempo:
        return {};
    }
    return {};
}

bool holdRepeats(UpDownControlTypes kind)
{
    return kind == UpDownControlTypes::tempo || kind == UpDownControlTypes::tempoAlteration ||
           kind == UpDownControlTypes::metronomeTimer;
}

// The fields are, in order, title, message, keyboard and rejection message. Only tempo asks for
// the number pad.
StepperEntry entry(UpDownControlTypes kind)
{
    const KeyboardType punctuation = KeyboardType::numbersAndPunctuation;
    switch (kind) {
    case UpDownControlTypes::tempo:
        return {"Tempo", "Enter a tempo (1-500)", KeyboardType::numberPad, "Please enter a number between 1-500"};
    case UpDownControlTypes::timeSignature:
        return {"Time signature", "Enter beats per measure n/n (use 4 + 3 + 5 for compound meters)", punctuation,
                "Please enter valid numbers between 0 and 200"};
    case UpDownControlTypes::downbeatEvery:
        return {"Downbeat", "Downbeat every __ bars", punctuation, "Please enter a number 0 or greater"};
    case UpDownControlTypes::repeatBar:
        return {"Play bar", "Play bar __ times", punctuation, "Please enter a number 1 or greater"};
    case UpDownControlTypes::audibleBars:
        return {"Audible", "Audible for __ bars", punctuation, "Please enter a number 0 or greater"};
    case UpDownControlTypes::inaudibleBars:
        return {"Inaudible", "Inaudible for __ bars", punctuation, "Please enter a number 0 or greater"};
    case UpDownControlTypes::tempoAlteration:
        return {"Tempo alteration", "Tempo alteration", punctuation, "Please enter a valid number"};
    case UpDownControlTypes::tempoAlterationBars:
        return {"Tempo alteration bars", "Alter tempo __ bars", punctuation, "Please enter a number 1 or greater"};
    case UpDownControlTypes::countoff:
        return {"Countoff", "Count off __ bars", punctuation, "Please enter a number 0 or greater"};
    case UpDownControlTypes::metronomeTimer:
        return {"Metronome timer", "Metronome timer (minutes:seconds)", punctuation,
                "Please enter a time (60:00 or less) in either seconds or minutes:seconds format"};
    case UpDownControlTypes::tapTempo:
        return {};
    }
    return {};
}

// Each branch's accepted values match what valueText reads back for the same kind.
StepperEntryResult parseEntry(UpDownControlTypes kind, const std::string& text)
{
    switch (kind) {
    case UpDownControlTypes::tempo: {
        const std::optional<float> tempo = parseDecimal(text);
        // The bounds give a tempo range of (0, 500]; for example, 0 is rejected and 500 is
        // accepted.
        if (!tempo || !(*tempo > 0.0f && *tempo <= 500.0f))
            return rejected();
        return accepted({UpDownValueType::changeTempo(*tempo)});
    }
    case UpDownControlTypes::timeSignature:
        return parseTimeSignature(text);
    case UpDownControlTypes::downbeatEvery:
        return wholeAtLeast(text, 0, &UpDownValueType::changeDownbeatEvery);
    case UpDownControlTypes::repeatBar:
        return wholeAtLeast(text, 1, &UpDownValueType::changeRepeatForBars, 1);
    case UpDownControlTypes::audibleBars:
    case UpDownControlTypes::inaudibleBars:
        return parseBars(kind, text);
    case UpDownControlTypes::tempoAlteration: {
        // "None" is case-sensitive here, while countoff and the timer lowercase first. Any finite
        // decimal, including a negative one, becomes the alteration step.
        if (text == "None")
            return accepted({UpDownValueType::changeTempoAlteration(0.0f)});
        const std::optional<float> step = parseDecimal(text);
        if (!step)
            return rejected();
        return accepted({UpDownValueType::changeTempoAlteration(*step)});
    }
    case UpDownControlTypes::tempoAlterationBars:
        return wholeAtLeast(text, 1, &UpDownValueType::changeTempoAlterationBars);
    case UpDownControlTypes::countoff:
        if (lowercased(text) == "none")
            return accepted({UpDownValueType::changeCountoff(0)});
        return wholeAtLeast(text, 0, &UpDownValueType::changeCountoff);
    case UpDownControlTypes::metronomeTimer:
        return parseTimer(text);
    case UpDownControlTypes::tapTempo:
        // Typed text for tapTempo changes nothing and shows nothing.
        return ignored();
    }
    return rejected();
}

// Only the timer speeds up while held. Ticks 1–3 keep the base step, ticks 4–8 move 60 seconds and
// later ticks move 300, each signed by the base step. For example, base −10 at tick 5 gives −60,
// and base 10 at tick 12 gives 300.
std::int64_t holdStep(UpDownControlTypes kind, std::int64_t baseStep, std::int64_t tick)
{
    if (kind != UpDownControlTypes::metronomeTimer || tick < 4)
        return baseStep;
    const std::int64_t magnitude = tick <= 8 ? 60 : 300;
    return baseStep < 1 ? -magnitude : magnitude;
}

std::string valueText(UpDownControlTypes kind, const Metronome& metronome, const MetronomeState& state)
{
    auto number = [](std::int64_t value) { return std::to_string(value); };
    switch (kind) {
    case UpDownControlTypes::tempo: {
        const double bpm = metronome.bpm();
        // "%.01f" means one decimal place, so a tempo of 120.25 shows as "120.2" or "120.3" by
        // printf rounding, while 120 shows as "120".
        return isWhole(bpm) ? formatted("%.0f", bpm) : formatted("%.01f", bpm);
    }
    case UpDownControlTypes::timeSignature:
        return metronome.timeSignatureString();
    case UpDownControlTypes::audibleBars:
        // In random mode both bar steppers show percentages that add up to 100. Otherwise a
        // pattern with no inaudible bars reads "All", which is the text parseBars accepts back.
        if (metronome.randomAudibleBars)
            return number(metronome.audibleBarsProbability) + "%";
        if (metronome.totalInaudibleBars() == 0)
            return "All";
        return number(metronome.totalAudibleBars());
    case UpDownControlTypes::inaudibleBars:
        if (metronome.randomAudibleBars)
            return number(100 - metronome.audibleBarsProbability) + "%";
        return number(metronome.totalInaudibleBars());
    case UpDownControlTypes::downbeatEvery:
        return number(metronome.downbeatEvery);
    case UpDownControlTypes::repeatBar:
        // Undoes the offset of 1 that parseEntry subtracts for repeatBar.
        return number(metronome.repeatForBars + 1);
    case UpDownControlTypes::tempoAlteration: {
        const float step = metronome.tempoVariationIncrement;
        if (step == 0.0f)
            return "None";
        if (step > 0.0f)
            return "+" + (isWhole(step) ? formatted("%.0f", step) : formatted("%.01f", step));
        // Negative steps use the shortest round-trip form from to_chars. ".0" is appended unless
        // there is already a point, an exponent 'e' or the 'n' of inf or nan. For example, −2
        // shows as "-2.0" and −2.5 as "-2.5".
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, step);
        std::string text(buffer, result.ptr);
        if (text.find_first_of(".en") == std::string::npos)
            text += ".0";
        return text;
    }
    case UpDownControlTypes::tempoAlterationBars:
        return number(metronome.tempoVariationBarsBetweenIncrements);
    case UpDownControlTypes::countoff:
        return metronome.countoffLength > 0 ? number(metronome.countoffLength) : "None";
    case UpDownControlTypes::metronomeTimer: {
        if (metronome.metronomeTimerInSeconds <= 0)
            return "None";
        // Played time past the timer shows as nothing left, not as a negative time.
        const std::int64_t remaining =
            std::max<std::int64_t>(0, metronome.metronomeTimerInSeconds - state.metronomePlayedForTimeInSeconds);
        // Minutes are not wrapped into hours. For example, 3723 seconds left shows as "62:03".
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(remaining / 60),
                      static_cast<long long>(remaining % 60));
        return buffer;
    }
    case UpDownControlTypes::tapTempo:
        return {};
    }
    return {};
}

} // namespace tactivo::stepper

namespace tactivo {

// Rows shorter than 120 use 80-wide side-by-side columns; taller rows use 40-wide columns.
// Capacity is the whole number of columns that fit, minus 2, and 0 under 3 columns or for a
// non-finite ratio. For example, width 400 and height 200 give 10 columns and a capacity of 8.
// With count 5 the row does not scroll and the spacing is (400 − 200) / 6 ≈ 33.3. With count 8 it
// scrolls but keeps the even spacing of (400 − 320) / 9 ≈ 8.9, and only count 9 and up fall back
// to 1.5 columns, which is 60.
SubdivisionRowLayout subdivisionRowLayout(double width, double height, std::int64_t count)
{
    SubdivisionRowLayout layout;
    layout.sideBySide = height < 120.0;
    layout.columnWidth = layout.sideBySide ? 80.0 : 40.0;
    const double columns = width / layout.columnWidth;
    layout.capacity = columns >= 3.0 && std::isfinite(columns) ? static_cast<std::int64_t>(columns) - 2 : 0;
    layout.scrolls = !(count < layout.capacity);
    layout.spacing = layout.capacity < count
                         ? 1.5 * layout.columnWidth
                         : (width - layout.columnWidth * static_cast<double>(count)) / static_cast<double>(count + 1);
    return layout;
}

// The closure reads the main runner's now(), in seconds, on every call rather than once. It
// truncates that time to steady_clock ticks measured from the clock's epoch.
std::function<std::chrono::steady_clock::time_point()> mainClockNow()
{
    return [] {
        const std::chrono::duration<double> seconds(platform::DispatchQueue::mainRunner()->now());
        return std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(seconds));
    };
}

// Rounds half away from zero. For example, offset 150 over width 100 gives page 2, and −150 gives
// −2.
std::int64_t pageForOffset(double offsetX, double pageWidth)
{
    if (pageWidth == 0.0 || !std::isfinite(offsetX / pageWidth))
        return 0;
    return static_cast<std::int64_t>(std::round(offsetX / pageWidth));
}

} // namespace tactivo

/*
 * Turns each setting of one subdivision into a Binding: a getter that looks the subdivision up
 * through the Source each time it is read, and a setter that turns the new value into one store
 * action and hands it to the Source's dispatch. The anonymous helpers build picker columns, widen
 * picker rows and route show-or-hide dispatches through the Source's animated hook. Pickers
 * exchange row indexes, so several getters shift the stored number by one to land on the row of
 * the column their setter sends. The static helpers map sound names to picker rows and convert
 * colours between packed integers and 0-to-1 components.
 */
#include "app/editors/SubdivisionSettingsBindingProvider.h"

#include "core/model/MetronomeSoundTypes.h"
#include "platform/foundation/Console.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tactivo {

namespace {

using Source = SubdivisionSettingsBindingProvider::Source;

// One picker column holding the integers first...last.
std::vector<PickerValue> integerColumn(std::int64_t first, std::int64_t last)
{
    // Called here with first no greater than last; integerColumn(0, 15) gives 16 values, so row 5
    // stands for the value 5.
    std::vector<PickerValue> column;
    column.reserve(static_cast<std::size_t>(last - first + 1));
    for (std::int64_t value = first; value <= last; ++value)
        column.emplace_back(value);
    return column;
}

// Picker rows arrive as int; the radio action takes 64-bit indexes, one per column, in column
// order.
std::vector<std::int64_t> indexes(const std::vector<int>& rows)
{
    return std::vector<std::int64_t>(rows.begin(), rows.end());
}

std::string listText(const std::vector<int>& values)
{
    // Formats rows for the console: {0, 3} becomes "[0, 3]", an empty list "[]".
    std::string text = "[";
    for (std::size_t index = 0; index < values.size(); ++index) {
        if (index > 0)
            text += ", ";
        text += std::to_string(values[index]);
    }
    return text + "]";
}

void runAnimated(const Source& source, const std::function<void()>& change)
{
    // Without an animated hook the change runs at once; with one, the hook is given the change and
    // decides how to run it.
    if (source.animated)
        source.animated(change);
    else
        change();
}

// Bindings read the subdivision again when called, never when made.
template <typename T, typename Get, typename Set> Binding<T> make(const Source& source, Get get, Set set)
{
    // The getter and the setter each hold their own copy of the Source and of the given lambda.
    // The setter reads the subdivision at the moment of setting and passes it along with the
    // value, so the action names the identifier the subdivision has then.
    return Binding<T>{
        [source, get] { return get(source.subdivision()); },
        [source, set](const T& value) { set(source, source.subdivision(), value); },
    };
}

} // namespace

SubdivisionSettingsBindingProvider::SubdivisionSettingsBindingProvider(Source source) : source_(std::move(source))
{ }

Binding<float> SubdivisionSettingsBindingProvider::probabilityBinding() const
{
    // Stored as a whole percent and read as 0 to 1: a probability of 75 reads 0.75. The setter
    // sends the slider's value as it comes, without scaling it back.
    return make<float>(
        source_, [](const Subdivision& subdivision) { return static_cast<float>(subdivision.probability) / 100.0f; },
        [](const Source& source, const Subdivision& subdivision, float value) {
            source.dispatch(TactivoActions::sliderChanged(ControlType::probability(subdivision.subdivisionID), value));
        });
}

Binding<bool> SubdivisionSettingsBindingProvider::mutedBinding() const
{
    return make<bool>(
        source_, [](const Subdivision& subdivision) { return subdivision.isMuted; },
        [](const Source& source, const Subdivision& subdivision, bool value) {
            // Goes through the animated hook so the form may animate whatever the switch shows or
            // hides.
            runAnimated(source, [&] {
                source.dispatch(TactivoActions::switchChanged(ControlType::muted(subdivision.subdivisionID), value));
            });
        });
}

Binding<bool> SubdivisionSettingsBindingProvider::volumeVariationBinding() const
{
    // Turning variation on swaps the single Volume row for Max volume, Min volume and % variation,
    // which is why the dispatch is animated.
    return make<bool>(
        source_, [](const Subdivision& subdivision) { return subdivision.volumeVariation; },
        [](const Source& source, const Subdivision& subdivision, bool value) {
            runAnimated(source, [&] {
                source.dispatch(
                    TactivoActions::switchChanged(ControlType::volumeVariation(subdivision.subdivisionID), value));
            });
        });
}

Binding<float> SubdivisionSettingsBindingProvider::volumeVariationChanceBinding() const
{
    // Same percent-to-fraction scaling as the probability: a stored 40 reads 0.4.
    return make<float>(
        source_,
        [](const Subdivision& subdivision) { return static_cast<float>(subdivision.volumeVariationChance) / 100.0f; },
        [](const Source& source, const Subdivision& subdivision, float value) {
            source.dispatch(
                TactivoActions::sliderChanged(ControlType::volumeVariation(subdivision.subdivisionID), value));
        });
}

Binding<float> SubdivisionSettingsBindingProvider::volumeBinding() const
{
    // Read by both the single Volume slider and the Max volume slider, so with variation on the
    // volume level is the maximum.
    return make<float>(
        source_, [](const Subdivision& subdivision) { return subdivision.volumeLevel; },
        [](const Source& source, const Subdivision& subdivision, float value) {
            // The maximum never goes below the minimum while the volume varies.
            if (subdivision.volumeVariation && value < subdivision.minVolumeLevel)
                return;
            source.dispatch(TactivoActions::sliderChanged(ControlType::volume(subdivision.subdivisionID), value));
        });
}

Binding<float> SubdivisionSettingsBindingProvider::minVolumeBinding() const
{
    return make<float>(
        source_, [](const Subdivision& subdivision) { return subdivision.minVolumeLevel; },
        [](const Source& source, const Subdivision& subdivision, float value) {
            // The mirror rule: while variation is on, a minimum above the current maximum is
            // dropped, e.g. max 0.6 and a new min 0.7 dispatches nothing. An equal value passes.
            if (subdivision.volumeVariation && subdivision.volumeLevel < value)
                return;
            source.dispatch(TactivoActions::sliderChanged(ControlType::minVolume(subdivision.subdivisionID), value));
        });
}

Binding<std::int64_t> SubdivisionSettingsBindingProvider::subdivisionTypeBinding() const
{
    // Row 0 of the Sound/MIDI control is sound, row 1 is MIDI.
    return make<std::int64_t>(
        source_,
        [](const Subdivision& subdivision) { return std::int64_t(subdivision.midiProperties.useMIDI ? 1 : 0); },
        [](const Source& source, const Subdivision& subdivision, std::int64_t value) {
            runAnimated(source, [&] {
                source.dispatch(
                    TactivoActions::segmentedChanged(ControlType::useMIDI(subdivision.subdivisionID), value));
            });
        });
}

Binding<std::int64_t> SubdivisionSettingsBindingProvider::midiDestinationBinding() const
{
    return make<std::int64_t>(
        source_,
        [](const Subdivision& subdivision) {
            // Row 0 is the internal synth and row 1 external, so the flag reads inverted.
            return std::int64_t(subdivision.midiProperties.useInternalSynth ? 0 : 1);
        },
        [](const Source& source, const Subdivision& subdivision, std::int64_t value) {
            source.dispatch(
                TactivoActions::segmentedChanged(ControlType::midiInternalSynth(subdivision.subdivisionID), value));
        });
}

Binding<std::int64_t> SubdivisionSettingsBindingProvider::midiChannelBinding() const
{
    return make<std::int64_t>(
        source_, [](const Subdivision& subdivision) { return std::int64_t(subdivision.midiProperties.midiChannel); },
        [](const Source& source, const Subdivision& subdivision, std::int64_t value) {
            // Writes the incoming row to the console before dispatching.
            platform::Console::printLine("Newval: " + std::to_string(value));
            // The column holds channels 0 to 15 and the getter returns the stored channel, so row
            // and channel coincide; the form labels row 0 as "1".
            source.dispatch(TactivoActions::radioChanged(ControlType::midiChannel(subdivision.subdivisionID),
                                                         {integerColumn(0, 15)}, {value}));
        });
}

Binding<std::int64_t> SubdivisionSettingsBindingProvider::midiProgramBinding() const
{
    // Program -1 sits at row 0 of the column -1 to 127, hence the plus one: program 0 reads row 1.
    return make<std::int64_t>(
        source_, [](const Subdivision& subdivision) { return subdivision.midiProperties.programNumber + 1; },
        [](const Source& source, const Subdivision& subdivision, std::int64_t value) {
            source.dispatch(TactivoActions::radioChanged(ControlType::midiPatch(subdivision.subdivisionID),
                                                         {integerColumn(-1, 127)}, {value}));
        });
}

Binding<std::int64_t>
SubdivisionSettingsBindingProvider::soundBinding(const std::vector<std::string>& customSounds) const
{
    return make<std::int64_t>(
        source_,
        [customSounds](const Subdivision& subdivision) {
            // The choices are rebuilt from the imported sounds at each read; an unknown sample
            // reads as the fallback row of soundIndex.
            return soundIndex(subdivision.sampleName, soundChoices(customSounds));
        },
        [customSounds](const Source& source, const Subdivision& subdivision, std::int64_t value) {
            // Each choice becomes one list of picker values, in soundChoices order, and the chosen
            // row goes out as the only index.
            std::vector<std::vector<PickerValue>> values;
            for (const auto& choice : soundChoices(customSounds))
                values.emplace_back(choice.begin(), choice.end());
            source.dispatch(TactivoActions::radioChanged(ControlType::sound(subdivision.subdivisionID),
                                                         std::move(values), {value}));
        });
}

Binding<bool> SubdivisionSettingsBindingProvider::sequencedBinding() const
{
    return make<bool>(
        source_, [](const Subdivision& subdivision) { return subdivision.isSequenced; },
        [](const Source& source, const Subdivision& subdivision, bool value) {
            // Turning the sequencer on shows the step strip and Sequence length rows, so the
            // dispatch is animated.
            runAnimated(source, [&] {
                source.dispatch(
                    TactivoActions::switchChanged(ControlType::sequencer(subdivision.subdivisionID), value));
            });
        });
}

Binding<std::int64_t> SubdivisionSettingsBindingProvider::sequenceLengthBinding() const
{
    // Lengths 1 to 200 sit at rows 0 to 199: a length of 8 reads row 7.
    return make<std::int64_t>(
        source_, [](const Subdivision& subdivision) { return subdivision.sequenceLengthInSubdivisions - 1; },
        [](const Source& source, const Subdivision& subdivision, std::int64_t value) {
            source.dispatch(TactivoActions::radioChanged(ControlType::sequenceLength(subdivision.subdivisionID),
                                                         {integerColumn(1, 200)}, {value}));
        });
}

Binding<std::vector<int>> SubdivisionSettingsBindingProvider::durationBinding() const
{
    return make<std::vector<int>>(
        source_,
        [](const Subdivision& subdivision) {
            // Both parts are 1-based values in columns of 1 to 100: a 3/2 duration reads rows {2,
            // 1}.
            return std::vector<int>{static_cast<int>(subdivision.numerator - 1),
                                    static_cast<int>(subdivision.denominator - 1)};
        },
        [](const Source& source, const Subdivision& subdivision, const std::vector<int>& rows) {
            // Rows go out as given, one per column, numerator first.
            source.dispatch(TactivoActions::radioChanged(ControlType::duration(subdivision.subdivisionID),
                                                         {integerColumn(1, 100), integerColumn(1, 100)},
                                                         indexes(rows)));
        });
}

Binding<std::int64_t> SubdivisionSettingsBindingProvider::offsetIncrementBinding() const
{
    // The offset column starts at 0, so the stored increment is its own row.
    return make<std::int64_t>(
        source_, [](const Subdivision& subdivision) { return subdivision.offsetIncrement; },
        [](const Source& source, const Subdivision& subdivision, std::int64_t value) {
            source.dispatch(TactivoActions::radioChanged(ControlType::offsetIncrement(subdivision.subdivisionID),
                                                         {integerColumn(0, 100)}, {value}));
        });
}

Binding<std::vector<int>> SubdivisionSettingsBindingProvider::offsetFractionBinding() const
{
    return make<std::vector<int>>(
        source_,
        [](const Subdivision& subdivision) {
            // Same 1-based mapping as the duration: an offset fraction of 1/2 reads rows {0, 1};
            // the rows are also written to the console.
            const std::vector<int> rows{static_cast<int>(subdivision.offsetNumerator - 1),
                                        static_cast<int>(subdivision.offsetDenominator - 1)};
            platform::Console::printLine("Returning " + listText(rows));
            return rows;
        },
        [](const Source& source, const Subdivision& subdivision, const std::vector<int>& rows) {
            // Writes the rows to the console, then sends them one per column as the duration does.
            platform::Console::printLine("New vals: " + listText(rows));
            source.dispatch(TactivoActions::radioChanged(ControlType::offsetFraction(subdivision.subdivisionID),
                                                         {integerColumn(1, 100), integerColumn(1, 100)},
                                                         indexes(rows)));
        });
}

Binding<bool> SubdivisionSettingsBindingProvider::swingsBinding() const
{
    return make<bool>(
        source_, [](const Subdivision& subdivision) { return subdivision.swings; },
        [](const Source& source, const Subdivision& subdivision, bool value) {
            // Turning swing on shows Swing amount and Match swing amount, so the dispatch is
            // animated.
            runAnimated(source, [&] {
                source.dispatch(TactivoActions::switchChanged(ControlType::swings(subdivision.subdivisionID), value));
            });
        });
}

Binding<float> SubdivisionSettingsBindingProvider::swingAmountBinding() const
{
    // The swing percentage passes through unscaled both ways, unlike the whole-percent
    // probability.
    return make<float>(
        source_, [](const Subdivision& subdivision) { return subdivision.swingPercentage; },
        [](const Source& source, const Subdivision& subdivision, float value) {
            source.dispatch(TactivoActions::sliderChanged(ControlType::swingAmount(subdivision.subdivisionID), value));
        });
}

Binding<SubdivisionColorComponents> SubdivisionSettingsBindingProvider::colorBinding() const
{
    // The getter unpacks the stored colour; the setter packs the components and sends them as a
    // button press that carries the colour.
    return make<SubdivisionColorComponents>(
        source_, [](const Subdivision& subdivision) { return colorComponents(subdivision.color); },
        [](const Source& source, const Subdivision& subdivision, const SubdivisionColorComponents& color) {
            source.dispatch(TactivoActions::buttonPressed(
                ControlType::subdivisionColor(subdivision.subdivisionID, packedColor(color))));
        });
}

std::string SubdivisionSettingsBindingProvider::soundName(const std::vector<std::string>& customSounds) const
{
    // Matched on the whole sample name list. Unlike soundIndex there is no Woodblock fallback
    // here.
    const auto choices = soundChoices(customSounds);
    const auto sampleName = subdivision().sampleName;
    const auto found = std::find(choices.begin(), choices.end(), sampleName);
    if (found == choices.end())
        return "(unknown)";
    const auto names = readableSoundNames(customSounds);
    const auto index = static_cast<std::size_t>(found - choices.begin());
    // Both lists begin with the imported sounds, so they line up index for index only as far as
    // the two built-in lists do; an index past the names reads "(unknown)".
    return index < names.size() ? names[index] : "(unknown)";
}

std::vector<std::vector<std::string>>
SubdivisionSettingsBindingProvider::soundChoices(const std::vector<std::string>& customSounds)
{
    // Imported sounds come first, each as a one-name list, so with two imports the first built-in
    // choice sits at index 2.
    std::vector<std::vector<std::string>> choices;
    for (const auto& name : customSounds)
        choices.push_back({name});
    for (auto& builtIn : MetronomeSoundTypes::getSoundStrings())
        choices.push_back(std::move(builtIn));
    return choices;
}

std::vector<std::string>
SubdivisionSettingsBindingProvider::readableSoundNames(const std::vector<std::string>& customSounds)
{
    // Same order as soundChoices: imported names first, then the built-in readable names.
    std::vector<std::string> names = customSounds;
    for (auto& builtIn : MetronomeSoundTypes::readableSoundStrings())
        names.push_back(std::move(builtIn));
    return names;
}

std::int64_t SubdivisionSettingsBindingProvider::soundIndex(const std::vector<std::string>& sampleName,
                                                            const std::vector<std::vector<std::string>>& choices)
{
    // A choice counts only when its whole name list equals the wanted one.
    const auto position = [&choices](const std::vector<std::string>& wanted) -> std::optional<std::int64_t> {
        const auto found = std::find(choices.begin(), choices.end(), wanted);
        if (found == choices.end())
            return std::nullopt;
        return static_cast<std::int64_t>(found - choices.begin());
    };
    if (auto index = position(sampleName))
        return *index;
    // An unknown name falls back to the row of "Woodblock (Medium)" as a one-name choice, else to
    // row 0.
    return position({"Woodblock (Medium)"}).value_or(0);
}

SubdivisionColorComponents SubdivisionSettingsBindingProvider::colorComponents(std::optional<std::int64_t> color)
{
    // Red from bits 16 to 23, green from 8 to 15, blue from 0 to 7: the packed value 4294934272
    // reads red 1.0, green 127/255 ≈ 0.498, blue 0.
    const std::int64_t value = color.value_or(0);
    return SubdivisionColorComponents{static_cast<double>((value >> 16) & 255) / 255.0,
                                      static_cast<double>((value >> 8) & 255) / 255.0,
                                      static_cast<double>(value & 255) / 255.0, 1.0};
}

std::int64_t SubdivisionSettingsBindingProvider::packedColor(const SubdivisionColorComponents& color)
{
    const auto byte = [](double component) {
        // Scaled and truncated, not rounded: 0.5 becomes trunc(127.5) = 127.
        const double scaled = std::trunc(component * 255.0);
        // Nothing a colour dialog gives, but no undefined conversion either.
        if (std::isnan(scaled))
            return std::int64_t(0);
        // The ±1e10 clamp keeps the conversion to a 64-bit integer defined for infinite or huge
        // inputs; values outside 0 to 255 are otherwise kept as they are.
        return static_cast<std::int64_t>(std::clamp(scaled, -1.0e10, 1.0e10));
    };
    // Red 1, green 0.5, blue 0, alpha 1 gives 255·2^24 + 255·2^16 + 127·2^8 + 0 = 4294934272.
    return byte(color.alpha) * (std::int64_t(1) << 24) + byte(color.red) * (std::int64_t(1) << 16) +
           byte(color.green) * (std::int64_t(1) << 8) + byte(color.blue);
}

} // namespace tactivo

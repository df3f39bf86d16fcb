/*
 * Reads metronome settings saved in older property-list layouts into a Metronome. Both readers
 * first apply readCurrentLayout. They then gather the meter keys into a Meter, which
 * setTimeSignature turns into numerators over fixed denominators of 4, and they finish with
 * fillMissingSequenceLengths. The older layout also builds layers from a list of names and applies
 * per-layer dictionaries, keyed by layer name, to the matching subdivisions. Decoding errors are
 * rethrown with atKey at each level, so an error names the chain of keys that led to the failing
 * value.
 */
#include "core/model/LegacyMetronomeReader.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/StoredNumber.h"

namespace tactivo {

using platform::PropertyList;
using platform::PropertyListError;

namespace {

using Keys = LegacyMetronomeReader::OldCodingKeys;

// One element that is not an integer makes the whole list fail, and the error does not say which
// position failed.
std::vector<std::int64_t> decodeIntegerList(const PropertyList& value)
{
    std::vector<std::int64_t> integers;
    for (const PropertyList& element : value.decode<PropertyList::Array>())
        integers.push_back(element.decode<std::int64_t>());
    return integers;
}

// A per-layer dictionary: layer name -> value of type T.
template <class T> std::map<std::string, T> decodePerLayer(const PropertyList& value)
{
    std::map<std::string, T> perLayer;
    for (const auto& entry : value.decode<PropertyList::Dictionary>()) {
        try {
            // If a layer name occurs twice, its last value is kept.
            perLayer.insert_or_assign(entry.key, entry.value.decode<T>());
        } catch (const PropertyListError& error) {
            // Tags the error with the layer name; the caller then adds the outer key.
            throw error.atKey(entry.key);
        }
    }
    return perLayer;
}

template <class T> std::map<std::string, T> decodePerLayer(const PropertyList::Dictionary& container, const char* key)
{
    const PropertyList* value = container.find(key);
    // The key is required: a missing one throws instead of giving an empty map. So an old file
    // with layer names must also hold sound types, numerators and denominators.
    if (value == nullptr)
        throw PropertyListError::keyNotFound(key);
    try {
        return decodePerLayer<T>(*value);
    } catch (const PropertyListError& error) {
        throw error.atKey(key);
    }
}

template <class T> const T* entryFor(const std::map<std::string, T>& perLayer, const std::string& name)
{
    auto found = perLayer.find(name);
    // The returned pointer is valid only while the map lives.
    return found == perLayer.end() ? nullptr : &found->second;
}

template <class T, class Apply>
void applyPerLayer(std::vector<Subdivision>& layers, const std::map<std::string, T>& perLayer, Apply apply)
{
    for (Subdivision& layer : layers) {
        // Layers without an entry keep their values, and entries that name no existing layer are
        // ignored.
        if (const T* entry = entryFor(perLayer, layer.subdivisionID))
            apply(layer, *entry);
    }
}

// Layers named by the old "subdivision_names" list.
std::vector<Subdivision> makeNamedLayers(std::vector<std::string> names, const PropertyList::Dictionary& container)
{
    auto soundTypes = decodePerLayer<std::string>(container, Keys::soundTypes);
    auto numerators = decodePerLayer<std::int64_t>(container, Keys::subdivisionNumerators);
    auto denominators = decodePerLayer<std::int64_t>(container, Keys::subdivisionDenominators);

    // Every named layout gets a downbeat layer, appended after the listed names when they lack
    // one. names is taken by value, so the caller's list is not changed.
    if (std::find(names.begin(), names.end(), "downbeat") == names.end())
        names.emplace_back("downbeat");

    // Fallback ratios for the standard layer names, used when a stored ratio is missing or out of
    // range.
    static const std::map<std::string_view, std::pair<std::int64_t, std::int64_t>> ratiosByName = {
        {"4th", {1, 1}}, {"8th", {2, 1}}, {"16th", {4, 1}}, {"4thTrip", {3, 2}}, {"8thTrip", {3, 1}},
    };

    std::vector<Subdivision> layers;
    for (const std::string& name : names) {
        Subdivision layer;
        layer.subdivisionID = name;
        const std::string* sound = entryFor(soundTypes, name);
        // "Pop" was the old default sound; sound loading falls back for it.
        layer.sampleName = {sound ? *sound : std::string("Pop")};
        // A part no editor could set counts as missing, so the name decides.
        const std::int64_t* numerator = entryFor(numerators, name);
        const std::int64_t* denominator = entryFor(denominators, name);
        // A stored part outside 1 to largestRatioPart is treated as absent. For example, "8th"
        // stored with denominator 0 falls back to 2/1 from the table.
        if (numerator && !isStoredIntegerInRange(*numerator, 1, Subdivision::largestRatioPart))
            numerator = nullptr;
        if (denominator && !isStoredIntegerInRange(*denominator, 1, Subdivision::largestRatioPart))
            denominator = nullptr;
        // The downbeat always gets 0/1, whatever was stored. "downbeat" is not in the table, so
        // the lookup below leaves that ratio alone.
        if (name == "downbeat") {
            layer.isDownbeat = true;
            layer.numerator = 0;
            layer.denominator = 1;
        } else if (numerator && denominator) {
            layer.numerator = *numerator;
            layer.denominator = *denominator;
        }
        // A name outside the table with an incomplete stored ratio keeps Subdivision's default
        // ratio.
        if (name == "downbeat" || !numerator || !denominator) {
            if (auto ratio = ratiosByName.find(name); ratio != ratiosByName.end()) {
                layer.numerator = ratio->second.first;
                layer.denominator = ratio->second.second;
            }
        }
        // A name listed twice produces two layers.
        layers.push_back(std::move(layer));
    }
    return layers;
}

std::optional<std::int64_t> checkedStep(std::int64_t bar, std::int64_t position, std::int64_t numerator)
{
    std::int64_t product;
    std::int64_t step;
    // The step index is position plus bar times the layer's numerator: bar 2, position 1 and
    // numerator 4 give 9. If the product or the sum overflows int64, the step is dropped.
    if (__builtin_mul_overflow(bar, numerator, &product) || __builtin_add_overflow(position, product, &step))
        return std::nullopt;
    return step;
}

} // namespace

void LegacyMetronomeReader::setTimeSignature(Metronome& metronome, const Meter& meter)
{
    // A compound meter gets one numerator per segment, each over 4; a simple meter gets its beats
    // over 4.
    if (meter.isCompound) {
        metronome.setTimeSignatureNumerators(meter.segments);
        metronome.setTimeSignatureDenominators(std::vector<std::int64_t>(meter.segments.size(), 4));
    } else {
        metronome.setTimeSignatureNumerators({meter.beats});
        metronome.setTimeSignatureDenominators({4});
    }
    // Called once both lists are set, and they always have the same length.
    metronome.keepOnlyAValidTimeSignature();
}

void LegacyMetronomeReader::readLastVersionLayout(Metronome& metronome, const PropertyList::Dictionary& container)
{
    // Current-layout keys are read first, and the loop below only looks at the three meter keys.
    metronome.readCurrentLayout(container);
    Meter meter;
    // Meter fields whose keys are absent keep Meter's defaults.
    for (const auto& entry : container) {
        try {
            if (entry.key == LastVersionCodingKeys::isCompoundMeter)
                meter.isCompound = entry.value.decode<bool>();
            else if (entry.key == LastVersionCodingKeys::compoundSegments)
                meter.segments = decodeIntegerList(entry.value);
            else if (entry.key == LastVersionCodingKeys::timeSignature)
                meter.beats = entry.value.decode<std::int64_t>();
        } catch (const PropertyListError& error) {
            throw error.atKey(entry.key);
        }
    }
    setTimeSignature(metronome, meter);
    // Runs last, after the time signature is set.
    metronome.fillMissingSequenceLengths();
}

void LegacyMetronomeReader::readOldLayout(Metronome& metronome, const PropertyList::Dictionary& container)
{
    metronome.readCurrentLayout(container);

    // Named layers are built before the key loop, so the per-layer keys reach them whatever order
    // the container iterates in.
    if (const PropertyList* names = container.find(Keys::subdivisionNames)) {
        std::vector<std::string> layerNames;
        try {
            for (const PropertyList& name : names->decode<PropertyList::Array>())
                layerNames.push_back(name.decode<std::string>());
        } catch (const PropertyListError& error) {
            // A name that is not a string fails the whole list, and the error is tagged with the
            // list's key.
            throw error.atKey(Keys::subdivisionNames);
        }
        // Named layers are appended after any layers already in subdivisions.
        for (Subdivision& layer : makeNamedLayers(std::move(layerNames), container))
            metronome.subdivisions.push_back(std::move(layer));
    }

    Meter meter;
    std::vector<Subdivision>& layers = metronome.subdivisions;
    for (const auto& entry : container) {
        const std::string& key = entry.key;
        const PropertyList& value = entry.value;
        try {
            if (key == Keys::metronomeName)
                metronome.metronomeName = value.decode<std::string>();
            else if (key == Keys::bpm)
                metronome.readTempo(value);
            else if (key == Keys::downbeatEvery)
                readStoredInteger(metronome.downbeatEvery, value, 0);
            else if (key == Keys::repeatForBars)
                readStoredInteger(metronome.repeatForBars, value, 0);
            else if (key == Keys::independence)
                metronome.independenceModeOn = value.decode<bool>();
            else if (key == Keys::totalPlayedBars)
                readStoredInteger(metronome.totalAudibleBars_, value, 0);
            else if (key == Keys::totalQuietBars)
                readStoredInteger(metronome.totalInaudibleBars_, value, 0);
            else if (key == Keys::isCompoundMeter)
                meter.isCompound = value.decode<bool>();
            else if (key == Keys::compoundSegments)
                meter.segments = decodeIntegerList(value);
            else if (key == Keys::timeSignature)
                meter.beats = value.decode<std::int64_t>();
            else if (key == Keys::randomOrSequencer)
                applyPerLayer(layers, decodePerLayer<bool>(value),
                              [](Subdivision& layer, bool on) { layer.isSequenced = on; });
            else if (key == Keys::probabilities)
                applyPerLayer(layers, decodePerLayer<std::int64_t>(value), [](Subdivision& layer, std::int64_t chance) {
                    // A chance outside 0 to 100 is skipped, and the layer keeps its earlier value.
                    if (isStoredIntegerInRange(chance, 0, 100))
                        layer.probability = chance;
                });
            else if (key == Keys::playerVolumes)
                applyPerLayer(layers, decodePerLayer<float>(value), [](Subdivision& layer, float volume) {
                    // Volumes outside 0 to 1 are skipped in the same way.
                    if (isStoredNumberInRange(volume, 0.0f, 1.0f))
                        layer.volumeLevel = volume;
                });
            else if (key == Keys::swings)
                applyPerLayer(layers, decodePerLayer<bool>(value),
                              [](Subdivision& layer, bool on) { layer.swings = on; });
            else if (key == Keys::swingAmounts) {
                // The one old key whose malformed value is ignored.
                std::map<std::string, double> amounts;
                try {
                    // If decoding fails, amounts stays empty and no layer changes.
                    amounts = decodePerLayer<double>(value);
                } catch (const PropertyListError&) {
                }
                applyPerLayer(layers, amounts, [](Subdivision& layer, double amount) {
                    // The double is narrowed to float before the range check, and the narrowed
                    // value is what gets stored.
                    if (isStoredNumberInRange(static_cast<float>(amount), 0.0f, 1.0f))
                        layer.swingPercentage = static_cast<float>(amount);
                });
            } else if (key == Keys::volumeVariations) {
                // This key requires three companion dictionaries as well. If one is missing it
                // throws, and the outer catch reports the error under this key.
                auto variations = decodePerLayer<bool>(value);
                auto volumes = decodePerLayer<float>(container, Keys::playerVolumes);
                auto minimums = decodePerLayer<float>(container, Keys::playerMinVolumes);
                auto chances = decodePerLayer<std::int64_t>(container, Keys::volumeVariationChances);
                for (Subdivision& layer : layers) {
                    const bool* variation = entryFor(variations, layer.subdivisionID);
                    const float* volume = entryFor(volumes, layer.subdivisionID);
                    const float* minimum = entryFor(minimums, layer.subdivisionID);
                    const std::int64_t* chance = entryFor(chances, layer.subdivisionID);
                    // A layer changes only when all four entries exist. The flag is then set even
                    // if a number is out of range and skipped.
                    if (variation && volume && minimum && chance) {
                        layer.volumeVariation = *variation;
                        // The playerVolumes branch writes the same value under the same check, so
                        // the order of the two keys in the container makes no difference.
                        if (isStoredNumberInRange(*volume, 0.0f, 1.0f))
                            layer.volumeLevel = *volume;
                        if (isStoredNumberInRange(*minimum, 0.0f, 1.0f))
                            layer.minVolumeLevel = *minimum;
                        if (isStoredIntegerInRange(*chance, 0, 100))
                            layer.volumeVariationChance = *chance;
                    }
                }
            } else if (key == Keys::sequencerData) {
                // Every step is checked up front so that a step that is not a flag throws before
                // any layer is converted, because convertOldSequencerData itself skips such
                // entries silently.
                const PropertyList::Dictionary& perLayer = value.decode<PropertyList::Dictionary>();
                // Every inner value must be a dictionary of flags.
                for (const auto& layerEntry : perLayer) {
                    try {
                        for (const auto& step : layerEntry.value.decode<PropertyList::Dictionary>()) {
                            try {
                                step.value.decode<bool>();
                            } catch (const PropertyListError& error) {
                                throw error.atKey(step.key);
                            }
                        }
                    } catch (const PropertyListError& error) {
                        throw error.atKey(layerEntry.key);
                    }
                }
                // Each layer's numerator, already set by this point, turns bar numbers into step
                // indices.
                for (Subdivision& layer : layers)
                    layer = convertOldSequencerData(perLayer, layer);
            }
        } catch (const PropertyListError& error) {
            // Tags the error with this key; errors from deeper levels already carry their inner
            // keys.
            throw error.atKey(key);
        }
    }

    setTimeSignature(metronome, meter);
    metronome.fillMissingSequenceLengths();
}

Subdivision LegacyMetronomeReader::convertOldSequencerData(const PropertyList::Dictionary& sequencerData,
                                                           const Subdivision& layer)
{
    // A layer with no entry, or whose entry is not a dictionary, is returned unchanged with its
    // old sequencer data.
    const PropertyList* steps = sequencerData.find(layer.subdivisionID);
    if (steps == nullptr || !steps->isDictionary())
        return layer;
    std::map<std::int64_t, bool> converted;
    // Keys read "<bar>-<position>", and anything after a second dash is ignored: "2-1-x" with
    // numerator 4 gives step 9.
    for (const auto& entry : steps->asDictionary()) {
        auto on = entry.value.tryDecode<bool>();
        std::string_view key = entry.key;
        std::size_t dash = key.find('-');
        // Entries whose value is not a flag, or whose key has no dash, are skipped.
        if (!on || dash == std::string_view::npos)
            continue;
        std::string_view rest = key.substr(dash + 1);
        auto bar = PropertyList::Dictionary::integerKey(key.substr(0, dash));
        auto position = PropertyList::Dictionary::integerKey(rest.substr(0, rest.find('-')));
        // Entries whose bar or position cannot be read as an integer are skipped.
        if (!bar || !position)
            continue;
        if (auto step = checkedStep(*bar, *position, layer.numerator))
            converted.insert_or_assign(*step, *on);
    }
    Subdivision result = layer;
    // The converted map replaces the layer's sequencer data entirely, so a dictionary with no
    // usable entries clears it.
    result.sequencerData = std::move(converted);
    return result;
}

} // namespace tactivo

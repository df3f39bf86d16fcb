#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/MIDINote.h"
#include "core/model/MetronomePresetType.h"
#include "core/model/MetronomeItem.h"
#include "platform/foundation/PropertyList.h"

namespace tactivo {

// One click layer of a metronome: `numerator` evenly spaced clicks in every
// `denominator` quarter-note beats, with its sounds, gain, chance, swing,
// offset, step sequence and MIDI settings. Also saved alone as a preset.
class Subdivision : public MetronomeItem {
public:
    // The layer's MIDI settings.
    struct MIDIProperties {
        bool useMIDI = false;
        bool useInternalSynth = true;
        // -1: no program chosen, none is sent.
        std::int64_t programNumber = 0;
        std::uint8_t midiChannel = 0;
        // Step index -> notes played on that step.
        std::map<std::int64_t, std::vector<MIDINote>> midiNotes;
        bool velocityControlledByVolume = true;

        // Keyed form, six keys in file order.
        platform::PropertyList encode() const;
        // Every key required and strictly typed; "midiChannel" within 0-255.
        static MIDIProperties decode(const platform::PropertyList& value);

        friend bool operator==(const MIDIProperties&, const MIDIProperties&) = default;
    };

    // Key texts of the keyed form; file format, used exactly.
    struct CodingKeys {
        static constexpr const char* subdivisionID = "name";
        static constexpr const char* numerator = "numerator";
        static constexpr const char* denominator = "denominator";
        static constexpr const char* volumeLevel = "volume";
        static constexpr const char* minVolumeLevel = "min_volume";
        static constexpr const char* volumeVariation = "volume_variation";
        static constexpr const char* volumeVariationChance = "volume_variation_chance";
        static constexpr const char* isMuted = "is_muted";
        static constexpr const char* swings = "swings";
        static constexpr const char* swingPercentage = "swings_amount";
        static constexpr const char* probability = "probability";
        static constexpr const char* sequencerData = "sequencer_data";
        static constexpr const char* isSequenced = "is_sequenced";
        static constexpr const char* sequenceLengthInSubdivisions = "sequenceLengthInSubdivisions";
        static constexpr const char* sequenceRepeatType = "sequenceRepeatType";
        static constexpr const char* isFromPreset = "is_from_preset";
        static constexpr const char* presetImage = "preset_image_name";
        static constexpr const char* offsetIncrement = "beat_offset";
        static constexpr const char* offsetNumerator = "beat_offset_numerator";
        static constexpr const char* offsetDenominator = "beat_offset_denominator";
        static constexpr const char* presetName = "preset_name";
        static constexpr const char* sampleName = "sound_type";
        static constexpr const char* isEveryBeat = "isEveryBeat";
        static constexpr const char* midiProperties = "midiProperties";
        static constexpr const char* color = "color";
        // Read from old presets, never written.
        static constexpr const char* presetLength = "preset_length";
        static constexpr const char* presetRepeatStyle = "preset_repeat_style";
    };

    // The largest part of a duration or an offset unit, and the largest offset,
    // the editors can set; readers take nothing beyond (a numerator of 0 marks
    // the downbeat layer).
    static constexpr std::int64_t largestRatioPart = 100;
    // The longest sequence the editors can make: one bar of 199 whole-note
    // beats in clicks of a 100/1 layer, as a time-signature change rescales it
    // (picked lengths stop at 200).
    static constexpr std::int64_t largestSequenceLength = 199 * 4 * 100;

    // Every field at its default, with a fresh random identifier.
    Subdivision();
    // Out of line: inline, every file that copies a layer compiled the copy
    // of each of its members again.
    Subdivision(const Subdivision&);
    Subdivision(Subdivision&&) noexcept;
    Subdivision& operator=(const Subdivision&);
    Subdivision& operator=(Subdivision&&) noexcept;
    ~Subdivision() override;

    // The every-beat layer: one "Clave" click on each beat of every segment.
    static Subdivision everyBeat();

    // Stored fields, in interface order.
    std::string subdivisionID; // uppercase UUID text by default
    std::vector<std::string> sampleName{std::string()};
    bool isDownbeat = false;
    bool isEveryBeat = false;
    float volumeLevel = 1.0f;
    float minVolumeLevel = 0.0f;
    std::int64_t volumeVariationChance = 50;
    bool volumeVariation = false;
    bool isMuted = false;
    float calculatedVolume = 0.0f; // never written to files
    float swingPercentage = 0.5f;
    bool swings = false;
    std::int64_t probability = 100;
    std::int64_t numerator = 1;
    std::int64_t denominator = 1;
    bool isSequenced = false;
    std::map<std::int64_t, bool> sequencerData; // step index -> sound (true) or rest
    std::int64_t sequenceLengthInSubdivisions = 0;
    MetronomePresetType sequenceRepeatType = MetronomePresetType::loop;
    bool isFromPreset = false;
    std::string presetName;
    std::optional<std::string> presetImage;
    std::int64_t offsetIncrement = 0;
    std::int64_t offsetNumerator = 1;
    std::int64_t offsetDenominator = 1;
    MIDIProperties midiProperties;
    std::optional<std::int64_t> color;

    // Sets `sequenceLengthInSubdivisions` to the number of this layer's clicks
    // that fit in a bar of `resolvedTimeSignature` quarter-note beats (at least 1).
    void setSubdivisionSequenceLengthsBasedOnMeter(float resolvedTimeSignature);

    // Clicks of this layer that fit in `lengthInBeats` beats: 1 for a downbeat
    // layer, 0 replaced by 1, and 1 where the count is not defined.
    std::int64_t sequenceLengthForBeats(float lengthInBeats) const;

    // Swing is offered only for layers with an even numerator.
    bool canSwing() const { return numerator % 2 == 0; }

    // Start offset in beats.
    double offset() const;

    // MetronomeItem: `presetName` when from a preset, else `subdivisionID`.
    std::string name() const override;
    void setName(const std::string& name) override;
    MetronomeItemType itemType() const override { return MetronomeItemType::subdivision; }

    // Keyed form: 25 keys in file order ("preset_image_name" and "color" only
    // when present). `isDownbeat` and `calculatedVolume` are not written.
    platform::PropertyList encode() const override;
    // Starts from a fresh default layer and overwrites what the data holds;
    // tolerant only where old files need it. Throws platform::PropertyListError.
    static Subdivision decode(const platform::PropertyList& value);

    // Hashing uses the identifier only: equal records hash equally, records
    // that differ only in their settings collide on purpose.
    std::size_t hashValue() const;

    friend bool operator==(const Subdivision& lhs, const Subdivision& rhs);
};

} // namespace tactivo

template <> struct std::hash<tactivo::Subdivision> {
    std::size_t operator()(const tactivo::Subdivision& subdivision) const noexcept { return subdivision.hashValue(); }
};

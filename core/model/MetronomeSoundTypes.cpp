/*
 * Holds the display name and sample file name of every built-in sound in one table indexed by
 * case, and builds the lists a sound picker offers. Lookups by case index the table directly,
 * while fromRawValue scans it for a display name. getSoundStrings puts the ten count names
 * together as one choice, followed by each of the 40 picker sounds as a one-name choice.
 * readableSoundStrings renders those same choices as text, in the same order.
 */
#include "core/model/MetronomeSoundTypes.h"

#include <array>

namespace tactivo {

namespace {

// Several display names share one sample; for example, "Crash Cymbal 2" and "Crash Cymbal" both
// play "Crash Cymbal". Rows must stay in enum order, because moving one changes the stored name of
// a case.
struct SoundEntry {
    std::string_view displayName;
    std::string_view sampleFileName;
};

// Indexed by MetronomeSoundTypes::Value.
constexpr std::array<SoundEntry, MetronomeSoundTypes::caseCount> sounds{{
    {"Snare", "Snare"},
    {"Closed High Hat", "Closed Hi Hat"},
    {"Hi Hat (Closed - Stick)", "Closed Hi Hat"},
    {"Bass Drum", "Bass Drum"},
    {"Tick", "Tick"},
    {"Woodblock Medium", "Woodblock Medium"},
    {"Tabla", "Tabla"},
    {"Tabla 2", "Tabla 2"},
    {"Shaker", "Shaker"},
    {"Cowbell", "Cowbell"},
    {"Cowbell 2", "Cowbell 2"},
    {"Closed Triangle", "Closed Triangle"},
    {"Triangle (Closed)", "Closed Triangle"},
    {"UREI", "UREI"},
    {"Snare 2", "Snare 2"},
    {"Snare 3", "Snare 3"},
    {"Ride Cymbal", "Ride Cymbal"},
    {"Ride Cymbal 2", "Ride Cymbal 2"},
    {"Crash Cymbal", "Crash Cymbal"},
    {"Crash Cymbal 2", "Crash Cymbal"},
    {"Tonal Percussion 1", "Tonal Percussion"},
    {"Tonal Percussion 2", "Tonal Percussion 2"},
    {"Clave", "Clave"},
    {"Castinet", "Castinet"},
    {"Hi Hat (Loose)", "Hi Hat Loose"},
    {"Clap", "Clap"},
    {"Hi Hat (Closed - Foot)", "Closed HH Foot"},
    {"Hi Hat (Closed - Stick) 2", "Closed HH Stick"},
    {"Conga (High)", "Conga High"},
    {"Conga (Low)", "Conga Low"},
    {"Guiro", "Guiro"},
    {"Bongo", "High Bongo"},
    {"Tom (High)", "High Tom"},
    {"Bass Drum 2", "Kick Drum"},
    {"Tom (Low)", "Low Tom"},
    {"Ride Cymbal (Bell)", "Ride Cymbal Bell"},
    {"Ride Cymbal 3", "Ride Cymbal 3"},
    {"Rimshot", "Rim Shot"},
    {"Rimshot 2", "Rim Shot 2"},
    {"Snare 4", "Snare 4"},
    {"Synth Bass", "Synth Bass"},
    {"Tambourine", "Tambourine"},
    {"Timbale (High)", "Timbale High"},
    {"Timbale (Low)", "Timbale Low"},
    {"Woodblock (Low)", "Woodblock Low"},
    {"Woodblock (Medium)", "Woodblock Medium"},
    {"Woodblock (High)", "Woodblock High"},
    {"1", "1"},
    {"2", "2"},
    {"3", "3"},
    {"4", "4"},
    {"5", "5"},
    {"6", "6"},
    {"7", "7"},
    {"8", "8"},
    {"9", "9"},
    {"10", "10"},
}};

} // namespace

// A linear scan that returns the case of the first row whose display name matches. "Tabla 2" gives
// tabla2, while "tabla 2" gives nullopt.
std::optional<MetronomeSoundTypes> MetronomeSoundTypes::fromRawValue(std::string_view displayName)
{
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        if (sounds[i].displayName == displayName)
            return MetronomeSoundTypes(static_cast<Value>(i));
    }
    return std::nullopt;
}

std::string_view MetronomeSoundTypes::rawValue() const
{
    // value_ indexes the table directly, so only the 57 declared cases have a row.
    return sounds[value_].displayName;
}

std::string_view MetronomeSoundTypes::sampleFileName() const
{
    return sounds[value_].sampleFileName;
}

// Builds each case by casting the indices 0 to caseCount - 1.
std::vector<MetronomeSoundTypes> MetronomeSoundTypes::allCases()
{
    std::vector<MetronomeSoundTypes> cases;
    cases.reserve(caseCount);
    for (std::size_t i = 0; i < caseCount; ++i)
        cases.emplace_back(static_cast<Value>(i));
    return cases;
}

// Leaves out the ten count names and seven other cases (closedHighHat, pop, triangleClosed,
// highHatClosedStick2, rideCymbalBell, rideCymbal3, synthBass). These still decode through
// fromRawValue but are not offered singly.
std::vector<MetronomeSoundTypes> MetronomeSoundTypes::allSounds()
{
    return {bassDrum,
            bassDrum2,
            bongo,
            castinet,
            clap,
            clave,
            congaLow,
            congaHigh,
            cowbell,
            cowbell2,
            crashCymbal,
            crashCymbal2,
            guiro,
            highHatClosedFoot,
            closedHighHatStick,
            highHatLoose,
            rideCymbal,
            rideCymbal2,
            rimshot,
            rimshot2,
            shaker,
            snare,
            snare2,
            snare3,
            snare4,
            tabla,
            tabla2,
            tambourine,
            tick,
            timbaleLow,
            timbaleHigh,
            tomLow,
            tomHigh,
            tonalPercussion,
            tonalPercussion2,
            closedTriangle,
            urei,
            woodblockLow,
            woodblockMedium,
            woodblockHigh};
}

// Choice 0 is the ten names "1" to "10" as one list; every later choice is a one-element list
// holding a sound's display name.
std::vector<std::vector<std::string>> MetronomeSoundTypes::getSoundStrings()
{
    std::vector<std::vector<std::string>> choices;
    std::vector<std::string> counts;
    for (Value count : {one, two, three, four, five, six, seven, eight, nine, ten})
        counts.emplace_back(MetronomeSoundTypes(count).rawValue());
    choices.push_back(std::move(counts));
    for (MetronomeSoundTypes sound : allSounds())
        choices.push_back({std::string(sound.rawValue())});
    return choices;
}

// A one-element list comes back as the bare name. Any other list becomes a bracketed,
// comma-separated list of quoted names, with quotes and backslashes escaped. {"1", "2"} gives
// ["1", "2"], and an empty list gives [].
std::string MetronomeSoundTypes::readableSoundString(const std::vector<std::string>& strings)
{
    if (strings.size() == 1)
        return strings.front();
    std::string text = "[";
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += '"';
        for (char c : strings[i]) {
            if (c == '"' || c == '\\')
                text += '\\';
            text += c;
        }
        text += '"';
    }
    text += ']';
    return text;
}

// Entry i describes getSoundStrings()[i], so the first entry is ["1", "2", ..., "10"].
std::vector<std::string> MetronomeSoundTypes::readableSoundStrings()
{
    std::vector<std::string> readable;
    for (const auto& choice : getSoundStrings())
        readable.push_back(readableSoundString(choice));
    return readable;
}

} // namespace tactivo

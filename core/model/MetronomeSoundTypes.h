#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tactivo {

// The built-in click sounds. A sound is known by its display name: that text is
// what a layer stores in `sampleName`, so every name here is file format.
class MetronomeSoundTypes {
public:
    enum Value : unsigned char {
        snare,
        closedHighHat,
        closedHighHatStick,
        bassDrum,
        tick,
        pop,
        tabla,
        tabla2,
        shaker,
        cowbell,
        cowbell2,
        closedTriangle,
        triangleClosed,
        urei,
        snare2,
        snare3,
        rideCymbal,
        rideCymbal2,
        crashCymbal,
        crashCymbal2,
        tonalPercussion,
        tonalPercussion2,
        clave,
        castinet,
        highHatLoose,
        clap,
        highHatClosedFoot,
        highHatClosedStick2,
        congaHigh,
        congaLow,
        guiro,
        bongo,
        tomHigh,
        bassDrum2,
        tomLow,
        rideCymbalBell,
        rideCymbal3,
        rimshot,
        rimshot2,
        snare4,
        synthBass,
        tambourine,
        timbaleHigh,
        timbaleLow,
        woodblockLow,
        woodblockMedium,
        woodblockHigh,
        one,
        two,
        three,
        four,
        five,
        six,
        seven,
        eight,
        nine,
        ten,
    };
    static constexpr std::size_t caseCount = 57;

    constexpr MetronomeSoundTypes(Value value) : value_(value) { }

    // Exact, case-sensitive match on the whole display name.
    static std::optional<MetronomeSoundTypes> fromRawValue(std::string_view displayName);

    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }

    // Display name.
    std::string_view rawValue() const;
    // Base name of the sample resource (extension "wav").
    std::string_view sampleFileName() const;

    // Every case in declaration order.
    static std::vector<MetronomeSoundTypes> allCases();
    // The 40 sounds offered singly, in picker order.
    static std::vector<MetronomeSoundTypes> allSounds();
    // The 41 choices as complete `sampleName` values: the ten counts first.
    static std::vector<std::vector<std::string>> getSoundStrings();
    // One name as itself; any other list as its bracketed, quoted form.
    static std::string readableSoundString(const std::vector<std::string>& strings);
    static std::vector<std::string> readableSoundStrings();

private:
    Value value_;
};

} // namespace tactivo

template <> struct std::hash<tactivo::MetronomeSoundTypes> {
    std::size_t operator()(tactivo::MetronomeSoundTypes sound) const noexcept
    {
        return std::hash<std::string_view>{}(sound.rawValue());
    }
};

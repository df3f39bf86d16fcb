/*
 * Holds one timeline point as a std::variant of five case structs, and kind() reads the variant's
 * active index as the Kind enum. Static factories build each case, the default constructor gives a
 * placeholder, and as<Case>() gives a pointer into the payload only when that case is active.
 * Callers can therefore branch on kind() or probe with as<>() without ever catching an exception.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace tactivo {

// What a point on the inspector's timeline is. The case order is also the
// index used when matching events by case.
class MetronomeEventType {
public:
    // Kind's values must follow Payload's alternatives one for one, since kind() casts the variant
    // index. Reordering or adding a case in only one of the two makes kind() report the wrong
    // case.
    enum class Kind : std::uint8_t { subdivision, beat, peak, measure, placeholder };

    struct Subdivision {
        std::string subdivisionID;
        std::int64_t subdivisionIndex = 0;
        std::int64_t totalSubdivisions = 0;
        std::int64_t subdivisionColor = -1;
        friend bool operator==(const Subdivision&, const Subdivision&) = default;
    };
    // The only case the peak search measures against.
    struct Beat {
        std::int64_t numberInMeasure = 0;
        std::int64_t numberInSegment = 0;
        std::int64_t measureNumber = 0;
        bool isCountoff = false;
        friend bool operator==(const Beat&, const Beat&) = default;
    };
    // A detected onset; -1 in a field means there is no such beat.
    struct Peak {
        double beatLength = -1.0;
        double previousBeatPosition = -1.0;
        double nextBeatPosition = -1.0;
        friend bool operator==(const Peak&, const Peak&) = default;
    };
    struct Measure {
        std::int64_t number = 0;
        friend bool operator==(const Measure&, const Measure&) = default;
    };
    struct Placeholder {
        friend bool operator==(const Placeholder&, const Placeholder&) = default;
    };

    using Payload = std::variant<Subdivision, Beat, Peak, Measure, Placeholder>;

    static MetronomeEventType subdivision(std::string subdivisionID, std::int64_t subdivisionIndex,
                                          std::int64_t totalSubdivisions, std::int64_t subdivisionColor)
    {
        // The ID string is taken by value and moved into the payload, so a caller passing a
        // temporary makes no copy.
        return MetronomeEventType(
            Subdivision{std::move(subdivisionID), subdivisionIndex, totalSubdivisions, subdivisionColor});
    }
    static MetronomeEventType beat(std::int64_t numberInMeasure, std::int64_t numberInSegment,
                                   std::int64_t measureNumber, bool isCountoff)
    {
        return MetronomeEventType(Beat{numberInMeasure, numberInSegment, measureNumber, isCountoff});
    }
    static MetronomeEventType peak(double beatLength, double previousBeatPosition, double nextBeatPosition)
    {
        return MetronomeEventType(Peak{beatLength, previousBeatPosition, nextBeatPosition});
    }
    static MetronomeEventType measure(std::int64_t number) { return MetronomeEventType(Measure{number}); }
    static MetronomeEventType placeholder() { return MetronomeEventType(Placeholder{}); }

    // A default-made type is a placeholder, so kind() gives Kind::placeholder, the fifth case with
    // index 4.
    MetronomeEventType() : payload_(Placeholder{}) { }
    explicit MetronomeEventType(Payload payload) : payload_(std::move(payload)) { }

    // For example, a Peak payload sits at variant index 2 and so reads as Kind::peak.
    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    const Payload& payload() const { return payload_; }

    // Case must be one of the five payload structs or this does not compile. The result is null
    // for any other active case, and it points into this object, so it lives only as long as the
    // payload is left unchanged.
    template <class Case> const Case* as() const { return std::get_if<Case>(&payload_); }

    // Case and every payload field.
    friend bool operator==(const MetronomeEventType&, const MetronomeEventType&) = default;

private:
    Payload payload_;
};

} // namespace tactivo

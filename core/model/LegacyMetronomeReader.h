#pragma once

#include <cstdint>
#include <vector>

#include "core/model/Metronome.h"
#include "platform/foundation/PropertyList.h"

namespace tactivo {

// Readers of the two metronome layouts older versions wrote. Nothing writes
// them: a metronome read here is saved back in the current layout.
class LegacyMetronomeReader {
public:
    // The key sets belong to the metronome's keyed form; kept here under
    // their short names for the readers.
    using LastVersionCodingKeys = Metronome::LastVersionCodingKeys;
    using OldCodingKeys = Metronome::OldCodingKeys;

    // Both read into a metronome holding the defaults and throw
    // platform::PropertyListError on a malformed value.
    static void readLastVersionLayout(Metronome& metronome, const platform::PropertyList::Dictionary& container);
    static void readOldLayout(Metronome& metronome, const platform::PropertyList::Dictionary& container);

    // The layer with its old "<bar>-<position>" sequencer keys turned into
    // step indexes (position + bar × numerator); unreadable keys are skipped.
    static Subdivision convertOldSequencerData(const platform::PropertyList::Dictionary& sequencerData,
                                               const Subdivision& layer);

private:
    struct Meter {
        bool isCompound = false;
        std::vector<std::int64_t> segments;
        std::int64_t beats = 0;
    };
    static void setTimeSignature(Metronome& metronome, const Meter& meter);
};

} // namespace tactivo

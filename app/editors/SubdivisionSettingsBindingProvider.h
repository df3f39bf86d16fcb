#pragma once

#include "app/editors/Binding.h"
#include "app/store/Middleware.h"
#include "core/model/Subdivision.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tactivo {

// A colour as the settings form reads and writes it: components from 0 to 1.
struct SubdivisionColorComponents {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;

    bool operator==(const SubdivisionColorComponents&) const = default;
};

// How a control edits one setting of one subdivision: a getter that reads the
// subdivision and a setter that dispatches one store action. Nothing here
// changes the model; the middlewares do, and the form redraws from the
// subdivision manager. Each binding holds a copy of the source, so a binding
// that outlives the form still reads and dispatches as it was made to.
class SubdivisionSettingsBindingProvider {
public:
    struct Source {
        // The subdivision of this moment: looked up again at every read.
        std::function<Subdivision()> subdivision;
        DispatchFunction dispatch;
        // Runs a dispatch that makes rows appear or disappear; the form may
        // animate them. Empty: the dispatch runs as it is.
        std::function<void(const std::function<void()>&)> animated;
    };

    explicit SubdivisionSettingsBindingProvider(Source source);

    Subdivision subdivision() const { return source_.subdivision(); }
    const DispatchFunction& dispatch() const { return source_.dispatch; }

    Binding<float> probabilityBinding() const;
    Binding<bool> mutedBinding() const;
    Binding<bool> volumeVariationBinding() const;
    Binding<float> volumeVariationChanceBinding() const;
    Binding<float> volumeBinding() const;
    Binding<float> minVolumeBinding() const;
    Binding<std::int64_t> subdivisionTypeBinding() const;
    Binding<std::int64_t> midiDestinationBinding() const;
    Binding<std::int64_t> midiChannelBinding() const;
    Binding<std::int64_t> midiProgramBinding() const;
    Binding<std::int64_t> soundBinding(const std::vector<std::string>& customSounds) const;
    Binding<bool> sequencedBinding() const;
    Binding<std::int64_t> sequenceLengthBinding() const;
    Binding<std::vector<int>> durationBinding() const;
    Binding<std::int64_t> offsetIncrementBinding() const;
    Binding<std::vector<int>> offsetFractionBinding() const;
    Binding<bool> swingsBinding() const;
    Binding<float> swingAmountBinding() const;
    Binding<SubdivisionColorComponents> colorBinding() const;

    // The readable name of the subdivision's sound, "(unknown)" when it is none of the choices.
    std::string soundName(const std::vector<std::string>& customSounds) const;

    // The sounds on offer: each imported sound alone, then the built-in choices.
    static std::vector<std::vector<std::string>> soundChoices(const std::vector<std::string>& customSounds);
    // Their names as shown, index for index with soundChoices().
    static std::vector<std::string> readableSoundNames(const std::vector<std::string>& customSounds);
    // Where the sample name sits among the choices, else "Woodblock (Medium)", else 0.
    static std::int64_t soundIndex(const std::vector<std::string>& sampleName,
                                   const std::vector<std::vector<std::string>>& choices);

    // The stored colour as components; the top byte is ignored, no colour reads black.
    static SubdivisionColorComponents colorComponents(std::optional<std::int64_t> color);
    // alpha·2^24 + red·2^16 + green·2^8 + blue, each component times 255
    // truncated and not clamped. 64 bits: an opaque colour does not fit 31.
    static std::int64_t packedColor(const SubdivisionColorComponents& color);

private:
    Source source_;
};

} // namespace tactivo

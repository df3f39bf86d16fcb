#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Metronome.h"
#include "platform/foundation/PropertyList.h"

namespace tactivo {

// Several metronomes sent together in one ".metronome" file, marked by
// "file_type" "metronome_package". Read only.
class MetronomePackage {
public:
    class DecodeError : public std::exception {
    public:
        enum class Kind { unknownType };

        explicit DecodeError(Kind kind) : kind_(kind) { }
        Kind kind() const { return kind_; }
        const char* what() const noexcept override { return "unknownType"; }

    private:
        Kind kind_;
    };

    std::optional<std::string> fileType;
    std::vector<Metronome> metronomes;

    // Throws PropertyListError for a missing or non-text "file_type" and
    // DecodeError for another kind; unusable "metronomes" read as none.
    static MetronomePackage decode(const platform::PropertyList& value);
};

} // namespace tactivo

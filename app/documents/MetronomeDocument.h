#pragma once

#include "app/documents/Document.h"
#include "core/model/Metronome.h"

#include <optional>

namespace tactivo {

// A saved metronome file as a document: its contents are the property-list
// form of one Metronome. Reading takes XML and binary property lists and the
// older layouts the Metronome decoding accepts; writing gives XML.
class MetronomeDocument : public Document {
public:
    using Document::Document;

    // Absent until a load succeeds; read it after the open has completed.
    std::optional<Metronome> metronome;

protected:
    // Empty data without a metronome.
    std::optional<std::string> contents() const override;
    bool load(std::string_view bytes) override;
};

} // namespace tactivo

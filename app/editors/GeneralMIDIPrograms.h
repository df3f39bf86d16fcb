#pragma once

#include <string>
#include <vector>

namespace tactivo {

// The 128 General MIDI Level 1 instrument names in program order (program 1
// of the standard at index 0). Built once, on first use.
const std::vector<std::string>& generalMIDIProgramNames();

// "None", then "<i>: <name>" for i from 0 to 127: the zero-based numbers that
// program-change messages carry. Built once, on first use.
const std::vector<std::string>& midiPatchChoices();

} // namespace tactivo

/*
 * Names the keyboard kinds a text entry may ask for, and renders each as the text of its case
 * name.
 */
#pragma once

#include <string>

namespace tactivo {

// The keyboard a text entry asks for.
enum class KeyboardType { defaultType, numberPad, numbersAndPunctuation, decimalPad };

inline std::string describe(KeyboardType value)
{
    switch (value) {
    case KeyboardType::defaultType:
        return "default";
    case KeyboardType::numberPad:
        return "numberPad";
    case KeyboardType::numbersAndPunctuation:
        return "numbersAndPunctuation";
    case KeyboardType::decimalPad:
        return "decimalPad";
    }
    // Reached only by a value cast from outside the four enumerators.
    return "default";
}

} // namespace tactivo

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tactivo::glintpad {

// The widget's console lines on standard output (no prefix), and their numbers
// printed the way the system describes them: a double 1 prints "1.0".
class WidgetConsole {
public:
    // Text without ending the line.
    static void write(std::string_view text);
    static void printLine(std::string_view text);

    // Everything written goes to `sink` instead while it is set (tests).
    static void setSinkForTesting(std::function<void(std::string_view)> sink);

    static std::string formatNumber(double value);
    static std::string formatNumber(std::int64_t value);
};

} // namespace tactivo::glintpad

#pragma once

#include "platform/foundation/NumberFormatting.h"

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace tactivo::platform {

// The program's diagnostic lines on standard output. Each line leaves in one
// write(2), so lines from different threads never mix. While a ConsoleCapture
// is alive the lines go to it instead (tests check them).
class Console {
public:
    // Writes text followed by a newline.
    static void printLine(std::string_view text);

    // The way the system prints several items: each item described, joined by
    // one blank. Numbers print as formatNumber does, booleans as "true"/"false".
    template <typename... Items> static void print(const Items&... items)
    {
        std::string line;
        bool first = true;
        ((appendItem(line, items, first)), ...);
        printLine(line);
    }

    // One item as print() writes it.
    template <typename Item> static std::string describe(const Item& item)
    {
        std::string text;
        bool first = true;
        appendItem(text, item, first);
        return text;
    }

private:
    template <typename Item> static void appendItem(std::string& line, const Item& item, bool& first)
    {
        if (!first)
            line += ' ';
        first = false;
        if constexpr (std::is_same_v<Item, bool>)
            line += item ? "true" : "false";
        else if constexpr (std::is_same_v<Item, char>)
            line += item;
        else if constexpr (std::is_arithmetic_v<Item>)
            line += formatNumber(item);
        else
            line += std::string_view(item);
    }
};

} // namespace tactivo::platform

/*
 * Builds the line "[category] text" and offers it to the console capture first. Only lines the
 * capture does not take go on to standard error.
 */
#include "platform/foundation/SystemLog.h"

#include "platform/foundation/ConsoleCapture.h"

#include <string>

namespace tactivo::platform {

namespace detail {
void writeStandardErrorLine(std::string_view text); // Console.cpp
}

void SystemLog::log(std::string_view category, std::string_view text)
{
    std::string line;
    // The three extra bytes are for '[', ']' and the space.
    line.reserve(category.size() + text.size() + 3);
    line += '[';
    line.append(category);
    line += "] ";
    line.append(text);
    if (ConsoleCapture::takeSystemLogLine(line))
        return;
    detail::writeStandardErrorLine(line);
}

} // namespace tactivo::platform

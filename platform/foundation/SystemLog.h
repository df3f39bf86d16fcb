#pragma once

#include <string_view>

namespace tactivo::platform {

// Stand-in for the system log: one stderr line "[category] text", kept apart
// from the exact lines the program prints on stdout.
class SystemLog {
public:
    static void log(std::string_view category, std::string_view text);
};

} // namespace tactivo::platform

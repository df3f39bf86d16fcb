#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace tactivo {

// Writes files for the share sheet into the program's private temporary
// folder (mode 0700), never into the shared /tmp: the bytes go to a fresh
// file of its own (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) that is then renamed
// to the given name, replacing what was there without following it.
class PrivateTemporaryFile {
public:
    // The path written, or nothing with the reason.
    static std::optional<std::filesystem::path> write(std::string_view fileName, std::string_view bytes,
                                                      std::error_code& error);
};

} // namespace tactivo

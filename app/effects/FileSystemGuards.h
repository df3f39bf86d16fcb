#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tactivo {

// The checks and file operations that keep the library's actions inside the
// stores: names people type, removals, files written for sharing and files
// opened from elsewhere.
class FileSystemGuards {
public:
    FileSystemGuards() = delete;

    // One plain path component: not empty, ".", ".." or hidden (leading "."),
    // no "/", "\" or NUL, at most 255 bytes.
    static bool isPlainFolderName(std::string_view name);

    // The path itself, resolved through its (existing) parent folder, when it
    // lies strictly inside the local or cloud store at least two levels down:
    // never a store root, never one of its top-level folders. The last
    // component is kept as it is, so a link is named, not followed.
    static std::optional<std::filesystem::path> removablePath(const std::filesystem::path& url);

    // Removes a file, a link or a folder with everything in it, only where
    // removablePath allows; links are removed, never followed. False when
    // refused or failed (nothing removed outside the stores).
    static bool removeInsideStore(const std::filesystem::path& url, std::string& error);

    // Writes bytes under `visibleName` in the private temporary folder, through
    // a unique temporary file renamed over the target. Absent on failure.
    static std::optional<std::filesystem::path> writeForSharing(const std::string& visibleName, std::string_view bytes,
                                                                std::string& error);

    // A private copy of an opened file, under its own file name, in a fresh
    // folder of the private temporary folder. Only a regular file of at most
    // `maximumSize` bytes is copied (a FIFO or a device is never waited on).
    // Absent with a reason on failure. The caller removes the copy's folder.
    static std::optional<std::filesystem::path> privateCopyOfOpenedFile(const std::filesystem::path& url,
                                                                        std::uintmax_t maximumSize, std::string& error);

    // Writes every byte, again after a signal; false on a write error.
    static bool writeAll(int fd, const char* bytes, std::size_t size);

    // Largest item file and sound file accepted from outside.
    static constexpr std::uintmax_t maximumItemFileSize = 64u * 1024u * 1024u;
    static constexpr std::uintmax_t maximumSoundFileSize = 512u * 1024u * 1024u;
};

} // namespace tactivo

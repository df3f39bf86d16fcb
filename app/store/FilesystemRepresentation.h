#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tactivo {

// One listed stored file or folder, as the saved-items state keeps it. A plain
// value compared and hashed field by field, so repeated listings can be dropped.
struct FilesystemRepresentation {
    enum class FileType { file = 0, directory = 1 };
    // Cloud download state; every local entry is `downloaded`.
    enum class DownloadStatus { notDownloaded, downloaded, downloadedCouldUpdate, downloading };

    FileType filetype = FileType::file;
    std::string filename;                    // last path component, extension included
    std::filesystem::path url;               // where the entry is
    std::filesystem::path baseURL;           // root of the store it was listed from
    std::vector<std::string> subdirectories; // folders between baseURL and the entry, outermost first
    DownloadStatus downloaded = DownloadStatus::downloaded;

    friend bool operator==(const FilesystemRepresentation&, const FilesystemRepresentation&) = default;

    std::size_t hashValue() const;
};

using DownloadStatus = FilesystemRepresentation::DownloadStatus;

// The status's raw value: its case name.
std::string_view rawValue(DownloadStatus status);
std::optional<DownloadStatus> downloadStatusFromRawValue(std::string_view rawValue);

std::string describe(const FilesystemRepresentation& value);

} // namespace tactivo

template <> struct std::hash<tactivo::FilesystemRepresentation> {
    std::size_t operator()(const tactivo::FilesystemRepresentation& value) const { return value.hashValue(); }
};

// Hashes through the raw value text, as equality goes through it.
template <> struct std::hash<tactivo::DownloadStatus> {
    std::size_t operator()(tactivo::DownloadStatus status) const
    {
        return std::hash<std::string_view>{}(tactivo::rawValue(status));
    }
};

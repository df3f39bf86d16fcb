#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tactivo {

// One listed stored file or folder, as the saved-items state keeps it. A plain
// value compared field by field, so repeated listings can be dropped.
struct FilesystemRepresentation {
    enum class FileType { file = 0, directory = 1 };
    enum class DownloadStatus { notDownloaded, downloaded, downloadedCouldUpdate, downloading };

    FileType filetype = FileType::file;
    std::string filename;                    // last path component, extension included
    std::filesystem::path url;               // where the entry is
    std::filesystem::path baseURL;           // root of the store it was listed from
    std::vector<std::string> subdirectories; // folders between baseURL and the entry, outermost first
    DownloadStatus downloaded = DownloadStatus::downloaded;

    friend bool operator==(const FilesystemRepresentation&, const FilesystemRepresentation&) = default;
};

std::string describe(const FilesystemRepresentation& value);

} // namespace tactivo

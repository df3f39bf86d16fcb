#include "app/store/FilesystemRepresentation.h"

#include "app/store/ValueDescription.h"

namespace tactivo {

namespace {

std::string describe(FilesystemRepresentation::DownloadStatus status)
{
    switch (status) {
    case FilesystemRepresentation::DownloadStatus::notDownloaded:
        return "notDownloaded";
    case FilesystemRepresentation::DownloadStatus::downloaded:
        return "downloaded";
    case FilesystemRepresentation::DownloadStatus::downloadedCouldUpdate:
        return "downloadedCouldUpdate";
    case FilesystemRepresentation::DownloadStatus::downloading:
        return "downloading";
    }
    return "downloaded";
}

} // namespace

std::string describe(const FilesystemRepresentation& value)
{
    return describeCase(
        "FilesystemRepresentation",
        {{"filetype", value.filetype == FilesystemRepresentation::FileType::directory ? "directory" : "file"},
         {"filename", describe(value.filename)},
         {"url", describeURL(value.url)},
         {"baseURL", describeURL(value.baseURL)},
         {"subdirectories", describe(value.subdirectories)},
         {"downloaded", describe(value.downloaded)}});
}

} // namespace tactivo

#include "app/store/FilesystemRepresentation.h"

#include "app/store/ValueDescription.h"

namespace tactivo {

namespace {

std::size_t combine(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

std::string_view rawValue(DownloadStatus status)
{
    switch (status) {
    case DownloadStatus::notDownloaded:
        return "notDownloaded";
    case DownloadStatus::downloaded:
        return "downloaded";
    case DownloadStatus::downloadedCouldUpdate:
        return "downloadedCouldUpdate";
    case DownloadStatus::downloading:
        return "downloading";
    }
    return "downloaded";
}

std::optional<DownloadStatus> downloadStatusFromRawValue(std::string_view text)
{
    for (DownloadStatus status : {DownloadStatus::notDownloaded, DownloadStatus::downloaded,
                                  DownloadStatus::downloadedCouldUpdate, DownloadStatus::downloading}) {
        if (rawValue(status) == text)
            return status;
    }
    return std::nullopt;
}

std::size_t FilesystemRepresentation::hashValue() const
{
    std::size_t seed = std::hash<int>{}(static_cast<int>(filetype));
    seed = combine(seed, std::hash<std::string>{}(filename));
    seed = combine(seed, std::filesystem::hash_value(url));
    seed = combine(seed, std::filesystem::hash_value(baseURL));
    seed = combine(seed, subdirectories.size());
    for (const std::string& folder : subdirectories)
        seed = combine(seed, std::hash<std::string>{}(folder));
    return combine(seed, std::hash<DownloadStatus>{}(downloaded));
}

std::string describe(const FilesystemRepresentation& value)
{
    return describeCase(
        "FilesystemRepresentation",
        {{"filetype", value.filetype == FilesystemRepresentation::FileType::directory ? "directory" : "file"},
         {"filename", describe(value.filename)},
         {"url", describeURL(value.url)},
         {"baseURL", describeURL(value.baseURL)},
         {"subdirectories", describe(value.subdirectories)},
         {"downloaded", std::string(rawValue(value.downloaded))}});
}

} // namespace tactivo

/*
 * Implements the shared-text StoredPath, the raw-value conversions of DownloadStatus, and
 * FilesystemRepresentation's hash and description. hashValue mixes fields in an order matching
 * equality's field-by-field comparison, so equal values hash equal. StoredPath hashes its text,
 * and DownloadStatus hashes through its raw name.
 */
#include "app/store/FilesystemRepresentation.h"

#include "app/store/ValueDescription.h"

#include <ostream>

namespace tactivo {

namespace {

// The mixing depends on order, so swapping two values generally changes the result.
std::size_t combine(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

StoredPath::StoredPath(const std::filesystem::path& path) : StoredPath(path.native())
{ }

StoredPath::StoredPath(const std::string& text)
{
    // Empty paths share the empty default.
    if (!text.empty())
        text_ = std::make_shared<const std::string>(text);
}

StoredPath::StoredPath(const char* text) : StoredPath(std::string(text))
{ }

const std::string& StoredPath::string() const
{
    // The function-local static gives null text a reference that outlives every call.
    static const std::string empty;
    return text_ ? *text_ : empty;
}

std::size_t StoredPath::hashValue() const
{
    return std::hash<std::string>{}(string());
}

std::ostream& operator<<(std::ostream& stream, const StoredPath& path)
{
    return stream << path.path();
}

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
    // Reached only for a value outside the four cases, such as one cast from an integer, which
    // then reads as downloaded.
    return "downloaded";
}

std::optional<DownloadStatus> downloadStatusFromRawValue(std::string_view text)
{
    // Linear search over the four cases; an unknown or differently cased name gives std::nullopt.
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
    seed = combine(seed, url.hashValue());
    seed = combine(seed, baseURL.hashValue());
    seed = combine(seed, subdirectories.size());
    for (const std::string& folder : subdirectories)
        seed = combine(seed, std::hash<std::string>{}(folder));
    return combine(seed, std::hash<DownloadStatus>{}(downloaded));
}

std::string describe(const FilesystemRepresentation& value)
{
    // url and baseURL are described through path(), which builds a std::filesystem::path from the
    // shared text.
    return describeCase(
        "FilesystemRepresentation",
        {{"filetype", value.filetype == FilesystemRepresentation::FileType::directory ? "directory" : "file"},
         {"filename", describe(value.filename)},
         {"url", describeURL(value.url.path())},
         {"baseURL", describeURL(value.baseURL.path())},
         {"subdirectories", describe(value.subdirectories)},
         {"downloaded", std::string(rawValue(value.downloaded))}});
}

} // namespace tactivo

#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tactivo {

// A path kept as its text only, shared by every copy. A std::filesystem::path
// also holds each of its components, several times the text for a stored
// file's path; a listing of thousands of entries holds these, not paths, and
// makes a path only when one is asked for.
class StoredPath {
public:
    StoredPath() = default;
    StoredPath(const std::filesystem::path& path);
    StoredPath(const std::string& text);
    StoredPath(const char* text);

    std::filesystem::path path() const { return std::filesystem::path(string()); }
    operator std::filesystem::path() const { return path(); }

    const std::string& string() const;
    const std::string& native() const { return string(); }
    const char* c_str() const { return string().c_str(); }
    bool empty() const { return string().empty(); }
    bool is_absolute() const { return path().is_absolute(); }
    std::filesystem::path filename() const { return path().filename(); }
    std::filesystem::path stem() const { return path().stem(); }
    std::filesystem::path extension() const { return path().extension(); }
    std::filesystem::path parent_path() const { return path().parent_path(); }

    friend bool operator==(const StoredPath& lhs, const StoredPath& rhs)
    {
        return lhs.text_ == rhs.text_ || lhs.string() == rhs.string();
    }
    // As paths compare: "/a//b" is "/a/b".
    friend bool operator==(const StoredPath& lhs, const std::filesystem::path& rhs) { return lhs.path() == rhs; }

    std::size_t hashValue() const;
    // Whether both are copies of one text (entries of one listing share its root).
    bool sharesTextWith(const StoredPath& other) const { return text_ && text_ == other.text_; }

private:
    std::shared_ptr<const std::string> text_;
};

std::ostream& operator<<(std::ostream& stream, const StoredPath& path);

// One listed stored file or folder, as the saved-items state keeps it. A plain
// value compared and hashed field by field, so repeated listings can be dropped.
struct FilesystemRepresentation {
    enum class FileType { file = 0, directory = 1 };
    // Cloud download state; every local entry is `downloaded`.
    enum class DownloadStatus { notDownloaded, downloaded, downloadedCouldUpdate, downloading };

    FileType filetype = FileType::file;
    std::string filename;                    // last path component, extension included
    StoredPath url;                          // where the entry is
    StoredPath baseURL;                      // root of the store it was listed from, one text for a whole listing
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

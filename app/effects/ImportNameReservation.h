#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "core/storage/FileSystemItem.h"

namespace tactivo {

// Names chosen for the items of one import. A chosen location is held here
// as well as looked up on disk, so two items of one import never get the
// same file even before either is written.
class ImportNameReservation {
public:
    // The entry under the first name "Name", "Name (2)", "Name (3)", ... that
    // is neither on disk nor reserved, now reserved. A name whose file name
    // is longer than the file system takes is shortened first. Absent with
    // the reason when the file would be hidden (a name such as ".", "" or
    // ".notes") or the entry has no location.
    struct Reserved {
        FileSystemItem item;
        std::filesystem::path url;
    };
    std::optional<Reserved> reserve(FileSystemItem item, std::string& error);

    // `name` cut at a character boundary so that `type`'s file name for it,
    // with " (n)" kept whole at its end, is at most `limit` bytes.
    static std::string fittingName(std::string_view name, MetronomeItemType type, std::size_t limit);

private:
    using FolderKey = std::tuple<int, bool, std::optional<std::string>, Directory>;

    std::optional<std::filesystem::path> folderFor(const FileSystemItem& item);

    std::set<std::filesystem::path> reserved_;
    // Folder of each kind of entry, looked up once.
    std::map<FolderKey, std::optional<std::filesystem::path>> folders_;
    // The location first asked for -> the last name given for it, so a run
    // of equal names goes on from there instead of from the start.
    std::map<std::filesystem::path, std::string> lastGiven_;
};

} // namespace tactivo

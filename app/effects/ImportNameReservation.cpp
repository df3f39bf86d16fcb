/*
 * Gives imported items file names that are free and within the file-name limit. Long names are cut
 * but keep a trailing " (n)" counter. Each item's folder is looked up once per type, store,
 * sub-folder and directory. A name already reserved here or present on disk is bumped with
 * duplicateName until free.
 */
#include "app/effects/ImportNameReservation.h"

#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/StorageFiles.h"

#include <climits>

namespace tactivo {

namespace fs = std::filesystem;

namespace {

// " (12)" at the end of a name, as duplicateName writes it; empty when none.
std::string_view numberSuffix(std::string_view name)
{
    const std::size_t space = name.rfind(' ');
    // Example: "Song (12)" has its space at 4 and size 9, so 5 ≥ 4 and the digits "12" are
    // checked, giving " (12)"; "Song ()" gives 3 and is rejected.
    if (space == std::string_view::npos || name.size() - space < 4 || name[space + 1] != '(' || name.back() != ')')
        return {};
    for (char c : name.substr(space + 2, name.size() - space - 3)) {
        if (c < '0' || c > '9')
            return {};
    }
    return name.substr(space);
}

// Bytes a piece of a name adds to its file name.
std::size_t fileNameBytes(std::string_view piece, MetronomeItemType type)
{
    // Measured through filenameForName less the extension, so anything that function adds to the
    // name's bytes is counted.
    return type.filenameForName(piece).size() - type.fileExtension().size();
}

} // namespace

std::string ImportNameReservation::fittingName(std::string_view name, MetronomeItemType type, std::size_t limit)
{
    if (type.filenameForName(name).size() <= limit)
        return std::string(name);
    const std::string_view suffix = numberSuffix(name);
    const std::string_view head = name.substr(0, name.size() - suffix.size());
    const std::size_t fixed = fileNameBytes(suffix, type) + type.fileExtension().size();
    // When the counter and extension alone reach the limit, only the counter is kept.
    if (fixed >= limit)
        return std::string(suffix);
    const std::size_t room = limit - fixed;
    // Grown in chunks that cannot overshoot (each byte adds at most one), so
    // a name of many megabytes is read once.
    std::size_t end = 0;
    std::size_t used = 0;
    while (end < head.size() && used < room) {
        // Example: with room 10 and a plain 25-byte head, one chunk of 10 fills the room and end
        // stops at 10.
        const std::size_t chunk = std::min(room - used, head.size() - end);
        used += fileNameBytes(head.substr(end, chunk), type);
        end += chunk;
    }
    // Never half a character: back up to the start of the one cut through.
    while (end > 0 && end < head.size() && (static_cast<unsigned char>(head[end]) & 0xC0) == 0x80)
        --end;
    return std::string(head.substr(0, end)) + std::string(suffix);
}

std::optional<fs::path> ImportNameReservation::folderFor(const FileSystemItem& item)
{
    const MetronomeItem* held = item.item();
    // An item without its own directory takes the one derived from its metronome item.
    const Directory directory = item.directory() ? *item.directory() : MetronomeFileSystemInterface::directory(*held);
    const FolderKey key{static_cast<int>(held->itemType().value()), item.inCloud(), item.subdirectory(), directory};
    auto found = folders_.find(key);
    if (found == folders_.end()) {
        std::optional<fs::path> url = item.url();
        // Caches the parent of the item's url, or nullopt when it has none, so a later item with
        // the same key also fails at the caller.
        found = folders_.emplace(key, url ? std::optional<fs::path>(url->parent_path()) : std::nullopt).first;
    }
    return found->second;
}

std::optional<ImportNameReservation::Reserved> ImportNameReservation::reserve(FileSystemItem item, std::string& error)
{
    MetronomeItem* held = item.item();
    if (!held) {
        error = "Nothing to store";
        return std::nullopt;
    }
    const MetronomeItemType type = held->itemType();
    // Trimmed first, so the hidden-file and plain-component checks and the reserved set all see
    // the name that will be written.
    held->setName(fittingName(held->name(), type, NAME_MAX));
    const std::string asked = held->filename();
    // The listing passes over hidden files: such an item would never show.
    if (asked.front() == '.') {
        error = "The name \"" + held->name() + "\" would make a hidden file";
        return std::nullopt;
    }
    std::optional<fs::path> folder = folderFor(item);
    if (!folder || !StorageFiles::isPlainPathComponent(asked)) {
        error = "No place to store \"" + held->name() + "\"";
        return std::nullopt;
    }
    const fs::path askedLocation = (*folder / asked).lexically_normal();
    // A later item asking for the same location starts from a duplicate of the name last given
    // there, not from the asked name.
    if (auto last = lastGiven_.find(askedLocation); last != lastGiven_.end())
        held->setName(fittingName(MetronomeFileSystemInterface::duplicateName(last->second), type, NAME_MAX));
    for (;;) {
        const fs::path location = (*folder / held->filename()).lexically_normal();
        // reserved_ covers names given out before that may not be on disk yet; entryExists covers
        // what already is.
        if (!reserved_.contains(location) && !StorageFiles::entryExists(location)) {
            reserved_.insert(location);
            lastGiven_[askedLocation] = held->name();
            return Reserved{std::move(item), location};
        }
        // fittingName keeps each bumped name within NAME_MAX by cutting the head, not the counter.
        held->setName(fittingName(MetronomeFileSystemInterface::duplicateName(held->name()), type, NAME_MAX));
    }
}

} // namespace tactivo

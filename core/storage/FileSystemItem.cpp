/*
 * Implements a library entry, which is either a folder named by its type or a file whose name
 * comes from the record it holds. Look-ups go through StoreFolders::locate. A folder resolves one
 * level below its top-level folder. A file resolves into its sub-folder, and then the item's
 * filename is appended. url and exactURL both read one location result, and exactURL refuses the
 * fallback. Equality and hashing both use the name and sub-folder, so entries that are equal also
 * hash alike.
 */
#include "core/storage/FileSystemItem.h"

#include <utility>

#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/StorageFiles.h"
#include "core/storage/StoreFolders.h"

namespace tactivo {

// Stores the parts as given; nothing checks that `type` agrees with whether an item is present.
FileSystemItem::FileSystemItem(FileSystemItemType type, std::optional<AnyMetronomeItem> metronomeItem,
                               std::optional<Directory> directory, bool inCloud,
                               std::optional<std::string> subdirectory)
    : type(std::move(type)), metronomeItem(std::move(metronomeItem)), directory_(directory), inCloud_(inCloud),
      subdirectory_(std::move(subdirectory))
{ }

const MetronomeItem* FileSystemItem::item() const
{
    if (!metronomeItem)
        return nullptr;
    // std::visit yields the concrete Metronome, Subdivision or Playlist, and the lambda's declared
    // return type converts its address to the common base.
    return std::visit([](const auto& record) -> const MetronomeItem* { return &record; }, *metronomeItem);
}

MetronomeItem* FileSystemItem::item()
{
    if (!metronomeItem)
        return nullptr;
    // The pointer reaches into the variant in place, so setName below changes the stored record
    // itself.
    return std::visit([](auto& record) -> MetronomeItem* { return &record; }, *metronomeItem);
}

std::string FileSystemItem::name() const
{
    // A folder's name lives in its type, so it wins even when an item is also held.
    if (type.isDirectory())
        return type.directoryName();
    if (const MetronomeItem* held = item())
        return held->name();
    return {};
}

void FileSystemItem::setName(const std::string& name)
{
    if (type.isDirectory()) {
        // The type has no setter, so renaming a folder replaces the whole type with a new
        // directory type.
        type = FileSystemItemType::directory(name);
        return;
    }
    // A file entry without an item ignores the rename.
    if (MetronomeItem* held = item())
        held->setName(name);
}

std::string FileSystemItem::nameWithSubdirectory() const
{
    if (type.isDirectory())
        return type.directoryName();
    // Example: sub-folder "Jazz" and item name "Swing" give "Jazz/Swing".
    if (subdirectory_)
        return *subdirectory_ + "/" + name();
    return name();
}

std::optional<FileSystemItem::Location> FileSystemItem::location() const
{
    if (type.isDirectory()) {
        if (!directory_)
            return std::nullopt;
        // Folders sit one level below a top-level folder; an empty or ".."
        // name is refused there, so a folder entry never stands for the store.
        return StoreFolders::locate(*directory_, inCloud_, type.directoryName(), false);
    }
    const MetronomeItem* held = item();
    if (held == nullptr)
        return std::nullopt;
    // An entry without its own top-level folder uses the folder of its item's kind; for example,
    // the subdivision kind maps to presets.
    const Directory folder = directory_ ? *directory_ : MetronomeFileSystemInterface::directory(*held);
    const std::string filename = held->filename();
    // The filename is appended only when StorageFiles accepts it as one plain path component.
    if (!StorageFiles::isPlainPathComponent(filename))
        return std::nullopt;
    // Unlike the folder case, this look-up creates the folders (true) and allows an absent
    // sub-folder; a fallback result keeps its isFallback flag for exactURL.
    std::optional<Location> found = StoreFolders::locate(folder, inCloud_, subdirectory_, true);
    if (found)
        found->url /= filename;
    return found;
}

std::optional<std::filesystem::path> FileSystemItem::url() const
{
    std::optional<Location> found = location();
    if (!found)
        return std::nullopt;
    return found->url;
}

std::optional<std::filesystem::path> FileSystemItem::exactURL() const
{
    std::optional<Location> found = location();
    // A fallback means the store root stands in for a folder that could not be made, and files
    // there are not the entry's own.
    if (!found || found->isFallback)
        return std::nullopt;
    return found->url;
}

bool operator==(const FileSystemItem& lhs, const FileSystemItem& rhs)
{
    if (lhs.metronomeItem) {
        // A Metronome compared with a Playlist is unequal before any values are looked at.
        if (!rhs.metronomeItem || lhs.metronomeItem->index() != rhs.metronomeItem->index())
            return false;
        if (!(*lhs.metronomeItem == *rhs.metronomeItem))
            return false;
    }
    return lhs.name() == rhs.name() && lhs.directory_ == rhs.directory_ && lhs.subdirectory_ == rhs.subdirectory_;
}

std::size_t FileSystemItem::hashValue() const
{
    auto combine = [](std::size_t seed, std::size_t value) {
        // Mixes each value into the running seed together with shifted copies of the seed, so
        // later values depend on what came before.
        return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    };
    std::size_t seed = std::hash<std::string>{}(name());
    if (subdirectory_) {
        // The marker keeps an absent sub-folder apart from a present one before the sub-folder's
        // text is mixed in; directory and item are not hashed, and entries equal under operator==
        // still share name and sub-folder.
        seed = combine(seed, 1);
        seed = combine(seed, std::hash<std::string>{}(*subdirectory_));
    } else {
        seed = combine(seed, 0);
    }
    return seed;
}

} // namespace tactivo

// Library operations: the listing of saved metronomes, existence tests,
// delete, rename, duplicate and its names.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/model/Metronome.h"
#include "core/storage/FileSystemItem.h"
#include "core/storage/ItemFileReader.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/StorageFiles.h"
#include "core/storage/StoreFolders.h"
#include "platform/foundation/Console.h"

namespace tactivo {

namespace fs = std::filesystem;

namespace {

void printLine(const std::string& line)
{
    platform::Console::printLine(line);
}

// Every visible folder below `folder`, each before its own contents, with its
// path relative to the listing folder. Unreadable folders are reported and
// passed over; an entry whose kind cannot be read fails the listing.
bool collectSubfolders(const fs::path& folder, const std::string& relative,
                       std::vector<std::pair<fs::path, std::string>>& found, std::error_code& failure)
{
    std::error_code error;
    std::optional<std::vector<fs::path>> contents = StoreFolders::contents(folder, error);
    if (!contents) {
        printLine("directoryEnumerator error at " + StorageFiles::fileURLString(folder) + ":  " + error.message());
        return true;
    }
    for (const fs::path& url : *contents) {
        if (StoreFolders::isHiddenName(url))
            continue;
        // Links are not followed: a link to a folder above would never end.
        fs::file_status status = fs::symlink_status(url, error);
        // not_found means the entry went away after the folder was read. Its status is then not a
        // directory, so the test below passes over it.
        if (error && status.type() != fs::file_type::not_found) {
            failure = error;
            return false;
        }
        if (!fs::is_directory(status))
            continue;
        // Names are joined with "/" whatever the platform separator: folder Live inside Rock is
        // named "Rock/Live".
        std::string name = relative.empty() ? url.filename().string() : relative + "/" + url.filename().string();
        found.emplace_back(url, name);
        // Descending right after appending gives depth-first pre-order: Rock, Rock/Live,
        // Rock/Live/Old, then the next top-level folder. A failure deep down aborts every level
        // above it.
        if (!collectSubfolders(url, name, found, failure))
            return false;
    }
    return true;
}

// Turns one folder entry into a listing item, or nothing for hidden names and files that fail to
// decode. A folder becomes a directory item with no metronome; any other entry, a link included,
// is read as a metronome file.
std::optional<FileSystemItem> listedItem(const fs::path& url, Directory directory, bool inCloud,
                                         const std::optional<std::string>& folderName)
{
    if (StoreFolders::isHiddenName(url))
        return std::nullopt;
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(url, error))) {
        // Folders below the first level are named by their whole relative
        // path: one name would address a different folder of the top level.
        std::string name = folderName ? *folderName + "/" + url.filename().string() : url.filename().string();
        return FileSystemItem(FileSystemItemType::directory(std::move(name)), std::nullopt, directory, inCloud,
                              folderName);
    }
    // Only DecodeError marks an entry as not a metronome; any other exception from reading passes
    // out of the listing.
    try {
        Metronome metronome =
            ItemFileReader::read(url, [](const platform::PropertyList& value) { return Metronome::decode(value); });
        return FileSystemItem(FileSystemItemType::file(), AnyMetronomeItem(std::move(metronome)), directory, inCloud,
                              folderName);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

// Without `subdirectory`, lists the top folder and every sub-folder found by collectSubfolders;
// with one, lists only that folder's own entries. Each failure returns nullopt after a console
// message.
std::optional<std::vector<FileSystemItem>> listItems(Directory directory, bool inCloud,
                                                     const std::optional<std::string>& subdirectory)
{
    std::optional<fs::path> listingFolder =
        MetronomeFileSystemInterface::urlForDirectory(directory, inCloud, subdirectory, true);
    if (!listingFolder)
        return std::nullopt;
    auto fail = [&](const std::error_code& error) -> std::optional<std::vector<FileSystemItem>> {
        printLine("Error while enumerating files " + listingFolder->string() + ": " + error.message());
        return std::nullopt;
    };

    // Each pair is a folder and the sub-folder name its items carry: the given `subdirectory`
    // (nullopt at the top level) for the first, the relative path for the rest.
    std::vector<std::pair<fs::path, std::optional<std::string>>> work;
    work.emplace_back(*listingFolder, subdirectory);
    if (!subdirectory) {
        std::vector<std::pair<fs::path, std::string>> found;
        std::error_code failure;
        if (!collectSubfolders(*listingFolder, std::string(), found, failure))
            return fail(failure);
        for (auto& [url, name] : found)
            work.emplace_back(url, name);
    }

    std::vector<FileSystemItem> result;
    // Items come grouped by folder in walk order; fileSystem_savedMetronomes reorders them
    // afterwards.
    for (const auto& [folder, name] : work) {
        std::error_code error;
        // A folder that cannot be read here fails the whole listing, including one the walk
        // reported and passed over, because the walk records a folder before reading it.
        std::optional<std::vector<fs::path>> contents = StoreFolders::contents(folder, error);
        if (!contents)
            return fail(error);
        for (const fs::path& url : *contents) {
            if (std::optional<FileSystemItem> entry = listedItem(url, directory, inCloud, name))
                result.push_back(std::move(*entry));
        }
    }
    return result;
}

// Reads a word of the form "(n)" as a signed 64-bit number: "(12)" gives 12, "(-3)" gives -3 and
// "(+7)" gives 7. "()", "(1a)", "12" and values outside the 64-bit range give nothing.
std::optional<std::int64_t> parenthesisedNumber(std::string_view word)
{
    if (word.size() <= 2 || word.front() != '(' || word.back() != ')')
        return std::nullopt;
    std::string_view digits = word.substr(1, word.size() - 2);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    // Accumulated negatively so that the smallest value fits too.
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // Checks before multiplying that value*10 - digit stays at or above the minimum. Integer
        // division rounds toward zero, which here gives exactly the smallest value allowed.
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
            return std::nullopt;
        // Example "(12)": 0 becomes -1, then -12; the text is not negative, so the result is 12.
        value = value * 10 - digit;
    }
    if (!negative) {
        // "(9223372036854775808)" accumulates to the minimum without trouble, but that value has
        // no positive counterpart.
        if (value == std::numeric_limits<std::int64_t>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace

// A listing failure gives an empty vector, the same as an empty store. Items are ordered by the
// canonical form of their names, and stable_sort keeps listing order among equal keys.
std::vector<FileSystemItem> MetronomeFileSystemInterface::fileSystem_savedMetronomes(bool inCloud)
{
    std::optional<std::vector<FileSystemItem>> items = listItems(Directory::metronomes, inCloud, std::nullopt);
    if (!items)
        return {};
    // Each key is computed once and sorted together with its item index, so every item is moved
    // into place exactly once.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(items->size());
    for (std::size_t index = 0; index < items->size(); ++index)
        keys.emplace_back(StoreFolders::canonicalForm((*items)[index].name()), index);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& lhs, const auto& rhs) { return lhs.first < rhs.first; });
    std::vector<FileSystemItem> sorted;
    sorted.reserve(items->size());
    for (const auto& key : keys)
        sorted.push_back(std::move((*items)[key.second]));
    return sorted;
}

// The outer optional is empty when no local saved metronome carries `songName`; the inner one is
// the sub-folder it was found in, empty for the top level. Only the local store (inCloud false) is
// searched.
std::optional<std::optional<std::string>>
MetronomeFileSystemInterface::savedMetronomeSubdirectory(const std::string& songName)
{
    // A saved metronome's file is named after it, so the folders are asked
    // for that file first, in the order the whole listing gives: reading every
    // saved metronome for each name of a playlist takes seconds in a large store.
    if (std::optional<fs::path> top = urlForDirectory(Directory::metronomes, false, std::nullopt, true)) {
        std::vector<std::pair<fs::path, std::optional<std::string>>> folders{{*top, std::nullopt}};
        std::vector<std::pair<fs::path, std::string>> found;
        std::error_code failure;
        // If the walk fails, the sub-folders found so far are dropped and only the top folder is
        // tried before the full scan.
        if (collectSubfolders(*top, std::string(), found, failure)) {
            for (auto& [url, name] : found)
                folders.emplace_back(std::move(url), std::move(name));
        }
        const std::string filename = MetronomeItemType(MetronomeItemType::metronome).filenameForName(songName);
        for (const auto& [folder, name] : folders) {
            std::error_code error;
            // Only a regular file under the expected name is read; a folder or a link with that
            // name is skipped.
            if (!fs::is_regular_file(fs::symlink_status(folder / filename, error)))
                continue;
            std::optional<FileSystemItem> entry = listedItem(folder / filename, Directory::metronomes, false, name);
            // The name stored in the file must match as well, since a file's name on disk and its
            // contents can differ.
            if (entry && entry->name() == songName)
                return entry->subdirectory();
        }
    }
    // A file renamed by hand keeps its name inside: every file is read then,
    // listed afresh as the store may change meanwhile.
    for (const FileSystemItem& entry : fileSystem_savedMetronomes(false)) {
        if (entry.name() == songName)
            return entry.subdirectory();
    }
    return std::nullopt;
}

bool MetronomeFileSystemInterface::itemExists(const FileSystemItem& item)
{
    std::optional<fs::path> url = item.url();
    return url && StorageFiles::entryExists(*url);
}

// Only the top level of the type's folder is checked. A filename that is not a plain path
// component counts as absent.
bool MetronomeFileSystemInterface::itemExistsNamed(std::string_view name, MetronomeItemType type, bool inCloud)
{
    const std::string filename = type.filenameForName(name);
    if (!StorageFiles::isPlainPathComponent(filename))
        return false;
    std::optional<fs::path> folder = urlForDirectory(directory(type), inCloud, std::nullopt, true);
    return folder && StorageFiles::entryExists(*folder / filename);
}

// Does nothing without an exact URL. removeFileIfExists deletes a folder together with its
// contents.
void MetronomeFileSystemInterface::deleteItem(const FileSystemItem& item)
{
    if (std::optional<fs::path> url = item.exactURL())
        removeFileIfExists(*url);
}

// Does nothing when either item has no exact URL.
void MetronomeFileSystemInterface::renameDirectory(const FileSystemItem& originalItem, const FileSystemItem& newItem)
{
    std::optional<fs::path> from = originalItem.exactURL();
    std::optional<fs::path> to = newItem.exactURL();
    if (!from || !to)
        return;
    std::error_code error;
    StorageFiles::moveWithoutReplacing(*from, *to, error);
}

// Renames the copy until its filename is free in the original's folder, then stores it. Each pass
// takes the next duplicateName, so "Beat" goes to "Beat (2)", then "Beat (3)". An item without a
// URL is not duplicated, and a copy with no held item is stored as it is.
void MetronomeFileSystemInterface::duplicateItem(const FileSystemItem& item, StoreCompletion completion)
{
    std::optional<fs::path> url = item.url();
    if (!url)
        return;
    FileSystemItem copy = item;
    const fs::path folder = url->parent_path();
    while (MetronomeItem* held = copy.item()) {
        const std::string filename = held->filename();
        // A filename that is not a plain component ends the search at once, with the name as it
        // stands.
        if (!StorageFiles::isPlainPathComponent(filename) || !StorageFiles::entryExists(folder / filename))
            break;
        held->setName(duplicateName(held->name()));
    }
    storeItem(copy, std::move(completion));
}

// Increments a trailing "(n)" word, otherwise appends " (2)". "Song" gives "Song (2)" and "Song
// (2)" gives "Song (3)". "Song(2)" gives "Song(2) (2)", because the number must be a word of its
// own.
std::string MetronomeFileSystemInterface::duplicateName(std::string_view name)
{
    const std::size_t lastSpace = name.rfind(' ');
    const std::string_view lastWord = lastSpace == std::string_view::npos ? name : name.substr(lastSpace + 1);
    std::optional<std::int64_t> number = parenthesisedNumber(lastWord);
    // At the largest 64-bit value the number cannot grow, so " (2)" is appended instead.
    if (!number || *number == std::numeric_limits<std::int64_t>::max())
        return std::string(name) + " (2)";
    std::string head = lastSpace == std::string_view::npos ? std::string() : std::string(name.substr(0, lastSpace));
    return head + " (" + std::to_string(*number + 1) + ")";
}

// Works on the stem before the last dot: "Beat.metronome" gives "Beat (2).metronome" and "a.b.c"
// gives "a.b (2).c". When the only dot is the first character, the whole name is the stem, so
// ".mix" gives ".mix (2)".
std::string MetronomeFileSystemInterface::duplicateFileName(std::string_view filename)
{
    const std::size_t dot = filename.rfind('.');
    const std::size_t stemLength = dot == std::string_view::npos || dot == 0 ? filename.size() : dot;
    return duplicateName(filename.substr(0, stemLength)) + std::string(filename.substr(stemLength));
}

} // namespace tactivo

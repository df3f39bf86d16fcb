#include "core/storage/MetronomeFileSystemInterface.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "core/model/Metronome.h"
#include "core/model/Playlist.h"
#include "core/model/Subdivision.h"
#include "core/storage/FileSystemItem.h"
#include "core/storage/ItemFileReader.h"
#include "core/storage/ItemFileWriter.h"
#include "core/storage/StorageFiles.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/PropertyListWriter.h"

namespace tactivo {

namespace fs = std::filesystem;
using Directory = MetronomeFileSystemInterface::Directory;
using DecodeError = MetronomeFileSystemInterface::DecodeError;

namespace {

void printLine(const std::string& line)
{
    platform::Console::printLine(line);
}

// Plain string order: canonical (NFC) form compared by Unicode scalar values,
// which for UTF-8 is byte order.
std::string canonicalForm(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString normalized = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status))
        return text;
    std::string result;
    normalized.toUTF8String(result);
    return result;
}

template <class Record> Record decodeRecord(const platform::PropertyList& value)
{
    return Record::decode(value);
}

template <> Playlist decodeRecord<Playlist>(const platform::PropertyList& value)
{
    return Playlist::decode(value, MetronomeFileSystemInterface::savedMetronomeSubdirectory);
}

std::vector<Metronome> decodeMetronomeList(const platform::PropertyList& value)
{
    std::vector<Metronome> metronomes;
    for (const platform::PropertyList& element : value.asArray())
        metronomes.push_back(Metronome::decode(element));
    return metronomes;
}

bool encodeItem(const MetronomeItem& record, std::string& bytes)
{
    try {
        bytes = platform::PropertyListWriter::xmlData(record.encode());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<fs::path> storeRoot(Directory directory, bool inCloud)
{
    if (directory == Directory::caches)
        return platform::Folders::caches();
    if (inCloud) {
        if (std::optional<fs::path> cloud = MetronomeFileSystemInterface::iCloudDriveURL())
            return cloud;
    }
    return localUserDocumentsDirectory();
}

// Queues the write of the entry's item to `target`, from a copy taken now.
void enqueueItemWrite(const FileSystemItem& item, const fs::path& target, bool replaceExisting)
{
    if (!item.metronomeItem)
        return;
    ItemFileWriter::enqueue(
        [record = *item.metronomeItem](std::string& bytes) {
            return std::visit([&](const MetronomeItem& held) { return encodeItem(held, bytes); }, record);
        },
        target, replaceExisting);
}

void storeFileSystemItem(const FileSystemItem& item, bool replaceExisting)
{
    if (item.type.isDirectory()) {
        if (item.directory())
            MetronomeFileSystemInterface::urlForDirectory(*item.directory(), item.inCloud(), item.type.directoryName(),
                                                          true);
        return;
    }
    if (item.item() == nullptr)
        return;
    if (std::optional<fs::path> url = item.url())
        enqueueItemWrite(item, *url, replaceExisting);
}

bool isHiddenName(const fs::path& url)
{
    const std::string name = url.filename().string();
    return !name.empty() && name.front() == '.';
}

// One folder's direct contents, by name so that equal stored names keep a
// stable order; absent with the error when the folder cannot be read.
std::optional<std::vector<fs::path>> folderContents(const fs::path& folder, std::error_code& error)
{
    std::vector<fs::path> contents;
    fs::directory_iterator iterator(folder, error);
    if (error)
        return std::nullopt;
    for (; iterator != fs::directory_iterator(); iterator.increment(error)) {
        if (error)
            return std::nullopt;
        contents.push_back(iterator->path());
    }
    if (error)
        return std::nullopt;
    std::sort(contents.begin(), contents.end());
    return contents;
}

// Every visible folder below `folder`, each before its own contents, with its
// path relative to the listing folder. Unreadable folders are reported and
// passed over; an entry whose kind cannot be read fails the listing.
bool collectSubfolders(const fs::path& folder, const std::string& relative,
                       std::vector<std::pair<fs::path, std::string>>& found, std::error_code& failure)
{
    std::error_code error;
    std::optional<std::vector<fs::path>> contents = folderContents(folder, error);
    if (!contents) {
        printLine("directoryEnumerator error at " + StorageFiles::fileURLString(folder) + ":  " + error.message());
        return true;
    }
    for (const fs::path& url : *contents) {
        if (isHiddenName(url))
            continue;
        // Links are not followed: a link to a folder above would never end.
        fs::file_status status = fs::symlink_status(url, error);
        if (error && status.type() != fs::file_type::not_found) {
            failure = error;
            return false;
        }
        if (!fs::is_directory(status))
            continue;
        std::string name = relative.empty() ? url.filename().string() : relative + "/" + url.filename().string();
        found.emplace_back(url, name);
        if (!collectSubfolders(url, name, found, failure))
            return false;
    }
    return true;
}

std::optional<FileSystemItem> listedItem(const fs::path& url, Directory directory, bool inCloud,
                                         const std::optional<std::string>& folderName)
{
    if (isHiddenName(url))
        return std::nullopt;
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(url, error))) {
        // Folders below the first level are named by their whole relative
        // path: one name would address a different folder of the top level.
        std::string name = folderName ? *folderName + "/" + url.filename().string() : url.filename().string();
        return FileSystemItem(FileSystemItemType::directory(std::move(name)), std::nullopt, directory, inCloud,
                              folderName);
    }
    try {
        Metronome metronome = ItemFileReader::read(url, decodeRecord<Metronome>);
        return FileSystemItem(FileSystemItemType::file(), AnyMetronomeItem(std::move(metronome)), directory, inCloud,
                              folderName);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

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
    for (const auto& [folder, name] : work) {
        std::error_code error;
        std::optional<std::vector<fs::path>> contents = folderContents(folder, error);
        if (!contents)
            return fail(error);
        for (const fs::path& url : *contents) {
            if (std::optional<FileSystemItem> entry = listedItem(url, directory, inCloud, name))
                result.push_back(std::move(*entry));
        }
    }
    return result;
}

std::optional<std::vector<fs::path>> visibleFileURLs(Directory directory, bool inCloud)
{
    std::optional<fs::path> folder =
        MetronomeFileSystemInterface::urlForDirectory(directory, inCloud, std::nullopt, true);
    if (!folder)
        return std::nullopt;
    std::error_code error;
    std::optional<std::vector<fs::path>> contents = folderContents(*folder, error);
    if (!contents) {
        printLine("Error while enumerating files " + folder->string() + ": " + error.message());
        return std::nullopt;
    }
    std::erase_if(*contents, isHiddenName);
    return contents;
}

std::optional<fs::path> exportsFileURL(const std::string& filename)
{
    std::optional<fs::path> folder =
        MetronomeFileSystemInterface::urlForDirectory(Directory::exports, false, std::nullopt, true);
    if (!folder)
        return std::nullopt;
    return *folder / filename;
}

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
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<std::int64_t>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace

// ---- Types ----

MetronomeFileSystemInterface::DecodeError::DecodeError(Kind kind, std::filesystem::path url)
    : kind_(kind), url_(std::move(url))
{
    static constexpr const char* names[] = {"badData", "noData", "noFile"};
    description_ = std::string(names[static_cast<int>(kind)]) + "(url: " + StorageFiles::fileURLString(url_) + ")";
}

std::string_view MetronomeFileSystemInterface::rawValue(Directory directory)
{
    switch (directory) {
    case Directory::metronomes:
        return "metronomes";
    case Directory::presets:
        return "presets";
    case Directory::playlists:
        return "playlists";
    case Directory::sounds:
        return "sounds";
    case Directory::exports:
        return "exports";
    case Directory::imports:
        return "imports";
    case Directory::caches:
        return "caches";
    }
    return {};
}

std::optional<Directory> MetronomeFileSystemInterface::directoryFromRawValue(std::string_view rawValue)
{
    for (Directory directory : {Directory::metronomes, Directory::presets, Directory::playlists, Directory::sounds,
                                Directory::exports, Directory::imports, Directory::caches}) {
        if (MetronomeFileSystemInterface::rawValue(directory) == rawValue)
            return directory;
    }
    return std::nullopt;
}

Directory MetronomeFileSystemInterface::directory(MetronomeItemType type)
{
    switch (type.value()) {
    case MetronomeItemType::metronome:
        return Directory::metronomes;
    case MetronomeItemType::subdivision:
        return Directory::presets;
    case MetronomeItemType::playlist:
        return Directory::playlists;
    }
    return Directory::metronomes;
}

Directory MetronomeFileSystemInterface::directory(const MetronomeItem& item)
{
    return directory(item.itemType());
}

// ---- Directory layout ----

std::optional<fs::path> localUserDocumentsDirectory()
{
    return platform::Folders::groupContainer();
}

std::optional<fs::path> MetronomeFileSystemInterface::iCloudDriveURL()
{
    return platform::Folders::cloudDocuments();
}

std::optional<fs::path> MetronomeFileSystemInterface::urlForDirectory(Directory directory, bool inCloud,
                                                                      const std::optional<std::string>& subdirectory,
                                                                      bool create)
{
    std::optional<fs::path> root = storeRoot(directory, inCloud);
    if (!root) {
        std::fprintf(stderr, "Could not create URL for specified directory! %s \n",
                     std::string(rawValue(directory)).c_str());
        std::abort();
    }
    if (directory == Directory::caches)
        return root;

    const fs::path topFolder = *root / rawValue(directory);
    fs::path folder = topFolder;
    if (subdirectory) {
        if (!StorageFiles::isPlainPathComponent(*subdirectory))
            return std::nullopt;
        folder /= *subdirectory;
        // A sub-folder that is a link must still lead to a folder right below.
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(folder, error)) &&
            fs::weakly_canonical(folder, error).parent_path() != fs::weakly_canonical(topFolder, error))
            return std::nullopt;
    }
    if (StorageFiles::entryExists(folder) || !create)
        return folder;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        printLine(error.message());
        return root;
    }
    return folder;
}

std::optional<fs::path> MetronomeFileSystemInterface::urlForBuiltInSound(std::string_view soundName)
{
    if (!StorageFiles::isPlainPathComponent(soundName))
        return std::nullopt;
    fs::path url = platform::Folders::resources() / "sounds" / (std::string(soundName) + ".wav");
    std::error_code error;
    if (!fs::is_regular_file(url, error))
        return std::nullopt;
    return url;
}

std::optional<fs::path> MetronomeFileSystemInterface::urlForCustomSound(std::string_view soundName, bool inCloud)
{
    if (!StorageFiles::isPlainPathComponent(soundName))
        return std::nullopt;
    std::optional<fs::path> folder = urlForDirectory(Directory::sounds, inCloud, std::nullopt, true);
    if (!folder)
        return std::nullopt;
    fs::path url = *folder / std::string(soundName);
    if (!StorageFiles::entryExists(url))
        return std::nullopt;
    return url;
}

// ---- Item-file writing ----

void MetronomeFileSystemInterface::storeItem(const FileSystemItem& item)
{
    storeFileSystemItem(item, true);
}

void MetronomeFileSystemInterface::storeItemIfAbsent(const FileSystemItem& item)
{
    storeFileSystemItem(item, false);
}

void MetronomeFileSystemInterface::storeItem(const FileSystemItem& item, const fs::path& toURL)
{
    enqueueItemWrite(item, toURL, true);
}

std::optional<std::string> MetronomeFileSystemInterface::dataForItem(const MetronomeItem& item)
{
    std::string bytes;
    if (!encodeItem(item, bytes))
        return std::nullopt;
    return bytes;
}

void MetronomeFileSystemInterface::waitForPendingWrites()
{
    ItemFileWriter::waitUntilIdle();
}

// ---- Item-file reading ----

Metronome MetronomeFileSystemInterface::convertFileToMetronome(const fs::path& fromURL)
{
    return ItemFileReader::read(fromURL, decodeRecord<Metronome>);
}

Subdivision MetronomeFileSystemInterface::convertFileToSubdivision(const fs::path& fromURL)
{
    return ItemFileReader::read(fromURL, decodeRecord<Subdivision>);
}

Playlist MetronomeFileSystemInterface::convertFileToPlaylist(const fs::path& fromURL)
{
    return ItemFileReader::read(fromURL, decodeRecord<Playlist>);
}

std::vector<Metronome> MetronomeFileSystemInterface::convertFileToMetronomePackage(const fs::path& fromURL)
{
    return ItemFileReader::read(fromURL, decodeMetronomeList);
}

// ---- Library operations ----

std::vector<FileSystemItem> MetronomeFileSystemInterface::fileSystem_savedMetronomes(bool inCloud)
{
    std::optional<std::vector<FileSystemItem>> items = listItems(Directory::metronomes, inCloud, std::nullopt);
    if (!items)
        return {};
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(items->size());
    for (std::size_t index = 0; index < items->size(); ++index)
        keys.emplace_back(canonicalForm((*items)[index].name()), index);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& lhs, const auto& rhs) { return lhs.first < rhs.first; });
    std::vector<FileSystemItem> sorted;
    sorted.reserve(items->size());
    for (const auto& key : keys)
        sorted.push_back(std::move((*items)[key.second]));
    return sorted;
}

std::optional<std::optional<std::string>>
MetronomeFileSystemInterface::savedMetronomeSubdirectory(const std::string& songName)
{
    // Listed afresh for every name, as the store may change meanwhile.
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

bool MetronomeFileSystemInterface::itemExistsNamed(std::string_view name, MetronomeItemType type, bool inCloud)
{
    const std::string filename = type.filenameForName(name);
    if (!StorageFiles::isPlainPathComponent(filename))
        return false;
    std::optional<fs::path> folder = urlForDirectory(directory(type), inCloud, std::nullopt, true);
    return folder && StorageFiles::entryExists(*folder / filename);
}

void MetronomeFileSystemInterface::deleteItem(const FileSystemItem& item)
{
    if (std::optional<fs::path> url = item.url())
        removeFileIfExists(*url);
}

void MetronomeFileSystemInterface::renameDirectory(const FileSystemItem& originalItem, const FileSystemItem& newItem)
{
    std::optional<fs::path> from = originalItem.url();
    std::optional<fs::path> to = newItem.url();
    if (!from || !to)
        return;
    std::error_code error;
    StorageFiles::moveWithoutReplacing(*from, *to, error);
}

void MetronomeFileSystemInterface::duplicateItem(const FileSystemItem& item)
{
    std::optional<fs::path> url = item.url();
    if (!url)
        return;
    FileSystemItem copy = item;
    const fs::path folder = url->parent_path();
    while (MetronomeItem* held = copy.item()) {
        const std::string filename = held->filename();
        if (!StorageFiles::isPlainPathComponent(filename) || !StorageFiles::entryExists(folder / filename))
            break;
        held->setName(duplicateName(held->name()));
    }
    storeItem(copy);
}

std::string MetronomeFileSystemInterface::duplicateName(std::string_view name)
{
    const std::size_t lastSpace = name.rfind(' ');
    const std::string_view lastWord = lastSpace == std::string_view::npos ? name : name.substr(lastSpace + 1);
    std::optional<std::int64_t> number = parenthesisedNumber(lastWord);
    if (!number || *number == std::numeric_limits<std::int64_t>::max())
        return std::string(name) + " (2)";
    std::string head = lastSpace == std::string_view::npos ? std::string() : std::string(name.substr(0, lastSpace));
    return head + " (" + std::to_string(*number + 1) + ")";
}

// ---- Sounds and exports ----

std::vector<std::string> MetronomeFileSystemInterface::customSounds(bool inCloud)
{
    std::optional<std::vector<fs::path>> urls = visibleFileURLs(Directory::sounds, inCloud);
    if (!urls)
        return {};
    std::vector<std::pair<std::string, std::string>> names;
    for (const fs::path& url : *urls) {
        std::string name = url.filename().string();
        names.emplace_back(canonicalForm(name), name);
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& lhs, const auto& rhs) { return lhs.first < rhs.first; });
    std::vector<std::string> result;
    for (auto& name : names)
        result.push_back(std::move(name.second));
    return result;
}

void MetronomeFileSystemInterface::copySample(const fs::path& fromURL, bool inCloud)
{
    const std::string name = fromURL.filename().string();
    if (!StorageFiles::isPlainPathComponent(name))
        throw fs::filesystem_error("Not a sound file name", fromURL, std::make_error_code(std::errc::invalid_argument));
    std::optional<fs::path> folder = urlForDirectory(Directory::sounds, inCloud, std::nullopt, true);
    if (!folder)
        throw fs::filesystem_error("No sounds folder", fromURL,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    const fs::path destination = *folder / name;
    std::error_code error;
    if (!StorageFiles::copyWithoutReplacing(fromURL, destination, error))
        throw fs::filesystem_error("Couldn't copy the sound", fromURL, destination, error);
}

std::optional<fs::path> MetronomeFileSystemInterface::urlForExport()
{
    return exportsFileURL("Tactivo Export.caf");
}

std::optional<fs::path> MetronomeFileSystemInterface::urlForMIDIExport()
{
    return exportsFileURL("Tactivo MIDI.mid");
}

std::optional<fs::path> MetronomeFileSystemInterface::urlForCompressedExport()
{
    return exportsFileURL(compressedExportFileName() + ".m4a");
}

void MetronomeFileSystemInterface::removeOldCompressedFile()
{
    if (std::optional<fs::path> url = urlForCompressedExport())
        removeFileIfExists(*url);
}

std::string MetronomeFileSystemInterface::compressedExportFileName()
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString zoneID;
    zone->getID(zoneID);
    std::string zoneName;
    zoneID.toUTF8String(zoneName);
    return compressedExportFileName(std::chrono::system_clock::now(), icu::Locale::getDefault().getName(), zoneName);
}

std::string MetronomeFileSystemInterface::compressedExportFileName(std::chrono::system_clock::time_point date,
                                                                   const char* locale, std::string_view timeZone)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(icu::UnicodeString("yyyy-MM-dd hhmm a"), icu::Locale(locale), status);
    std::string text;
    if (U_SUCCESS(status)) {
        formatter.adoptTimeZone(icu::TimeZone::createTimeZone(
            icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size())))));
        const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
        icu::UnicodeString formatted;
        formatter.format(static_cast<UDate>(milliseconds.count()), formatted);
        formatted.toUTF8String(text);
    }
    // A marker or digits with a slash would otherwise name a sub-folder.
    std::replace(text.begin(), text.end(), '/', '-');
    return "Tactivo Export " + text;
}

void MetronomeFileSystemInterface::removeFileIfExists(const fs::path& url)
{
    if (!StorageFiles::entryExists(url))
        return;
    std::error_code error;
    fs::remove_all(url, error);
    if (error)
        printLine(error.message());
}

} // namespace tactivo

// Item-file writing and reading.
#include <exception>
#include <fstream>
#include <string>
#include <utility>
#include <variant>

#include "core/model/Metronome.h"
#include "core/model/Playlist.h"
#include "core/model/Subdivision.h"
#include "core/storage/FileSystemItem.h"
#include "core/storage/ItemFileReader.h"
#include "core/storage/ItemFileWriter.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "platform/foundation/PropertyListWriter.h"

namespace tactivo {

namespace fs = std::filesystem;

namespace {

// The default decoder lets each record type decode itself; ItemFileReader::read turns any
// std::exception it throws into badData.
template <class Record> Record decodeRecord(const platform::PropertyList& value)
{
    return Record::decode(value);
}

template <> Playlist decodeRecord<Playlist>(const platform::PropertyList& value)
{
    // Playlists also get the sub-folder look-up for saved metronomes, so songs named only by name
    // can be placed.
    return Playlist::decode(value, MetronomeFileSystemInterface::savedMetronomeSubdirectory);
}

std::vector<Metronome> decodeMetronomeList(const platform::PropertyList& value)
{
    std::vector<Metronome> metronomes;
    // Every element is decoded as a metronome, and an exception from any one of them ends the
    // whole read with no partial list.
    for (const platform::PropertyList& element : value.asArray())
        metronomes.push_back(Metronome::decode(element));
    return metronomes;
}

bool encodeItem(const MetronomeItem& record, std::string& bytes)
{
    try {
        // Any exception from encoding or XML writing becomes false, which the writer reports as
        // "could not be encoded".
        bytes = platform::PropertyListWriter::xmlData(record.encode());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Queues the write of the entry's item to `target`, from a copy taken now.
void enqueueItemWrite(const FileSystemItem& item, const fs::path& target, bool replaceExisting,
                      ItemFileWriter::Completion completion = nullptr)
{
    // Without a record there is nothing to write, and the completion is never called.
    if (!item.metronomeItem)
        return;
    ItemFileWriter::enqueue(
        [record = *item.metronomeItem](std::string& bytes) {
            // Each alternative binds to the base reference, so one lambda encodes all three record
            // kinds.
            return std::visit([&](const MetronomeItem& held) { return encodeItem(held, bytes); }, record);
        },
        target, replaceExisting, std::move(completion));
}

void storeFileSystemItem(const FileSystemItem& item, bool replaceExisting,
                         ItemFileWriter::Completion completion = nullptr)
{
    if (item.type.isDirectory()) {
        // Folder entries are created at once on the calling thread rather than queued; without a
        // top-level folder nothing happens.
        if (item.directory())
            MetronomeFileSystemInterface::urlForDirectory(*item.directory(), item.inCloud(), item.type.directoryName(),
                                                          true);
        return;
    }
    if (item.item() == nullptr)
        return;
    // location() creates the file's folders now, before the write is queued; with no location,
    // neither the write nor the completion happens.
    if (std::optional<FileSystemItem::Location> location = item.location()) {
        // In the store root standing in for a folder that could not be made, a
        // file of the same name is someone else's: add, never replace.
        enqueueItemWrite(item, location->url, replaceExisting && !location->isFallback, std::move(completion));
    }
}

// Whether the file holds exactly `bytes`; a larger file is not read.
bool holdsBytes(const fs::path& url, const std::string& bytes)
{
    std::error_code error;
    // symlink_status keeps a symlink from counting, the size check rejects a file of another
    // length without reading it, and error is tested after file_size has had the chance to set it.
    if (!fs::is_regular_file(fs::symlink_status(url, error)) || fs::file_size(url, error) != bytes.size() || error)
        return false;
    std::ifstream stream(url, std::ios::binary);
    std::string held(bytes.size(), '\0');
    // The read must fill every byte, and the contents must match exactly.
    return stream.read(held.data(), static_cast<std::streamsize>(held.size())) && held == bytes;
}

} // namespace

void MetronomeFileSystemInterface::storeItem(const FileSystemItem& item)
{
    // Replaces an existing file, whereas storeItemIfAbsent passes false and leaves an existing
    // file alone.
    storeFileSystemItem(item, true);
}

void MetronomeFileSystemInterface::storeItemIfAbsent(const FileSystemItem& item)
{
    storeFileSystemItem(item, false);
}

void MetronomeFileSystemInterface::storeItem(const FileSystemItem& item, const fs::path& toURL)
{
    // Writes straight to toURL and replaces what is there, skipping the location look-up, folder
    // creation and the fallback rule.
    enqueueItemWrite(item, toURL, true);
}

void MetronomeFileSystemInterface::storeItem(const FileSystemItem& item, StoreCompletion completion)
{
    storeFileSystemItem(item, true, std::move(completion));
}

void MetronomeFileSystemInterface::whenStored(const FileSystemItem& item, std::function<void(bool stored)> then)
{
    // Uses exactURL, so a fallback location never counts as stored.
    const std::optional<fs::path> url = item.exactURL();
    const MetronomeItem* held = item.item();
    // The bytes are encoded now on the caller's thread, so the later check compares against the
    // item as it is at this call.
    std::optional<std::string> bytes = held ? dataForItem(*held) : std::nullopt;
    // Runs after every write queued earlier, so the check sees their results; a missing url, item
    // or encoding answers false.
    ItemFileWriter::afterQueuedWrites(
        [url, bytes = std::move(bytes), then = std::move(then)] { then(url && bytes && holdsBytes(*url, *bytes)); });
}

// Uses the same encoding as the writer, so whenStored compares against the very bytes a store
// produces.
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

Metronome MetronomeFileSystemInterface::convertFileToMetronome(const fs::path& fromURL)
{
    // Missing files, unreadable contents and decode failures all surface as DecodeError through
    // ItemFileReader.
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
    // The root must be an array, and each element decodes as one metronome.
    return ItemFileReader::read(fromURL, decodeMetronomeList);
}

} // namespace tactivo

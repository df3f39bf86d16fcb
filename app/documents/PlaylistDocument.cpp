#include "app/documents/PlaylistDocument.h"

#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/StorageFiles.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyListReader.h"
#include "platform/foundation/PropertyListWriter.h"

#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace tactivo {

namespace {

// Every playlist save goes through this one queue, in the order started.
platform::DispatchQueue& saveQueue()
{
    static platform::DispatchQueue& queue = platform::DispatchQueue::makeLastingSerial("playlist saves");
    return queue;
}

std::mutex countsMutex;

std::map<std::string, PlaylistDocument::SaveCounts>& counts()
{
    // Never destroyed: a save the close gave up waiting for still counts here while the process exits.
    static auto* byFile = new std::map<std::string, PlaylistDocument::SaveCounts>;
    return *byFile;
}

std::string key(const std::filesystem::path& url)
{
    return url.lexically_normal().string();
}

std::mutex pauseMutex;

std::function<void()>& pauseWhileTakenAside()
{
    // Never destroyed: a save the close gave up waiting for may still look here while the process exits.
    static auto* pause = new std::function<void()>;
    return *pause;
}

// Where the file system cannot swap, another program's save takes the file
// aside and puts a version in its place moments later: while the file or one
// taken aside from it stands, the playlist is being saved, not deleted. The
// name is looked at again after the folder, so that a file put back from
// aside between the two looks is still seen.
bool beingSaved(const std::filesystem::path& url)
{
    return StorageFiles::entryExists(url) || StorageFiles::isTakenAside(url) || StorageFiles::entryExists(url);
}

// Replaces the file as replaceIfUnchanged does. A file found missing while
// it is being saved elsewhere is tried again, after a pause, as often as
// the bound allows; past it the save fails, as the file is not gone. The
// attempt that starts past the bound is the last: one held up past it (a
// busy or suspended machine) still looks once at what the other save left.
StorageFiles::ReplaceResult replaceWhileSavedElsewhere(const std::filesystem::path& url, std::string_view bytes,
                                                       const std::function<bool(std::string_view)>& isExpected,
                                                       std::string& error)
{
    using ReplaceResult = StorageFiles::ReplaceResult;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    std::function<void()> pause;
    for (;;) {
        const bool last = std::chrono::steady_clock::now() >= deadline;
        const ReplaceResult result =
            StorageFiles::replaceIfUnchanged(url, bytes, Document::maximumFileSize, isExpected, error);
        if (result != ReplaceResult::missing || !beingSaved(url))
            return result;
        if (last) {
            error = "Another program kept saving it";
            return ReplaceResult::failed;
        }
        if (!pause) {
            std::lock_guard lock(pauseMutex);
            pause = pauseWhileTakenAside();
            if (!pause)
                pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
        }
        pause();
    }
}

std::optional<std::string> encoded(const std::optional<Playlist>& playlist)
{
    if (!playlist)
        return std::string();
    try {
        return platform::PropertyListWriter::xmlData(playlist->encode());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<std::string> PlaylistDocument::contents() const
{
    return encoded(playlist);
}

bool PlaylistDocument::load(std::string_view bytes)
{
    try {
        playlist = Playlist::decode(platform::PropertyListReader::read(bytes),
                                    MetronomeFileSystemInterface::savedMetronomeSubdirectory);
        *fileVersion_ = playlist;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void PlaylistDocument::loadForDisplay(const std::filesystem::path& url, Delivery completion,
                                      std::function<void()> unreadable)
{
    platform::Console::printLine("Loading: " + StorageFiles::fileURLString(url));
    auto document = std::make_shared<PlaylistDocument>(url);
    document->open([document, completion = std::move(completion), unreadable = std::move(unreadable)](bool success) {
        if (!success || !document->playlist) {
            if (unreadable)
                platform::DispatchQueue::main().async(unreadable);
            return;
        }
        document->close({});
        platform::DispatchQueue::main().async([document, completion] {
            if (completion)
                completion(document);
        });
    });
}

void PlaylistDocument::saveInBackground()
{
    const std::string file = key(fileURL());
    {
        std::lock_guard lock(countsMutex);
        SaveCounts& count = counts()[file];
        ++count.started;
        ++count.pending;
    }
    // The bytes of this edit, taken now: the playlist may change again before the write.
    saveQueue().async([url = fileURL(), file, bytes = contents(), edited = playlist, fileVersion = fileVersion_] {
        // Only over the version this document read or last wrote (which a
        // save that failed did not change), checked again at the moment of the write.
        const std::optional<Playlist> replaced = *fileVersion;
        const auto isReplaced = [&](std::string_view current) {
            PlaylistDocument read(url);
            return read.load(current) && read.playlist->playlistName == replaced->playlistName &&
                   read.playlist->songs == replaced->songs;
        };
        std::string error;
        bool saved = false;
        bool refused = false;
        if (!replaced) {
            saved =
                bytes && StorageFiles::writeAtomically(url, *bytes, true, error) == StorageFiles::WriteResult::written;
        } else if (bytes) {
            switch (replaceWhileSavedElsewhere(url, *bytes, isReplaced, error)) {
            case StorageFiles::ReplaceResult::written:
                saved = true;
                *fileVersion = edited;
                break;
            case StorageFiles::ReplaceResult::changed:
                refused = true;
                platform::NotificationCenter::defaultCenter().post(changedElsewhereNotification, {{"url", url}});
                break;
            case StorageFiles::ReplaceResult::missing:
                refused = true;
                platform::NotificationCenter::defaultCenter().post(deletedElsewhereNotification, {{"url", url}});
                break;
            case StorageFiles::ReplaceResult::failed:
                break;
            }
        }
        {
            std::lock_guard lock(countsMutex);
            --counts()[file].pending;
        }
        // Refused as changed or deleted elsewhere, the editor has already been told why.
        if (!saved && !refused) {
            if (error.empty())
                error = bytes ? "It could not be written" : "It could not be encoded";
            platform::NotificationCenter::defaultCenter().post(saveFailedNotification,
                                                               {{"url", url}, {"reason", error}});
        }
        platform::Console::printLine(std::string("Saved? : ") + (saved ? "true" : "false"));
        platform::NotificationCenter::defaultCenter().post(savedNotification);
    });
}

PlaylistDocument::SaveCounts PlaylistDocument::saveCounts(const std::filesystem::path& url)
{
    std::lock_guard lock(countsMutex);
    const auto found = counts().find(key(url));
    return found == counts().end() ? SaveCounts{} : found->second;
}

void PlaylistDocument::waitForSaves()
{
    saveQueue().waitUntilIdle();
}

bool PlaylistDocument::waitForSaves(std::chrono::steady_clock::time_point deadline)
{
    return saveQueue().waitUntilIdle(deadline);
}

void PlaylistDocument::runAfterSaves(std::function<void()> work)
{
    saveQueue().async(std::move(work));
}

void PlaylistDocument::setPauseWhileTakenAside(std::function<void()> pause)
{
    std::lock_guard lock(pauseMutex);
    pauseWhileTakenAside() = std::move(pause);
}

} // namespace tactivo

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
// aside and puts a version in its place moments later: while a file it took
// aside stands, the playlist is being saved, not deleted. True when the file
// found missing may stand again (it does, or did until the bound passed).
bool mayStandAgain(const std::filesystem::path& url)
{
    if (StorageFiles::entryExists(url))
        return true;
    if (!StorageFiles::isTakenAside(url))
        return false;
    std::function<void()> pause;
    {
        std::lock_guard lock(pauseMutex);
        pause = pauseWhileTakenAside();
    }
    if (!pause)
        pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    do {
        pause();
    } while (!StorageFiles::entryExists(url) && StorageFiles::isTakenAside(url) &&
             std::chrono::steady_clock::now() < deadline);
    return true;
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
        fileVersion_ = playlist;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void PlaylistDocument::loadForDisplay(const std::filesystem::path& url, Delivery completion)
{
    platform::Console::printLine("Loading: " + StorageFiles::fileURLString(url));
    auto document = std::make_shared<PlaylistDocument>(url);
    document->open([document, completion = std::move(completion)](bool success) {
        if (!success || !document->playlist)
            return;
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
    std::optional<Playlist> replaced = fileVersion_;
    if (fileVersion_)
        fileVersion_ = playlist;
    // The bytes of this edit, taken now: the playlist may change again before the write.
    saveQueue().async([url = fileURL(), file, bytes = contents(), replaced = std::move(replaced)] {
        // Only over the version this document read or last wrote, checked again at the moment of the write.
        const auto isReplaced = [&](std::string_view current) {
            PlaylistDocument read(url);
            return read.load(current) && read.playlist->playlistName == replaced->playlistName &&
                   read.playlist->songs == replaced->songs;
        };
        std::string error;
        bool saved = false;
        if (!replaced) {
            saved =
                bytes && StorageFiles::writeAtomically(url, *bytes, true, error) == StorageFiles::WriteResult::written;
        } else if (bytes) {
            StorageFiles::ReplaceResult result =
                StorageFiles::replaceIfUnchanged(url, *bytes, maximumFileSize, isReplaced, error);
            // Gone, or only taken aside by a save elsewhere: looked at again as it then stands.
            if (result == StorageFiles::ReplaceResult::missing && mayStandAgain(url))
                result = StorageFiles::replaceIfUnchanged(url, *bytes, maximumFileSize, isReplaced, error);
            switch (result) {
            case StorageFiles::ReplaceResult::written:
                saved = true;
                break;
            case StorageFiles::ReplaceResult::changed:
                platform::NotificationCenter::defaultCenter().post(changedElsewhereNotification, {{"url", url}});
                break;
            case StorageFiles::ReplaceResult::missing:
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

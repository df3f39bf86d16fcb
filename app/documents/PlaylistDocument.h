#pragma once

#include "app/documents/Document.h"
#include "core/model/Playlist.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tactivo {

// An existing playlist file as a document: its contents are the property-list
// form of one Playlist. Reading takes XML and binary property lists and the
// older layout of plain metronome names; writing gives XML in the current one.
class PlaylistDocument : public Document {
public:
    using Document::Document;
    using Delivery = std::function<void(std::shared_ptr<PlaylistDocument> document)>;

    // Absent until a load succeeds; main thread only once delivered.
    std::optional<Playlist> playlist;

    // Prints "Loading: <url>", opens a new document on a background queue and,
    // only when it holds a playlist, closes it and hands it over on the main
    // queue; otherwise runs `unreadable`, if given, on the main queue.
    static void loadForDisplay(const std::filesystem::path& url, Delivery completion,
                               std::function<void()> unreadable = {});

    // Writes the playlist as it is now. Saves of one file run one after the
    // other, so a later edit is never overwritten by an earlier one. Each
    // prints "Saved? : true|false" and then posts "playlistSaved" (observers
    // move to the main queue themselves). A document read from its file
    // replaces only the version it read or last saved: when another program
    // has written the file since, nothing is written and
    // "playlistChangedElsewhere" is posted first, with the file under "url";
    // when the file is gone, nothing is written (a deleted playlist is not
    // made again) and "playlistDeletedElsewhere" is posted first, the same way.
    // A file another program's save has taken aside for a moment is not gone:
    // while it or the file taken aside stands, the save tries again, for a
    // fraction of a second at most, and then fails. A save that fails (a
    // full disk, a file that cannot be read) posts neither, and the next one
    // goes over the version the failed one would have replaced.
    void saveInBackground();

    // Saves of the file started, and those not yet finished, so far. A reload
    // that began while saves were pending, or before the latest save was
    // started, may hold an older file than the one on screen.
    struct SaveCounts {
        std::uint64_t started = 0;
        std::uint64_t pending = 0;
    };
    static SaveCounts saveCounts(const std::filesystem::path& url);
    // Blocks until every save started so far has finished (tests and tools).
    static void waitForSaves();
    // The same, giving up at `deadline`: false when some had not finished by then.
    static bool waitForSaves(std::chrono::steady_clock::time_point deadline);
    // Runs `work` on the saves' queue after the saves started so far; later
    // saves wait for it (tests hold saves back with it).
    static void runAfterSaves(std::function<void()> work);
    // What a save that finds its file taken aside by another program's save
    // runs before it tries again; a short sleep by default (tests drive the
    // other program's save with it). Empty restores the default.
    static void setPauseWhileTakenAside(std::function<void()> pause);

    static constexpr const char* savedNotification = "playlistSaved";
    static constexpr const char* changedElsewhereNotification = "playlistChangedElsewhere";
    static constexpr const char* deletedElsewhereNotification = "playlistDeletedElsewhere";
    // A save that wrote nothing (a full disk, a read error): "url" and "reason".
    static constexpr const char* saveFailedNotification = "playlistSaveFailed";

protected:
    // Empty data without a playlist.
    std::optional<std::string> contents() const override;
    bool load(std::string_view bytes) override;

private:
    // The playlist the file holds as far as this document knows: as read,
    // then as each of its saves writes it. Absent for a document not read.
    // Its saves keep it up to date on the saves' queue, where each learns
    // whether it wrote.
    std::shared_ptr<std::optional<Playlist>> fileVersion_ = std::make_shared<std::optional<Playlist>>();
};

} // namespace tactivo

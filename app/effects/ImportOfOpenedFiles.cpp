// Opened files brought into the library by their extension, through the
// library's readers, never over an existing item, in batches off the main
// thread.
#include "app/effects/FileSystemGuards.h"
#include "app/effects/FileSystemMiddleware.h"
#include "app/effects/ImportNameReservation.h"
#include "app/effects/OpenedFileImports.h"
#include "app/store/SettingsKey.h"
#include "app/store/SharedDefaults.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/MetronomeMigrationAssistant.h"
#include "core/storage/StorageFiles.h"
#include "platform/audio/AudioFile.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <cstdlib>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace tactivo {

namespace fs = std::filesystem;

namespace {

using Outcome = OpenedFileImports::Outcome;

// Extensions that send a file down the sound path. They are compared after the leading dot is
// dropped, with exact matching, so "WAV" is not one of them.
constexpr std::array<std::string_view, 7> soundExtensions{"wav", "mp3", "aif", "aiff", "caf", "mp4", "m4a"};

// Subfolder of the metronomes directory that takes every imported metronome; the single-file alert
// names it too.
const std::string importedFolder = "Imported";

// `plural` only adds an "s" after "metronome" in the first words, giving "Your metronomes file has
// been imported ...".
std::string importedMessage(bool plural)
{
    return std::string("Your metronome") + (plural ? "s" : "") + " file has been imported into Tactivo in the \"" +
           importedFolder + "\" folder";
}

// Errors name the private copy; the user opened the original.
std::string describeError(const std::exception& error, const fs::path& copy, const fs::path& original)
{
    // A decode error is rebuilt from its kind with the original path, so its text never carries
    // the private copy's path.
    if (const auto* decode = dynamic_cast<const DecodeError*>(&error)) {
        switch (decode->kind()) {
        case DecodeError::Kind::badData:
            return DecodeError::badData(original).what();
        case DecodeError::Kind::noData:
            return DecodeError::noData(original).what();
        case DecodeError::Kind::noFile:
            return DecodeError::noFile(original).what();
        }
    }
    // Any other message gets each occurrence of the copy's path replaced by the original's. The
    // search resumes after the inserted text, so an original path that contains the copy's path
    // cannot be matched again. An empty copy path is skipped because it would match at every
    // position.
    std::string text = error.what();
    const std::string from = copy.string();
    const std::string to = original.string();
    if (!from.empty()) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}

// Owns one import's private copy. Destruction removes the copy's whole parent folder and ignores
// errors, so every return or throw out of importOpenedFile cleans up. It is not copyable, so only
// one owner removes the folder.
class PrivateCopy {
public:
    explicit PrivateCopy(fs::path file) : file_(std::move(file)) { }
    ~PrivateCopy()
    {
        std::error_code ignored;
        fs::remove_all(file_.parent_path(), ignored);
    }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;
    const fs::path& file() const { return file_; }

private:
    fs::path file_;
};

Outcome failure(std::string error)
{
    return Outcome{Outcome::Kind::failed, 0, std::move(error)};
}

// Writes one item under a reserved name; false with the reason when nothing
// was written.
bool storeItem(FileSystemItem entry, ImportNameReservation& names, std::string& error)
{
    // A file that appeared meanwhile under the name chosen is never replaced:
    // the next name is tried.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // `reserve` takes the entry by value. After an `existed` result the entry is moved back
        // out of `reserved->item` for the next try. The name that was taken stays reserved, so the
        // next call gives the following name.
        std::optional<ImportNameReservation::Reserved> reserved = names.reserve(std::move(entry), error);
        if (!reserved)
            return false;
        // Encoding happens after the name is chosen, from the item as `reserve` returned it.
        std::optional<std::string> bytes = MetronomeFileSystemInterface::dataForItem(*reserved->item.item());
        if (!bytes) {
            error = "The item could not be encoded";
            return false;
        }
        // A `failed` write keeps the writer's reason and prefixes the file name. `existed` falls
        // through to another try.
        switch (StorageFiles::writeAtomically(reserved->url, *bytes, false, error)) {
        case StorageFiles::WriteResult::written:
            platform::Console::printLine("QV: wrote file " + StorageFiles::fileURLString(reserved->url));
            return true;
        case StorageFiles::WriteResult::failed:
            error = "Couldn't write " + reserved->url.filename().string() + ": " + error;
            return false;
        case StorageFiles::WriteResult::existed:
            entry = std::move(reserved->item);
            break;
        }
    }
    // Reached only after 100 tries in a row found the chosen file already present.
    error = "No free name";
    return false;
}

// `url.extension()` includes the dot, which is erased. "a.tar.metronome" gives "metronome"; a name
// with no extension gives "" and ends as `unknownType` before anything is read.
Outcome importOpenedFile(const fs::path& url, bool useCloud, ImportNameReservation& names,
                         const std::function<bool()>& stopRequested)
{
    std::string extension = url.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    const bool isSound = std::find(soundExtensions.begin(), soundExtensions.end(), extension) != soundExtensions.end();
    if (extension != "metronome" && extension != "metronomes" && extension != "preset" && extension != "playlist" &&
        !isSound)
        return Outcome{Outcome::Kind::unknownType, 0, {}};

    // Read once, from a private copy: the file may be a pipe, huge, or
    // replaced while it is read.
    std::string copyError;
    // The size cap depends on the kind: sounds get the sound limit, everything else the item
    // limit.
    std::optional<fs::path> copied = FileSystemGuards::privateCopyOfOpenedFile(
        url, isSound ? FileSystemGuards::maximumSoundFileSize : FileSystemGuards::maximumItemFileSize, copyError);
    if (!copied)
        return failure(copyError);
    // From here on, every exit, thrown or returned, removes the copy.
    PrivateCopy copy(*copied);

    std::string error;
    std::size_t written = 0;
    std::string firstError;
    // Counts each item that was written. Only the first failure's reason is kept in `firstError`;
    // later failures overwrite `error` but not `firstError`.
    auto store = [&](AnyMetronomeItem item, Directory directory, std::optional<std::string> subdirectory) {
        FileSystemItem entry(FileSystemItemType::file(), std::move(item), directory, useCloud, std::move(subdirectory));
        if (storeItem(std::move(entry), names, error))
            ++written;
        else if (firstError.empty())
            firstError = error;
    };
    // The stop check sits between metronomes, so items already written stay, and the outcome
    // counts only those.
    auto storeMetronomes = [&](std::vector<Metronome>& metronomes) {
        for (Metronome& metronome : metronomes) {
            if (stopRequested && stopRequested())
                break;
            store(std::move(metronome), Directory::metronomes, importedFolder);
        }
    };
    // Only what reached the disk counts.
    auto result = [&](Outcome::Kind kind) {
        // When nothing was written the whole file fails with the first reason. If no item was
        // tried, that reason is empty.
        if (written == 0)
            return failure(firstError);
        return Outcome{kind, written, {}};
    };

    try {
        // Three readers are tried in order: package, migration assistant, single metronome. For
        // ".metronome" a throw from the package reader is swallowed so the older forms get their
        // turn. For ".metronomes" it goes to the outer catch.
        if (extension == "metronome" || extension == "metronomes") {
            std::optional<std::vector<Metronome>> package;
            try {
                package = MetronomeFileSystemInterface::convertFileToMetronomePackage(copy.file());
            } catch (const std::exception&) {
                if (extension == "metronomes")
                    throw;
            }
            if (!package)
                package = MetronomeMigrationAssistant::attemptToReadMetronomePackage(copy.file());
            if (!package)
                package = std::vector<Metronome>{MetronomeFileSystemInterface::convertFileToMetronome(copy.file())};
            storeMetronomes(*package);
            return result(Outcome::Kind::metronomes);
        }
        if (extension == "preset") {
            // Presets and playlists store exactly one item, so their outcome has a count of 0 or
            // 1.
            store(MetronomeFileSystemInterface::convertFileToSubdivision(copy.file()), Directory::presets,
                  std::nullopt);
            return result(Outcome::Kind::preset);
        }
        if (extension == "playlist") {
            store(MetronomeFileSystemInterface::convertFileToPlaylist(copy.file()), Directory::playlists, std::nullopt);
            return result(Outcome::Kind::playlist);
        }
        // Kept under its own name: one the listing hides would never show.
        const std::string name = url.filename().string();
        if (name.front() == '.')
            return failure("The name \"" + name + "\" would make a hidden file");
        // Only what plays: a sound that does not decode is not kept.
        if (!platform::AudioFile::open(copy.file(), error))
            return failure("Not a sound file: " + describeError(std::runtime_error(error), copy.file(), url));
        // The sound's outcome always reports one item. The sample is copied from the private copy,
        // never from the opened file.
        MetronomeFileSystemInterface::copySample(copy.file(), useCloud);
        return Outcome{Outcome::Kind::sound, 1, {}};
    } catch (const std::exception& thrown) {
        // Only the metronome path can write items before something throws. Any such items count as
        // a partial success of kind `metronomes` and the thrown error is dropped.
        if (written > 0)
            return Outcome{Outcome::Kind::metronomes, written, {}};
        return failure(describeError(thrown, copy.file(), url));
    }
}

// False when the shared settings store cannot be opened.
bool useCloudNow()
{
    auto defaults = sharedDefaults();
    return defaults && defaults->boolForKey(SettingsKey(SettingsKey::useCloud).rawValue());
}

void dispatchRoutes(const std::vector<RouteTypes>& routes, const DispatchFunction& dispatch)
{
    for (const RouteTypes& route : routes)
        dispatch(TactivoActions::route(route));
}

} // namespace

// Converts every exception into a failed outcome, including non-standard ones.
Outcome OpenedFileImports::importOne(const fs::path& url, bool useCloud, ImportNameReservation& names,
                                     const std::function<bool()>& stopRequested)
{
    // Nothing thrown here may reach a queue's runner: that would end the program.
    try {
        return importOpenedFile(url, useCloud, names, stopRequested);
    } catch (const std::exception& error) {
        return failure(error.what());
    } catch (...) {
        return failure("Unknown error");
    }
}

// The first outcome is kept for the single-file alert. `unknownType` counts as a failure. At most
// `namedFailures` names are kept, and any others are only counted.
void OpenedFileImports::Summary::add(const fs::path& url, const Outcome& outcome)
{
    if (files == 0)
        first = outcome;
    ++files;
    if (outcome.kind == Outcome::Kind::failed || outcome.kind == Outcome::Kind::unknownType) {
        ++failed;
        if (failedNames.size() < namedFailures)
            failedNames.push_back(url.filename().string());
    } else if (outcome.kind == Outcome::Kind::metronomes || outcome.kind == Outcome::Kind::playlist) {
        showsSavedItems = true;
    }
}

// An empty summary gives no routes. The saved screen comes before any alert whenever a metronome
// or playlist file succeeded.
std::vector<RouteTypes> OpenedFileImports::Summary::routes() const
{
    std::vector<RouteTypes> result;
    if (files == 0)
        return result;
    if (showsSavedItems)
        result.push_back(RouteTypes::savedScreen());
    if (files == 1) {
        switch (first.kind) {
        case Outcome::Kind::metronomes: {
            // The plural depends on how many items the one file wrote. A package that wrote 3
            // metronomes gives "Metronomes imported".
            const bool plural = first.written >= 2;
            result.push_back(RouteTypes::showAlert(std::string("Metronome") + (plural ? "s" : "") + " imported",
                                                   importedMessage(plural)));
            break;
        }
        case Outcome::Kind::sound:
            result.push_back(
                RouteTypes::showAlert("Sound imported", "Your sound file has been imported into Tactivo."));
            break;
        case Outcome::Kind::unknownType:
            result.push_back(RouteTypes::showAlert("Error", "Unsure of file type -- please check the extension"));
            break;
        case Outcome::Kind::failed:
            result.push_back(RouteTypes::showAlert("Error", "There was an error importing this file: " + first.error));
            break;
        case Outcome::Kind::preset:
        case Outcome::Kind::playlist:
            // A single preset or playlist gets no alert, only the saved screen for a playlist.
            break;
        }
        return result;
    }
    // Worked example: 5 files, 2 failed and both named, gives "3 of 5 files imported into Tactivo.
    // Not imported: a.wav, b.txt." With more failures than names kept, " and N more" follows the
    // names.
    const std::size_t imported = files - failed;
    std::string message = std::to_string(imported) + " of " + std::to_string(files) + " files imported into Tactivo.";
    if (failed > 0) {
        message += " Not imported: ";
        for (std::size_t index = 0; index < failedNames.size(); ++index)
            message += (index > 0 ? ", " : "") + failedNames[index];
        if (failed > failedNames.size())
            message += " and " + std::to_string(failed - failedNames.size()) + " more";
        message += ".";
    }
    // No failures gives "Files imported", all failed gives "Error", and a mix gives "Some files
    // not imported".
    const std::string title = failed == 0 ? "Files imported" : imported == 0 ? "Error" : "Some files not imported";
    result.push_back(RouteTypes::showAlert(title, std::move(message)));
    return result;
}

// Shared through a shared_ptr by the importer, its main-queue callbacks and its worker runs.
// `mutex` guards `pending`, `collecting` and `active`.
struct OpenedFileImports::State {
    struct Batch {
        std::vector<fs::path> files;
        DispatchFunction dispatch;
    };

    std::mutex mutex;
    // Signalled at the end of each worker run. Waiters check for `active == 0`.
    std::condition_variable idle;
    // Batches not begun, oldest first; each worker run takes the first.
    std::deque<Batch> pending;
    // The last pending batch still takes files: its main-queue turn goes on.
    bool collecting = false;
    // Batches begun and not yet summed up.
    std::size_t active = 0;
    // Atomic because worker runs read it in their loops without taking the mutex. It is never
    // cleared, so once stopped, a state skips every later batch.
    std::atomic<bool> stopping = false;
};

namespace {

// Every importer's state, so that a program that quits without tearing its
// store down still stops importing, and finishes the write in hand before
// the process ends.
struct LiveImports {
    std::mutex mutex;
    // Weak pointers, so the registry never keeps a destroyed importer's state alive.
    std::vector<std::weak_ptr<OpenedFileImports::State>> states;
};

// The pointer is never deleted, so the exit handler can still use it after static objects are
// destroyed.
LiveImports& liveImports()
{
    // Leaked: it is used from an exit handler.
    static LiveImports* live = new LiveImports;
    return *live;
}

} // namespace

// Drops every batch not yet begun. Runs already queued still find no batch, do nothing and lower
// `active`. With `wait` the call blocks until every begun batch is summed up.
void OpenedFileImports::stop(State& state, bool wait)
{
    std::unique_lock lock(state.mutex);
    state.stopping = true;
    state.pending.clear();
    if (wait)
        state.idle.wait(lock, [&state] { return state.active == 0; });
}

// Strong references are taken under the registry lock, and each state is stopped after that lock
// is released, so waiting never holds the registry lock. Waiting also empties the registry.
void OpenedFileImports::stopAll(bool wait)
{
    std::vector<std::shared_ptr<State>> states;
    {
        LiveImports& live = liveImports();
        std::lock_guard lock(live.mutex);
        for (const auto& weak : live.states) {
            if (auto state = weak.lock())
                states.push_back(std::move(state));
        }
        if (wait)
            live.states.clear();
    }
    for (const auto& state : states)
        stop(*state, wait);
}

OpenedFileImports::OpenedFileImports()
    : state_(std::make_shared<State>()), queue_(platform::DispatchQueue::makeSerial("com.quorbel.tactivo.imports"))
{
    // The static guard registers the exit handler once per process, however many importers are
    // made.
    static const bool stopsAtExit = std::atexit([] { stopAll(); }) == 0;
    (void)stopsAtExit;
    LiveImports& live = liveImports();
    std::lock_guard lock(live.mutex);
    // Each construction prunes the entries of destroyed importers before adding its own state.
    std::erase_if(live.states, [](const auto& weak) { return weak.expired(); });
    live.states.push_back(state_);
}

OpenedFileImports::~OpenedFileImports()
{
    // Does not wait: batches not yet begun are dropped and the file in hand is left to finish.
    stop(*state_, false);
    // Joins the worker once the file in hand is done.
    queue_.reset();
}

// Returns true when a new batch was started, false when the URL joined the batch still collecting.
// A joining call replaces that batch's dispatch, so the last one given is used.
bool OpenedFileImports::add(fs::path url, DispatchFunction dispatch)
{
    std::lock_guard lock(state_->mutex);
    if (state_->collecting && !state_->pending.empty()) {
        state_->pending.back().files.push_back(std::move(url));
        state_->pending.back().dispatch = std::move(dispatch);
        return false;
    }
    state_->pending.push_back(State::Batch{{std::move(url)}, std::move(dispatch)});
    state_->collecting = true;
    // Begun on the next main-queue turn, so the files opened together in
    // this one are one batch, never joined to one a worker already runs.
    std::weak_ptr<State> weakState = state_;
    std::weak_ptr<platform::DispatchQueue> weakQueue = queue_;
    // Weak captures make the scheduled turn do nothing once the importer is gone.
    platform::DispatchQueue::main().async([weakState, weakQueue] {
        auto state = weakState.lock();
        auto queue = weakQueue.lock();
        if (!state || !queue)
            return;
        {
            std::lock_guard lock(state->mutex);
            state->collecting = false;
            // `active` is raised before the run is queued, so a stop or waitUntilIdle issued
            // meanwhile waits for this batch.
            ++state->active;
        }
        // The queue is serial and each run takes the front batch, so runs and batches pair off in
        // the order they were queued.
        queue->async([state] { runBatch(state); });
    });
    return true;
}

void OpenedFileImports::waitUntilIdle()
{
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [this] { return state_->active == 0; });
}

void OpenedFileImports::runBatch(const std::shared_ptr<State>& state)
{
    // Items saved just before are on disk, so the names chosen here see them.
    FileSystemMiddleware::waitForLibraryWork();
    const bool useCloud = useCloudNow();
    // A fresh reservation per batch: names are kept apart within one batch, and later batches rely
    // on what is on disk.
    ImportNameReservation names;
    Summary summary;
    State::Batch batch;
    {
        std::lock_guard lock(state->mutex);
        // Runs and batches pair off in order; a stop dropped them all.
        if (!state->stopping && !state->pending.empty()) {
            batch = std::move(state->pending.front());
            state->pending.pop_front();
        }
    }
    const DispatchFunction& dispatch = batch.dispatch;
    const std::function<bool()> stopRequested = [&state] { return state->stopping.load(); };
    for (const fs::path& url : batch.files) {
        if (state->stopping)
            break;
        summary.add(url, importOne(url, useCloud, names, stopRequested));
    }
    // A stopped or empty run posts no notification and shows no alert. The routes are computed on
    // the worker and dispatched on the main queue.
    if (!state->stopping && !batch.files.empty()) {
        // One listing for the whole batch.
        platform::NotificationCenter::defaultCenter().post("fileWritten");
        platform::DispatchQueue::main().async(
            [routes = summary.routes(), dispatch] { dispatchRoutes(routes, dispatch); });
    }
    {
        std::lock_guard lock(state->mutex);
        --state->active;
    }
    // Notified after the lock is released. Waiters recheck `active` under the lock.
    state->idle.notify_all();
}

// Imports one file right away on the calling thread, with no stop check and a reservation of its
// own.
void FileSystemMiddleware::importFile(const fs::path& url, const DispatchFunction& dispatch)
{
    FileSystemMiddleware::waitForLibraryWork();
    ImportNameReservation names;
    OpenedFileImports::Summary summary;
    summary.add(url, OpenedFileImports::importOne(url, useCloudNow(), names, nullptr));
    dispatchRoutes(summary.routes(), dispatch);
}

} // namespace tactivo

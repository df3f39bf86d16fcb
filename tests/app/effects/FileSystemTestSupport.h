/*
 * Provides a gtest fixture that runs the file-system middleware against real folders inside the
 * settings sandbox. SetUp points the store roots at a local "group" folder with no cloud root and
 * moves TMPDIR into the sandbox. It then builds the middleware over a manually drained subdivision
 * manager. The middleware's dispatch records each action's description and feeds it back into the
 * same handler, and the next link records only the kinds passed on. Tests dispatch, call settle to
 * drain library work, imports and the main queue, and then inspect files, recorded actions or
 * routes. Static helpers build metronomes, entries and raw file bytes.
 */
#pragma once

#include "app/effects/FileSystemGuards.h"
#include "app/effects/FileSystemMiddleware.h"
#include "app/store/Routable.h"
#include "core/engine/SubdivisionManager.h"
#include "core/model/Playlist.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/StorageFiles.h"
#include "core/storage/StoreRoots.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/PropertyListWriter.h"
#include "tests/app/store/SettingsSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tactivo::testing {

// A router that only records what it is asked to route.
class RecordingRouter : public Routable {
public:
    std::shared_ptr<TactivoStore> mainStore() const override { return nullptr; }
    void setMainStore(std::shared_ptr<TactivoStore>) override { }
    std::shared_ptr<platform::TabBarController> tabController() const override { return nullptr; }
    std::shared_ptr<platform::ViewController> frontController() const override { return nullptr; }
    // Throws because there is no presenter to return a reference to, so any test path that reaches
    // the heads-up display fails at once.
    HUDPresenter& hudPresenter() override { throw std::logic_error("no heads-up presenter in tests"); }
    std::shared_ptr<DocumentPickerDelegate> documentPickerDelegate() const override { return nullptr; }
    // Only route keeps anything; routeDescriptions in the fixture reads the list back as text.
    void route(const RouteTypes& route) override { routes.push_back(route); }
    void rebuildTabs(const std::shared_ptr<SubdivisionManager>&) override { }
    void presentFullScreen(std::shared_ptr<platform::ViewController>) override { }
    void handleHUDRoute(const RouteTypes&) override { }
    void hideHUDLater() override { }

    std::vector<RouteTypes> routes;
};

// A local store (no cloud) in a fresh folder, the middleware over it with the
// folder tracker, a dispatch that records every action and feeds it back
// through the middleware, and console lines collected.
class FileSystemTest : public SettingsSandbox {
protected:
    void SetUp() override
    {
        SettingsSandbox::SetUp();
        local = folder / "group";
        outside = folder / "outside";
        std::filesystem::create_directories(local);
        std::filesystem::create_directories(outside);
        ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
        std::filesystem::create_directories(folder / "tmp");
        // The empty second root keeps the store local; TearDown undoes this with std::nullopt.
        StoreRoots::use(StoreRoots{local, std::nullopt, folder / "caches", TACTIVO_BUILD_RESOURCES_DIR});
        manager = std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
        middleware = std::make_shared<FileSystemMiddleware>(manager);
        // The middleware is curried: the first call takes a dispatch and a state getter, and the
        // result takes the next link. Because the dispatch lambda re-enters handler, follow-up
        // actions the middleware sends are handled too and appear in dispatched.
        handler = middleware->middleware(
            [this](const TactivoActions& action) {
                dispatched.push_back(action.description());
                handler(action);
            },
            [this] { return state; })([this](const TactivoActions& action) { passedOn.push_back(action.kind()); });
        // Building the handler may already have recorded something, so both lists are cleared
        // before the test body starts.
        dispatched.clear();
        passedOn.clear();
    }

    void TearDown() override
    {
        // Settling first lets pending work finish while handler, the middleware and the store
        // roots still exist; the roots are reset only after the middleware is gone.
        settle();
        handler = nullptr;
        middleware.reset();
        StoreRoots::use(std::nullopt);
        ::unsetenv("TMPDIR");
        SettingsSandbox::TearDown();
    }

    // Library work, item writes and main-queue work done.
    void settle()
    {
        // Each drain can queue work for the others, as when a main-queue step starts an import
        // whose result is posted back. Three rounds follow such chains a fixed number of steps
        // instead of looping until idle.
        for (int round = 0; round < 3; ++round) {
            FileSystemMiddleware::waitForLibraryWork();
            // The middleware pointer is null once it has been reset, while the static library wait
            // needs no instance.
            if (middleware)
                middleware->waitForImports();
            mainQueue->runPending();
        }
    }

    // Records exactly as the middleware's own dispatch does, so actions sent by a test and by the
    // middleware share one ordered list.
    void dispatch(const TactivoActions& action)
    {
        dispatched.push_back(action.description());
        handler(action);
    }

    DispatchFunction dispatchFunction()
    {
        return [this](const TactivoActions& action) { dispatch(action); };
    }

    static Metronome metronomeNamed(const std::string& name, float bpm = 120.0f)
    {
        Metronome metronome;
        metronome.metronomeName = name;
        metronome.setTempo(bpm);
        return metronome;
    }

    static FileSystemItem fileEntry(AnyMetronomeItem item, Directory directory,
                                    std::optional<std::string> subdirectory = std::nullopt)
    {
        return FileSystemItem(FileSystemItemType::file(), std::move(item), directory, false, std::move(subdirectory));
    }

    // A metronome and a playlist named "Keep", each with its renamed entry.
    struct RenameCase {
        const char* kind;
        FileSystemItem original;
        FileSystemItem renamed;
    };
    // Both playlists carry the same one song, "Opener", so only the name differs between original
    // and renamed; only the metronome case also takes bpm.
    static std::vector<RenameCase> keepRenamedTo(const std::string& name, float bpm = 120.0f)
    {
        const auto playlistNamed = [](const std::string& playlistName) {
            return Playlist(playlistName, {PlaylistSong("Opener", std::nullopt)});
        };
        return {
            {"metronome", fileEntry(metronomeNamed("Keep"), Directory::metronomes),
             fileEntry(metronomeNamed(name, bpm), Directory::metronomes)},
            {"playlist", fileEntry(playlistNamed("Keep"), Directory::playlists),
             fileEntry(playlistNamed(name), Directory::playlists)},
        };
    }

    static FileSystemItem folderEntry(const std::string& name)
    {
        return FileSystemItem(FileSystemItemType::directory(name), std::nullopt, Directory::metronomes, false,
                              std::nullopt);
    }

    static std::string readBytes(const std::filesystem::path& path)
    {
        std::ifstream stream(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }

    static void writeBytes(const std::filesystem::path& path, const std::string& bytes)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Gives an empty string when dataForItem returns nothing.
    static std::string itemBytes(const MetronomeItem& item)
    {
        return MetronomeFileSystemInterface::dataForItem(item).value_or("");
    }

    // Encodes each metronome into one property-list array written as XML, the package form the
    // import tests use for .metronomes files.
    static std::string packageBytes(const std::vector<Metronome>& metronomes)
    {
        platform::PropertyList::Array array;
        for (const Metronome& metronome : metronomes)
            array.push_back(metronome.encode());
        return platform::PropertyListWriter::xmlData(platform::PropertyList(std::move(array)));
    }

    // Every entry below a folder, relative to it, sorted.
    static std::vector<std::string> tree(const std::filesystem::path& root)
    {
        std::vector<std::string> entries;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
             it.increment(error))
            entries.push_back(it->path().lexically_relative(root).string());
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    std::vector<std::string> routeDescriptions() const
    {
        std::vector<std::string> result;
        for (const RouteTypes& route : router->routes)
            result.push_back(route.description());
        return result;
    }

    platform::ConsoleCapture console;
    std::filesystem::path local;
    std::filesystem::path outside;
    std::shared_ptr<SubdivisionManager> manager;
    std::shared_ptr<FileSystemMiddleware> middleware;
    std::shared_ptr<RecordingRouter> router = std::make_shared<RecordingRouter>();
    // Returned by the middleware's state getter; stays null unless a test assigns it.
    std::shared_ptr<const AppState> state;
    DispatchFunction handler;
    std::vector<std::string> dispatched;
    // Kinds of the actions the middleware handed to the next link, in order.
    std::vector<TactivoActions::Kind> passedOn;
};

} // namespace tactivo::testing

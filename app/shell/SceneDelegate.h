#pragma once

#include "app/store/MainStoreCapable.h"
#include "platform/foundation/NotificationCenter.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMainWindow;

namespace tactivo {

namespace platform {
class MprisMediaPlayer;
}

class AudioSessionEvents;
class EngineEventBridge;
class FileSystemDocumentTracker;
class HeldDocumentTracker;
class MediaKeys;
class KeyCommandController;
class MetronomeToEngineBridge;
class ProgramEngineBridge;
class TabShellRouter;
class TactivoStore;
class UsageMiddleware;

// The program's one scene: owns the window, the router, the engine bridge and
// the store; restores the last metronome, decides on the walkthrough, answers
// menu commands, quick actions, activities and opened files, and keeps the
// audio engine in step with the window becoming active or hidden.
class SceneDelegate : public QObject, public MainStoreCapable {
public:
    struct Options {
        // Null makes the program's bridge over the shared audio session.
        std::shared_ptr<MetronomeToEngineBridge> audioBridge;
        // Null makes the program's router.
        std::shared_ptr<TabShellRouter> router;
        // Sets the audio up; by default the bridge's engine with no input tap
        // and the input latency not measured.
        std::function<void(bool mixWithOthers)> initializeAudio;
        // The build number of this launch, as text.
        std::optional<std::string> bundleVersion = std::string(buildNumber);
        // Whether the scene gets a window (false: store and audio only).
        bool windowScene = true;
        // Whether the desktop's media keys and now-playing panel reach the
        // program (an MPRIS player on the session bus).
        bool mediaControls = true;
        // Null makes the program's tracker of the stores.
        std::shared_ptr<FileSystemDocumentTracker> documentTracker;
    };

    static constexpr const char* buildNumber = "1";
    static constexpr const char* shortcutStartMetronome = "StartMetronome";
    static constexpr const char* widgetActivityType = "com.quorbel.tactivo.glintpad";
    static constexpr const char* metronomeDocumentType = "com.quorbel.metronomefile";

    // The seven menu commands, in the order they are subscribed.
    static const std::vector<std::string>& menuNotificationNames();

    SceneDelegate();
    explicit SceneDelegate(Options options);
    ~SceneDelegate() override;

    // Scene connection: defaults, store, usage database, initial state,
    // launch version, window and tabs, walkthrough on the first launch, menu
    // commands, then the quick action the launch carried. The store in use
    // is listed and the audio set up once the window has first been painted
    // (at once without a window).
    void configureScene(const std::optional<std::string>& shortcutItem = std::nullopt);
    void sceneDidBecomeActive();
    void sceneDidEnterBackground();

    // A continued activity starts the metronome, except the usage widget's.
    void continueUserActivity(const std::string& activityType);
    // The quick action toggles the metronome; true when the type is known.
    bool handleShortcutItem(const std::string& type);
    // Each file is imported, in the order given.
    void openURLContexts(const std::vector<std::filesystem::path>& urls);

    std::shared_ptr<TactivoStore> mainStore() const override { return mainStore_; }
    const std::shared_ptr<TabShellRouter>& router() const { return router_; }
    const std::shared_ptr<MetronomeToEngineBridge>& audioBridge() const { return audioBridge_; }
    QMainWindow* window() const { return window_.get(); }

    // How long the close waits for the exports to end and for the user's
    // items still queued to be written: the answer limit it already gives the
    // sound server when the audio stops, counted from the start of the close
    // and running beside it.
    static constexpr std::chrono::milliseconds queuedWritesLimit{3000};
    // Waits until the writes of the user's items queued so far (playlist
    // saves, stored, copied and removed items, moves between the stores) are
    // on disk, or until `deadline`: false, after a line on standard error,
    // when some were not by then. None of them waits for the main thread.
    static bool finishQueuedWrites(std::chrono::steady_clock::time_point deadline);

    // Records this launch's build number under "modernLoadVersion" in the
    // program's own settings store; true on the first launch.
    static bool checkLaunchVersion(const std::optional<std::string>& bundleVersion);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadInitialState();
    void initializeAudio();
    void subscribeToMenuCommands();
    void makeWindow();
    // Lists the store and sets the audio up on the turn after the window's
    // first paint.
    void settleAfterFirstPaint();
    void initializeLaunchAudio();
    void listStore();

    Options options_;
    std::unique_ptr<QMainWindow> window_;
    std::shared_ptr<TabShellRouter> router_;
    std::shared_ptr<MetronomeToEngineBridge> audioBridge_;
    std::shared_ptr<ProgramEngineBridge> engineBridge_;
    std::shared_ptr<EngineEventBridge> eventBridge_;
    std::shared_ptr<TactivoStore> mainStore_;
    std::shared_ptr<KeyCommandController> keyCommands_;
    std::vector<platform::ObserverToken> subscriptions_;
    std::shared_ptr<MediaKeys> mediaKeys_;
    // The media keys hold it weakly; the scene keeps it on the bus.
    std::shared_ptr<platform::MprisMediaPlayer> mediaPlayer_;
    std::shared_ptr<AudioSessionEvents> audioSessionEvents_;
    std::shared_ptr<UsageMiddleware> usage_;
    std::shared_ptr<HeldDocumentTracker> documentTracker_;
    // The launch's audio set-up, put off until the window is drawn.
    bool launchAudioPending_ = false;
};

} // namespace tactivo

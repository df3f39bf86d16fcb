#pragma once

#include "auext/RouterExtension.h"
#include "core/engine/MetronomeDelegate.h"
#include "platform/foundation/Subscription.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tactivo {

class EngineEventBridge;
class ExtensionBridge;
class TactivoAudioUnit;
class TactivoStore;

namespace platform {
class NotificationCenter;
class TabBarController;
class UserDefaults;
} // namespace platform

// What the host asks for when it wants the instrument.
struct AudioComponentDescription {
    std::uint32_t componentType = 0;
    std::uint32_t componentSubType = 0;
    std::uint32_t componentManufacturer = 0;
};

// The plug-in's principal object: builds the instance's world once (store,
// router, current metronome) around the bridge it is given, shows the tabs
// when its view loads, makes the audio unit the host asks for and turns the
// engine's events into actions and notifications as the program's scene does.
// Its one child is the tab bar controller the tabs go into. Main thread,
// except createAudioUnit (the host's thread; it takes no lock).
class AudioUnitViewController : public platform::ViewController, public MetronomeDelegate {
public:
    // Makes the unit for a description at the instance's rate; may throw,
    // and the host then receives the error.
    using UnitFactory =
        std::function<std::shared_ptr<TactivoAudioUnit>(const AudioComponentDescription& description, double rate)>;

    struct Options {
        std::shared_ptr<ExtensionBridge> bridge;
        RouterExtension::Services routerServices;
        // A unit at the given rate by default.
        UnitFactory unitFactory;
        // The default centre when null.
        platform::NotificationCenter* center = nullptr;
    };

    // Made and set up (setUpExtension) at once.
    static std::shared_ptr<AudioUnitViewController> make(Options options);
    ~AudioUnitViewController() override;

    // The start-up sequence; runs once. It loads the current metronome,
    // which stops the engine, unless the engine plays that one already.
    void setUpExtension();
    // Connects the router to the child tab bar controller and builds the tabs;
    // the view's loading calls it.
    void viewDidLoad();
    // Replaces the kept unit and points the bridge at the new one; what the
    // factory throws goes back unchanged, and nothing changes then.
    std::shared_ptr<TactivoAudioUnit> createAudioUnit(const AudioComponentDescription& description);
    void notifyOfEvent(const MetronomeNotificationEvent& event) override;

    std::shared_ptr<TactivoStore> mainStore() const { return mainStore_; }
    std::shared_ptr<TactivoAudioUnit> audioUnit() const { return audioUnit_; }
    ExtensionBridge& bridge() { return *bridge_; }
    RouterExtension& router() { return *router_; }
    const std::vector<std::shared_ptr<platform::ViewController>>& childViewControllers() const { return children_; }

protected:
    QWidget* loadView() override;

private:
    explicit AudioUnitViewController(Options options);

    std::shared_ptr<TactivoAudioUnit> audioUnit_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<ExtensionBridge> bridge_;
    std::shared_ptr<RouterExtension> router_;
    std::shared_ptr<TactivoStore> mainStore_;

    UnitFactory unitFactory_;
    std::shared_ptr<EngineEventBridge> events_;
    std::vector<std::shared_ptr<platform::ViewController>> children_;
    // Stores each edit of the current metronome.
    platform::Subscription keptCurrent_;
    bool setUp_ = false;
};

} // namespace tactivo

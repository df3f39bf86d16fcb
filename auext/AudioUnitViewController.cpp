#include "auext/AudioUnitViewController.h"

#include "app/effects/EngineEventBridge.h"
#include "app/editors/FormControls.h"
#include "app/editors/SettingsScreenCellSwitch.h"
#include "app/settings/LinkSettingsPage.h"
#include "app/shell/RouteScreenBuilder.h"
#include "app/store/SettingsProvider.h"
#include "app/store/SharedDefaults.h"
#include "app/store/TactivoStore.h"
#include "auext/ExtensionBridge.h"
#include "auext/ExtensionStore.h"
#include "core/engine/MetronomeNotificationEvent.h"
#include "core/engine/SampleRateContext.h"
#include "core/engine/SubdivisionManager.h"
#include "core/host/TactivoAudioUnit.h"
#include "core/model/Metronome.h"
#include "core/model/MetronomeSoundTypes.h"
#include "core/model/SequenceRepeatConversion.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/MetronomeUserDefaultsInterface.h"
#include "platform/audio/AudioSession.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ui/TabBarController.h"

#include <QFont>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <charconv>
#include <optional>
#include <string>
#include <utility>

namespace tactivo {

namespace {

// "%f": six decimals, whatever the locale.
std::string sixDecimals(double value)
{
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, written.ec == std::errc() ? written.ptr : text);
}

// Whether the engine plays `metronome` as a load would give it: its
// sequences converted, at the tempo the engine has reached (a Link
// session's, a ramp's step).
bool playsAlready(const Metronome& playing, Metronome metronome)
{
    metronome.setTempo(playing.bpm());
    convertSequenceRepeatTypes(metronome);
    return metronome == playing;
}

// Whether any built-in sound is where the plug-in looks: without them every
// click plays as silence while the beats still light up.
bool builtInSoundsFound()
{
    for (MetronomeSoundTypes sound : MetronomeSoundTypes::allCases()) {
        if (MetronomeFileSystemInterface::urlForBuiltInSound(sound.sampleFileName()))
            return true;
    }
    return false;
}

} // namespace

std::shared_ptr<AudioUnitViewController> AudioUnitViewController::make(Options options)
{
    std::shared_ptr<AudioUnitViewController> controller(new AudioUnitViewController(std::move(options)));
    controller->setUpExtension();
    return controller;
}

namespace {

// The Link tab shows the project's Link page over the bridge's session.
RouterExtension::Services withLinkPage(RouterExtension::Services services, std::weak_ptr<ExtensionBridge> bridge,
                                       platform::NotificationCenter* center)
{
    // The screens hear the engine where this controller posts it.
    if (!services.center)
        services.center = center;
    if (!services.linkPage) {
        services.linkPage = [bridge]() -> std::shared_ptr<platform::ViewController> {
            auto strong = bridge.lock();
            auto settings = strong ? strong->linkSettings() : nullptr;
            if (!settings)
                return nullptr;
            return std::make_shared<LinkSettingsPage>(std::move(settings));
        };
    }
    return services;
}

} // namespace

AudioUnitViewController::AudioUnitViewController(Options options)
    : defaults_(sharedDefaults()), bridge_(std::move(options.bridge)),
      router_(
          std::make_shared<RouterExtension>(withLinkPage(std::move(options.routerServices), bridge_, options.center))),
      unitFactory_(std::move(options.unitFactory))
{
    if (!unitFactory_) {
        unitFactory_ = [](const AudioComponentDescription&, double rate) {
            return std::make_shared<TactivoAudioUnit>(rate);
        };
    }
    platform::NotificationCenter& center =
        options.center ? *options.center : platform::NotificationCenter::defaultCenter();
    events_ = std::make_shared<EngineEventBridge>([this] { return mainStore_; }, center);
    // The step editor listens to the instance's own MIDI bridge, as the
    // program's does to its engine's.
    if (const auto& screens = router_->screens())
        screens->setMIDIBridge(std::shared_ptr<MIDIBridge>(bridge_, &bridge_->midiBridge()));
    // The plug-in's interface: one tab bar controller as the only child.
    children_.push_back(std::make_shared<platform::TabBarController>());
}

AudioUnitViewController::~AudioUnitViewController()
{
    // The router holds the store and the tabs, and each of them holds the
    // router. A host that unloads the instance must free them all: a store
    // left alive would go on feeding screens whose widgets went with this view.
    if (router_) {
        router_->setMainStore(nullptr);
        router_->setTabController(nullptr);
    }
}

void AudioUnitViewController::setUpExtension()
{
    if (setUp_)
        return;
    setUp_ = true;
    platform::SystemLog::log("default", "Going to init AudioViewController with current session sample rate: " +
                                            sixDecimals(platform::AudioSession::sharedInstance().sampleRate()));
    // The instance's own rate from the start: sounds decoded at any other
    // rate would play at the wrong pitch until a start re-decoded them, and
    // that re-decoding silences the first beat.
    SampleRateContext& context = bridge_->sampleRateContext();
    const double instanceRate = bridge_->getSampleRate();
    context.setPreferredSampleRate(instanceRate);
    context.setSampleRate(instanceRate);
    SettingsProvider::registerDefaults();

    mainStore_ = makeExtensionStore(bridge_->sharedSubdivisionManager(), router_, bridge_);
    router_->setFrontController(shared_from_this());
    bridge_->subdivisionManager().setDelegate(std::static_pointer_cast<AudioUnitViewController>(shared_from_this()));
    mainStore_->dispatch(TactivoActions::setAppInstanceType(SubdivisionManagerInstanceType::audioUnitExtension));

    std::optional<Metronome> stored = MetronomeUserDefaultsInterface::loadCurrentMetronome();
    if (!stored) {
        platform::Console::printLine("Couldn't load default!");
        mainStore_->dispatch(TactivoActions::setCurrentMetronomeLocation(std::nullopt));
    }
    Metronome current = stored ? std::move(*stored) : Metronome::defaultMetronome();
    SubdivisionManager& manager = bridge_->subdivisionManager();
    if (manager.metronomeState().isPlaying && playsAlready(manager.currentMetronome.get(), current)) {
        // A Link session started the instance before its interface opened.
        // A load stops the engine, and with Link's start and stop the
        // session of every peer with it; the store takes what plays and
        // hears the start it missed.
        notifyOfEvent(MetronomeNotificationEvent::metronomeStarted());
    } else {
        mainStore_->dispatch(TactivoActions::setMetronome(std::move(current)));
    }

    // What the user sets in the plug-in is the current metronome where the
    // program keeps it, so a new instance (and the program) starts from it.
    // The value on subscribing is the one just loaded.
    auto loaded = std::make_shared<bool>(false);
    keptCurrent_ = bridge_->subdivisionManager().currentMetronome.subscribe(
        [loaded](const Metronome& metronome) {
            if (*loaded)
                MetronomeUserDefaultsInterface::saveMetronomeAsCurrent(metronome);
            *loaded = true;
        },
        {.removeDuplicates = true});
}

QWidget* AudioUnitViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName("audioUnitView");
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!builtInSoundsFound()) {
        auto* missing = new QLabel(QStringLiteral("The click sounds are missing from this installation, so the "
                                                  "metronome makes no sound. Reinstalling Tactivo brings them back."));
        missing->setObjectName("missingSounds");
        missing->setWordWrap(true);
        missing->setAlignment(Qt::AlignCenter);
        missing->setContentsMargins(12, 8, 12, 8);
        QFont font = missing->font();
        font.setBold(true);
        missing->setFont(font);
        layout->addWidget(missing);
    }
    for (const auto& child : children_)
        layout->addWidget(child->view());
    // As on the platform: the tabs are built once the view exists.
    viewDidLoad();
    return view;
}

void AudioUnitViewController::viewDidLoad()
{
    platform::SystemLog::log("com.quorbel.tactivo AUV3", "View did load");
    for (const auto& child : children_) {
        if (auto tabs = std::dynamic_pointer_cast<platform::TabBarController>(child)) {
            router_->setTabController(tabs);
            break;
        }
    }
    router_->rebuildTabs(bridge_->sharedSubdivisionManager());
    if (!audioUnit_)
        platform::SystemLog::log("default", "Returning due to no unit");
}

std::shared_ptr<TactivoAudioUnit> AudioUnitViewController::createAudioUnit(const AudioComponentDescription& description)
{
    platform::Console::printLine("Creating....");
    platform::SystemLog::log("default", "Creating audio unit");
    auto unit = unitFactory_(description, bridge_->sampleRateContext().sampleRate());
    if (!unit)
        return nullptr;
    audioUnit_ = unit;
    unit->setSubdivisionManager(bridge_->sharedSubdivisionManager());
    bridge_->setUnit(unit);
    platform::SystemLog::log("default",
                             "Created audio unit with format: " + sixDecimals(unit->outputFormat().sampleRate()));
    return unit;
}

void AudioUnitViewController::notifyOfEvent(const MetronomeNotificationEvent& event)
{
    // The store's handler first, then the three notifications of the screens.
    events_->notifyOfEvent(event);
}

} // namespace tactivo

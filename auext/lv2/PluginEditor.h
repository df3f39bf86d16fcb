#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace tactivo {

class AudioUnitViewController;
class ExtensionBridge;
class TactivoAudioUnit;

namespace platform {
class NotificationCenter;
} // namespace platform

namespace lv2 {

// One plug-in instance's interface. The view controller (store, router,
// current metronome) is made when the instance's first editor opens and
// stays with the instance; an editor only borrows its view. Closing an
// editor takes down every widget and leaves the router nothing to present
// on, so the engine's events that arrive while no editor is open (on the
// plug-in's own thread) reach the store and nothing of Qt. Neither opening
// nor closing starts, stops or reloads the metronome. Main queue's thread.
class PluginEditor {
public:
    // The instance's editor, kept in its slot: made (with the controller set
    // up around `bridge` and the instance's `unit`) on first use.
    // `runMainQueue` runs the main queue's due work on the calling thread.
    static PluginEditor& of(std::shared_ptr<void>& slot, const std::shared_ptr<ExtensionBridge>& bridge,
                            const std::shared_ptr<TactivoAudioUnit>& unit, std::function<void()> runMainQueue);

    PluginEditor(std::shared_ptr<ExtensionBridge> bridge, std::shared_ptr<TactivoAudioUnit> unit,
                 std::function<void()> runMainQueue);
    ~PluginEditor();
    PluginEditor(const PluginEditor&) = delete;
    PluginEditor& operator=(const PluginEditor&) = delete;

    // The interface's widget, a window of its own that the caller may embed;
    // the tabs are built afresh. Null while an editor is open already (one
    // view per controller).
    QWidget* open();
    // Dismisses what is presented and frees the widgets; the controller stays.
    void close();
    bool isOpen() const { return *open_; }

    AudioUnitViewController& controller() { return *controller_; }

    // Keeps `object` until the editor and its controller have gone.
    void keepUntilGone(std::shared_ptr<void> object) { kept_ = std::move(object); }

private:
    std::shared_ptr<void> kept_;
    // Read by heads-up steps when they come due: a card is made or taken
    // away only while an editor is open.
    std::shared_ptr<bool> open_ = std::make_shared<bool>(false);
    std::function<void()> runMainQueue_;
    // The instance's own: its engine's beats reach its screens only, never
    // those of another instance in the same host.
    std::unique_ptr<platform::NotificationCenter> center_;
    std::shared_ptr<AudioUnitViewController> controller_;
};

} // namespace lv2
} // namespace tactivo

#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <sys/types.h>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>

#include "platform/foundation/Task.h"

namespace tactivo {
class Metronome;
class MetronomeToAuV3Bridge;
class SubdivisionManager;
class TactivoAudioUnit;
} // namespace tactivo

namespace tactivo::lv2 {

class AtomMIDIOutput;
class PluginMainRunner;

// The object behind one LV2_Handle: the instance's bridge (with its
// subdivision manager, click engine and sample-rate context), its audio unit
// at the host's rate, and the ports the host connected. The UI side reaches
// it through instance-access (the LV2_Handle is a PluginInstance*).
//
// The bridge, and with it every thread of the engine side (its event drain,
// the MIDI bridge's, Link's, the sound decoders' workers), is made when it
// is first asked for: by the instance's first UI, or by the test interface.
// Until then the unit renders silence, as an instance nothing started does.
// So a process that only instantiates, activates, runs and frees the
// plug-in starts no thread of it: a host's checker may end a child process
// with the exit of its one thread, and any thread left running would keep
// that child alive for good. When the user turned Link on, activate() in
// the process that made the instance makes the bridge and loads the current
// metronome with its sounds, as the UI's store does when it opens, so that
// a Link session's start plays in an instance whose UI never opened. A
// checker that makes each call in a child process of its own (the same
// memory, another process) gets no thread from it.
//
// Threads: make() and the destructor run on the host's instantiation thread;
// connectPort(), activate(), run() and deactivate() on its audio thread
// (run() takes no lock, allocates nothing, prints and posts nothing); the
// bridge and editorState() are main-queue objects: touch them only where
// tactivo::platform::DispatchQueue::isMainThread() holds.
class PluginInstance {
public:
    // The ports, in the bundle's index order.
    enum Port : std::uint32_t { outLeft = 0, outRight = 1, midiOut = 2, portCount = 3 };

    struct Features {
        const LV2_URID_Map* map = nullptr; // required
        const LV2_Log_Log* log = nullptr;  // optional
        // The host's largest block (options:maxBlockLength), 0 when not given.
        std::uint32_t maxBlockLength = 0;
    };

    // Builds the instance at the host's rate; null (and one line on the
    // host's log, or standard error) when any part of the set-up fails.
    static std::unique_ptr<PluginInstance> make(double sampleRate, const std::string& bundlePath,
                                                const Features& features);
    // Releases editorState() first, with the calling thread as the main
    // queue's for that moment (hosts clean up a plug-in after its UI).
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    // ---- What the UI side uses ----

    // Made on the first call; throws when it cannot be set up.
    std::shared_ptr<MetronomeToAuV3Bridge> bridge();
    std::shared_ptr<TactivoAudioUnit> unit() const { return unit_; }
    double sampleRate() const { return sampleRate_; }
    const std::string& bundlePath() const { return bundlePath_; }

    // A slot the UI side fills with its controller when its first UI opens;
    // it lives as long as the instance and is released by the destructor
    // (see there). Main queue's thread only.
    std::shared_ptr<void>& editorState() { return editorState_; }

    // The process's main queue. With no UI open it drains on a non-real-time
    // thread of the plug-in's own; attachUI() (from the UI's thread, before
    // it touches main-queue objects) makes the calling thread the main thread
    // and stops that drain until the matching detachUI(); meanwhile the UI's
    // idle callback calls runDue(). Counted: every attachUI() needs one
    // detachUI(), and several UIs (of this or other instances) may be open.
    PluginMainRunner& mainRunner() { return *mainRunner_; }
    void attachUI();
    void detachUI();
    void runDue();

    // ---- The LV2 calls ----

    void connectPort(std::uint32_t port, void* data);
    // Sample time counts from 0 again after each activate().
    void activate();
    void run(std::uint32_t frames);
    void deactivate();

    // Frames rendered since activate() (the sample time of the next run()).
    double sampleTime() const { return sampleTime_; }

    // Makes `metronome` the one `manager` plays, as the store's metronome
    // middleware sets one, and loads its sounds. Main queue's thread.
    static void setMetronome(SubdivisionManager& manager, Metronome metronome, bool inCloud);

    // The built-in resources of an instance loaded from `bundle` (the path a
    // host gives): $TACTIVO_RESOURCES, else the bundle's own "resources", a
    // link to the build's resources in the build tree and, installed, to the
    // installed data folder by the way the install's configuration knows.
    static std::filesystem::path resourcesFor(const std::filesystem::path& bundle);

private:
    PluginInstance() = default;
    // The bridge once made, else null.
    std::shared_ptr<MetronomeToAuV3Bridge> madeBridge() const;
    static std::shared_ptr<MetronomeToAuV3Bridge> makeBridge(PluginInstance& instance);
    // With Link turned on, in the process that made the instance: the
    // bridge, and the current metronome on it.
    void joinLinkSession();
    // Runs `task` on the main queue and waits for it, unless a UI's thread
    // drains the queue and that is not this one (it may be waiting for this
    // call).
    void runOnMainQueue(platform::Task task);

    double sampleRate_ = 0.0;
    std::string bundlePath_;
    const LV2_Log_Log* log_ = nullptr;
    LV2_URID errorType_ = 0;
    // The process that made the instance.
    pid_t process_ = 0;
    std::shared_ptr<PluginMainRunner> mainRunner_;
    // Set by make(): the bridge is made by the code of the module that made
    // the instance, whichever module asks for it (the UI module keeps its own
    // copies of the engine's code and of the process's queues and folders).
    std::shared_ptr<MetronomeToAuV3Bridge> (*makeBridge_)(PluginInstance&) = nullptr;
    mutable std::mutex bridgeMutex_;
    std::shared_ptr<MetronomeToAuV3Bridge> bridge_;
    std::shared_ptr<TactivoAudioUnit> unit_;
    std::shared_ptr<void> editorState_;
    std::shared_ptr<AtomMIDIOutput> midiOutput_;

    float* outputs_[2] = {nullptr, nullptr};
    LV2_Atom_Sequence* midiPort_ = nullptr;
    double sampleTime_ = 0.0;
    bool active_ = false;
};

} // namespace tactivo::lv2

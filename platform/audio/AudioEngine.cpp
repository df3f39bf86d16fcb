/*
 * Runs a graph of audio nodes. Nodes are attached and connected under the graph lock, and each
 * change made while running rebuilds a render plan, which is published to the render thread
 * through an atomic pointer; superseded plans stay alive until stop. A plan lists each input
 * before the node it feeds, and each node has its own per-channel storage. renderPlan first lends
 * buffers from consumers down to their inputs so most nodes render in place, then mixes and
 * renders each node in order. Cycles come from the device (renderCycle, as its AudioDeviceClient)
 * or from renderOffline in manual mode, while a separate delivery thread calls each tap's and
 * node's delivery off the render thread.
 */
#include "platform/audio/AudioEngine.h"

#include "platform/audio/AudioInputNode.h"
#include "platform/audio/AudioMixerNode.h"
#include "platform/audio/AudioOutputNode.h"
#include "platform/audio/AudioSession.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <utility>

namespace tactivo::platform {

struct AudioEngine::Plan {
    // Marks an entry with no lender: the largest size_t, never a valid input index.
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    // One connection into a node: the entry index of its source, and whether the destination is a
    // mixer, in which case the source's volume and pan apply.
    struct Input {
        std::size_t source = 0;
        bool mixed = false;
    };
    // One placed node. Its channel count is the node's output channel count clamped to
    // 1..maxChannelCount, and its storage holds that many blocks of maximumFrames samples each.
    struct Entry {
        AudioNode* node = nullptr;
        std::uint32_t channels = 0;
        std::vector<float> storage;
        std::vector<float*> own; // channels of storage
        // Where the node renders this cycle: its own storage, or buffers lent
        // by the node it feeds (render thread; set before each cycle).
        std::vector<float*> buffers;
        // Sorted by destination bus; each source index is lower than this entry's own.
        std::vector<Input> inputs;
        // The input that renders straight into this node's buffers this
        // cycle, or none.
        std::size_t lender = none;
        // Borrowed from the node; plan->taps keeps it alive.
        AudioNode::Tap* tap = nullptr;
        bool zeroes = true;  // a node without inputs that does not overwrite its buffers
        bool silent = false; // render thread: this cycle's output is silence, whatever the buffers hold
    };
    // Ordered so each input's entry comes before the entry it feeds; the output, if any, follows
    // all its upstream nodes.
    std::vector<Entry> entries;
    // Keeps nodes and taps alive for as long as the render thread may use them.
    std::vector<std::shared_ptr<AudioNode>> nodes;
    std::vector<std::shared_ptr<AudioNode::Tap>> taps;
    // Holds a lender's output for the rare cycle an earlier input sounds too.
    std::vector<float> scratchStorage;
    std::vector<float*> scratch;
    // Index of the output node's entry; meaningful only when hasOutput is set.
    std::size_t output = 0;
    bool hasOutput = false;
    bool delivers = false; // a tap or a node with something for the delivery thread
    double sampleRate = 0.0;
    // The largest chunk one renderPlan call handles; longer device cycles are split into chunks of
    // at most this size.
    std::uint32_t maximumFrames = 0;
};

namespace {

// target (+)= gain x source. The first input of a node is written (`add`
// false), the later ones added: the same sums as adding each to zeros.
template <bool add> void accumulate(float* target, const float* source, float gain, std::uint32_t frames)
{
    if constexpr (!add) {
        // 1 x s is s: a plain copy, as fast as the library makes it, and
        // nothing at all for an input that rendered in place.
        if (gain == 1.0f) {
            if (target != source)
                std::memcpy(target, source, frames * sizeof(float));
            return;
        }
    }
    // Works element by element, so an in-place scale (target == source) reads each sample before
    // writing it.
    for (std::uint32_t i = 0; i < frames; ++i) {
        if constexpr (add)
            target[i] += gain * source[i];
        else
            target[i] = gain * source[i];
    }
}

// Mixes one source node's output into a destination's buffers. Example: a stereo source into a
// mono target at volume 1 writes 0.5 x left, then adds 0.5 x right, giving their average. For two
// or more target channels, channels 0 and 1 take the left and right gains, and a mono source feeds
// both. Channels from 2 upward map one to one at plain volume, and extra source channels are
// dropped.
template <bool add>
void mixInto(const float* const* source, std::uint32_t sourceChannels, float* const* target,
             std::uint32_t targetChannels, std::uint32_t frames, float volume, float pan, bool mixed)
{
    if (targetChannels == 1) {
        // Pan plays no part in a mono target.
        float gain = volume / static_cast<float>(sourceChannels);
        accumulate<add>(target[0], source[0], gain, frames);
        for (std::uint32_t c = 1; c < sourceChannels; ++c)
            accumulate<true>(target[0], source[c], gain, frames);
        return;
    }
    // Only inputs into a mixer go through its pan law. Any other connection passes both sides at
    // the given volume, which the caller sets to 1.
    AudioMixerNode::Gains gains =
        mixed ? AudioMixerNode::inputGains(volume, pan, sourceChannels) : AudioMixerNode::Gains{volume, volume};
    accumulate<add>(target[0], source[0], gains.left, frames);
    accumulate<add>(target[1], sourceChannels > 1 ? source[1] : source[0], gains.right, frames);
    std::uint32_t shared = std::min(sourceChannels, targetChannels);
    for (std::uint32_t c = 2; c < shared; ++c)
        accumulate<add>(target[c], source[c], volume, frames);
    // Target channels that nothing feeds are cleared on the first write only, so later inputs
    // leave them at zero.
    if constexpr (!add) {
        for (std::uint32_t c = std::max<std::uint32_t>(shared, 2); c < targetChannels; ++c)
            std::fill(target[c], target[c] + frames, 0.0f);
    }
}

} // namespace

// A null session falls back to the shared session.
AudioEngine::AudioEngine(AudioSession* session) : session_(session ? session : &AudioSession::sharedInstance())
{ }

AudioEngine::~AudioEngine()
{
    // The session observer is removed first, outside the graph lock, so a closing device no longer
    // reaches deviceWillClose on this engine during teardown.
    int observer = 0;
    {
        std::lock_guard lock(graphMutex_);
        observer = std::exchange(sessionObserver_, 0);
    }
    if (observer)
        session_->removeDeviceObserver(observer);
    stop();
    // stop leaves delivery_ in place when it runs on the delivery thread itself; such a thread is
    // joined here.
    if (delivery_.joinable())
        delivery_.join();
    std::lock_guard lock(graphMutex_);
    // Clearing each node's back pointer lets a later attach to another engine skip detaching it
    // from this one.
    for (auto& node : nodes_)
        node->engine_ = nullptr;
}

void AudioEngine::setDevice(std::shared_ptr<AudioDevice> device)
{
    std::lock_guard lock(graphMutex_);
    // While set, start uses this device instead of the session's; the session is then neither
    // activated nor observed.
    injectedDevice_ = std::move(device);
}

void AudioEngine::attach(const std::shared_ptr<AudioNode>& node)
{
    if (!node)
        return;
    std::lock_guard lock(graphMutex_);
    // Attaching again to the same engine does nothing. A node attached elsewhere is first detached
    // there, which drops its connections. Nested calls such as mainMixerNode's take the graph lock
    // again on the same thread.
    if (node->engine_ == this)
        return;
    if (node->engine_)
        node->engine_->detach(node);
    node->engine_ = this;
    nodes_.push_back(node);
}

void AudioEngine::detach(const std::shared_ptr<AudioNode>& node)
{
    std::lock_guard lock(graphMutex_);
    if (!node || node->engine_ != this)
        return;
    // Every link to and from the node goes. If the node was the main mixer, output or input node,
    // that accessor creates a fresh one next time.
    std::erase_if(connections_, [&](const Connection& connection) {
        return connection.source == node || connection.destination == node;
    });
    std::erase(nodes_, node);
    node->engine_ = nullptr;
    if (node == mainMixer_)
        mainMixer_.reset();
    if (node == output_)
        output_.reset();
    if (node == input_)
        input_.reset();
    // Kept here while running; stop clears the list once the engine has stayed stopped.
    if (isRunning())
        detachedWhileRunning_.push_back(node);
    graphChanged();
}

bool AudioEngine::isAttached(const AudioNode* node) const
{
    return node && node->engine_ == this;
}

// Depth-first search over the connections, which connect uses to refuse a loop. Example: with A→B
// linked, connect(B, A) asks reaches(A, B), which is true, so the link is refused.
bool AudioEngine::reaches(const AudioNode* from, const AudioNode* to) const
{
    if (from == to)
        return true;
    for (const auto& connection : connections_)
        if (connection.source.get() == from && reaches(connection.destination.get(), to))
            return true;
    return false;
}

// Links the source's bus 0 to the destination's lowest input bus that has no link yet. Returns
// false when every bus is taken or the inner connect refuses.
bool AudioEngine::connect(const std::shared_ptr<AudioNode>& source, const std::shared_ptr<AudioNode>& destination,
                          std::optional<AudioFormat> format)
{
    std::lock_guard lock(graphMutex_);
    if (!destination)
        return false;
    for (std::uint32_t bus = 0; bus < destination->numberOfInputs(); ++bus) {
        bool taken = std::any_of(connections_.begin(), connections_.end(), [&](const Connection& connection) {
            return connection.destination == destination && connection.destinationBus == bus;
        });
        if (!taken)
            return connect(source, destination, 0, bus, format);
    }
    return false;
}

bool AudioEngine::connect(const std::shared_ptr<AudioNode>& source, const std::shared_ptr<AudioNode>& destination,
                          std::uint32_t sourceBus, std::uint32_t destinationBus, std::optional<AudioFormat> format)
{
    std::lock_guard lock(graphMutex_);
    // Only output bus 0 exists. The destination bus range, the attachment of both ends and loops
    // are all checked before anything changes.
    if (!source || !destination || !isAttached(source.get()) || !isAttached(destination.get()) || sourceBus != 0 ||
        destinationBus >= destination->numberOfInputs() || reaches(destination.get(), source.get()))
        return false;
    if (format && !format->isValid())
        return false;
    // One output bus feeds one input bus: a new link replaces both ends' old ones.
    std::erase_if(connections_, [&](const Connection& connection) {
        return connection.source == source ||
               (connection.destination == destination && connection.destinationBus == destinationBus);
    });
    connections_.push_back({source, destination, destinationBus});
    // The format belongs to the source's single output link, so a later connect of the same source
    // overwrites it.
    source->connectionFormat_ = format;
    graphChanged();
    return true;
}

void AudioEngine::disconnectNodeOutput(const std::shared_ptr<AudioNode>& node)
{
    std::lock_guard lock(graphMutex_);
    // The plan is rebuilt while running even if no link was removed.
    std::erase_if(connections_, [&](const Connection& connection) { return connection.source == node; });
    graphChanged();
}

void AudioEngine::disconnectNodeInput(const std::shared_ptr<AudioNode>& node)
{
    std::lock_guard lock(graphMutex_);
    std::erase_if(connections_, [&](const Connection& connection) { return connection.destination == node; });
    graphChanged();
}

// Created on first use, attached, and linked to the output node, which is created too if needed.
std::shared_ptr<AudioMixerNode> AudioEngine::mainMixerNode()
{
    std::lock_guard lock(graphMutex_);
    if (!mainMixer_) {
        auto mixer = AudioMixerNode::make();
        attach(mixer);
        mainMixer_ = mixer;
        connect(mixer, outputNode(), std::nullopt);
    }
    return mainMixer_;
}

std::shared_ptr<AudioOutputNode> AudioEngine::outputNode()
{
    std::lock_guard lock(graphMutex_);
    if (!output_) {
        auto output = AudioOutputNode::make();
        attach(output);
        output_ = output;
    }
    return output_;
}

std::shared_ptr<AudioInputNode> AudioEngine::inputNode()
{
    std::lock_guard lock(graphMutex_);
    if (!input_) {
        auto input = AudioInputNode::make();
        attach(input);
        input_ = input;
    }
    return input_;
}

std::size_t AudioEngine::attachedNodeCount() const
{
    std::lock_guard lock(graphMutex_);
    return nodes_.size();
}

// Manual mode's format comes first. Otherwise an open device (the running one, else the injected
// one) gives the rate and a channel count of at least one. Failing that, the session's rate in
// stereo.
AudioFormat AudioEngine::outputFormat() const
{
    std::lock_guard lock(graphMutex_);
    if (manual_)
        return manualFormat_;
    auto device = device_ ? device_ : injectedDevice_;
    if (device && device->isOpen())
        return AudioFormat::standard(device->sampleRate(), std::max<std::uint32_t>(device->outputChannels(), 1));
    return AudioFormat::standard(session_->sampleRate(), 2);
}

AudioFormat AudioEngine::inputFormat() const
{
    std::lock_guard lock(graphMutex_);
    // Manual rendering reports a mono input at the manual rate.
    if (manual_)
        return AudioFormat::standard(manualFormat_.sampleRate(), 1);
    auto device = device_ ? device_ : injectedDevice_;
    if (device && device->isOpen())
        return AudioFormat::standard(device->sampleRate(), device->inputChannels());
    if (auto sessionDevice = session_->activeDevice())
        return AudioFormat::standard(sessionDevice->sampleRate(), sessionDevice->inputChannels());
    // Zero channels means no input is available.
    return AudioFormat::standard(session_->sampleRate(), 0);
}

// Called with the graph lock held. Only the output node, the tapped nodes and everything upstream
// of them are placed. Other attached nodes get no entry and do not render. Every placed node
// receives prepareToRender with the plan's maximum frame count.
std::unique_ptr<AudioEngine::Plan> AudioEngine::buildPlan()
{
    auto plan = std::make_unique<Plan>();
    AudioFormat format = outputFormat();
    plan->sampleRate = format.sampleRate();
    plan->maximumFrames = manual_ ? manualMaximumFrames_ : defaultMaximumFrames;

    std::vector<const AudioNode*> placed;
    // Places a node after all its inputs and returns its entry index. The placed list ensures a
    // node reached twice is placed only once, and the recursion ends because connect refuses
    // loops.
    std::function<std::size_t(const std::shared_ptr<AudioNode>&)> place =
        [&](const std::shared_ptr<AudioNode>& node) -> std::size_t {
        auto found = std::find(placed.begin(), placed.end(), node.get());
        if (found != placed.end())
            return static_cast<std::size_t>(found - placed.begin());
        std::vector<const Connection*> inputs;
        for (const auto& connection : connections_)
            if (connection.destination == node)
                inputs.push_back(&connection);
        // Bus order fixes the order in which inputs are mixed.
        std::sort(inputs.begin(), inputs.end(),
                  [](const Connection* a, const Connection* b) { return a->destinationBus < b->destinationBus; });
        std::vector<Plan::Input> planInputs;
        // A source's volume and pan apply only where it feeds a mixer.
        bool mixes = dynamic_cast<const AudioMixerNode*>(node.get()) != nullptr;
        for (const Connection* connection : inputs)
            planInputs.push_back({place(connection->source), mixes});

        Plan::Entry entry;
        entry.node = node.get();
        entry.channels =
            std::clamp<std::uint32_t>(node->outputFormat().channelCount(), 1, AudioFormat::maxChannelCount);
        entry.inputs = std::move(planInputs);
        // A node with inputs is cleared when none of them sounds. A source is cleared before
        // rendering unless it overwrites its whole output.
        entry.zeroes = !entry.inputs.empty() || !node->overwritesOutput();
        // One block per node, with channel c starting at c x maximumFrames; e.g. 2 channels at 512
        // frames take 1024 floats.
        entry.storage.assign(std::size_t{entry.channels} * plan->maximumFrames, 0.0f);
        for (std::uint32_t c = 0; c < entry.channels; ++c)
            entry.own.push_back(entry.storage.data() + std::size_t{c} * plan->maximumFrames);
        entry.buffers = entry.own;
        if (node->tap_) {
            entry.tap = node->tap_.get();
            plan->taps.push_back(node->tap_);
        }
        // Any tap or delivering node makes the delivery thread poll.
        plan->delivers = plan->delivers || entry.tap || node->delivers();
        node->prepareToRender(plan->maximumFrames);
        plan->entries.push_back(std::move(entry));
        plan->nodes.push_back(node);
        placed.push_back(node.get());
        return placed.size() - 1;
    };

    if (output_) {
        plan->output = place(output_);
        plan->hasOutput = true;
    }
    // A tapped node renders even when nothing it feeds reaches the output.
    for (const auto& node : nodes_)
        if (node->tap_)
            place(node);
    // Scratch is as wide as the widest entry, because any entry's lent samples may have to be
    // moved aside into it.
    std::uint32_t widest = 1;
    for (const auto& entry : plan->entries)
        widest = std::max(widest, entry.channels);
    plan->scratchStorage.assign(std::size_t{widest} * plan->maximumFrames, 0.0f);
    for (std::uint32_t c = 0; c < widest; ++c)
        plan->scratch.push_back(plan->scratchStorage.data() + std::size_t{c} * plan->maximumFrames);
    return plan;
}

void AudioEngine::installPlan()
{
    // The new plan is published before the old one is retired. The old plan stays in retiredPlans_
    // because the render thread may still be inside it.
    auto plan = buildPlan();
    renderPlan_.store(plan.get(), std::memory_order_release);
    if (plan_)
        retiredPlans_.push_back(std::move(plan_));
    plan_ = std::move(plan);
    // A tap or player added while running needs the delivery thread polling.
    wakeDelivery();
}

void AudioEngine::graphChanged()
{
    // While stopped, changes wait for the plan that start or prepare builds.
    if (isRunning())
        installPlan();
}

// Builds and publishes a plan ahead of start, so nodes are prepared early; does nothing while
// running.
void AudioEngine::prepare()
{
    std::lock_guard lock(graphMutex_);
    if (!isRunning())
        installPlan();
}

// Returns true at once while running. It reads what it needs under the lock, releases the lock for
// the session and old-thread work, and then checks again, since another thread may have started
// the engine or changed mode in between.
bool AudioEngine::start(std::string& error)
{
    std::thread finishedDelivery;
    bool manual = false;
    std::shared_ptr<AudioDevice> device;
    {
        std::lock_guard lock(graphMutex_);
        if (isRunning())
            return true;
        // A delivery thread that stop could not join, because stop ran on it, is finished here.
        finishedDelivery = std::move(delivery_);
        manual = manual_;
        device = injectedDevice_;
    }
    if (finishedDelivery.joinable()) {
        // A completion that restarts the engine runs on the thread it ends.
        if (finishedDelivery.get_id() == std::this_thread::get_id())
            finishedDelivery.detach();
        else
            finishedDelivery.join();
    }
    // The session is asked without the graph lock: closing its device calls
    // back into this engine (deviceWillClose) under the session's own lock.
    if (!manual && !device) {
        if (!session_->isActive() && !session_->setActive(true, error))
            return false;
        device = session_->activeDevice();
        if (!device) {
            error = "no audio device is active";
            return false;
        }
        bool observing = false;
        {
            std::lock_guard lock(graphMutex_);
            observing = sessionObserver_ != 0;
        }
        // Two concurrent starts may both add an observer; whichever finds sessionObserver_ already
        // set removes its own.
        if (!observing) {
            int observer = session_->addDeviceObserver([this] { deviceWillClose(); });
            bool surplus = false;
            {
                std::lock_guard lock(graphMutex_);
                surplus = sessionObserver_ != 0;
                if (!surplus)
                    sessionObserver_ = observer;
            }
            if (surplus)
                session_->removeDeviceObserver(observer);
        }
    }
    std::lock_guard lock(graphMutex_);
    if (isRunning())
        return true;
    if (manual != manual_) {
        error = "the rendering mode changed while the engine was starting";
        return false;
    }
    if (!manual_) {
        if (!device->isOpen()) {
            error = "the audio device is not open";
            return false;
        }
        // device_ is set only for a running device-driven engine; outputFormat falls back to the
        // injected device otherwise.
        device_ = device;
    }
    installPlan();
    // Each start begins at the device's sample time, unless continueTimelineFrom set a start,
    // which the first cycle applies.
    timelineOffset_ = 0.0;
    // running_ is set before the device starts, so the first renderCycle finds both the flag and
    // the published plan.
    running_.store(true, std::memory_order_release);
    startDelivery();
    // On failure, the delivery thread just started is stopped and joined, and the engine stays
    // stopped.
    if (!manual_ && !device_->start(*this, error)) {
        running_.store(false, std::memory_order_release);
        stopDelivery();
        delivery_.join();
        return false;
    }
    return true;
}

// Returns at once when the engine is not running.
void AudioEngine::stop()
{
    std::thread finishedDelivery;
    bool onDeliveryThread = false;
    {
        std::lock_guard lock(graphMutex_);
        if (!running_.load(std::memory_order_acquire))
            return;
        // The device stops first; it returns after its last cycle, so no renderCycle runs past
        // this point.
        if (device_ && !manual_)
            device_->stop();
        running_.store(false, std::memory_order_release);
        // An offline render on another thread finishes its cycle first.
        while (rendersInFlight_.load(std::memory_order_acquire) > 0)
            std::this_thread::yield();
        stopDelivery();
        // The delivery thread cannot join itself, so its thread object stays in delivery_ for
        // start or the destructor to join.
        onDeliveryThread = std::this_thread::get_id() == deliveryThreadId_;
        if (!onDeliveryThread)
            finishedDelivery = std::move(delivery_);
    }
    // Joined without the graph lock: a tap block or completion may be
    // calling into the engine right now.
    if (finishedDelivery.joinable())
        finishedDelivery.join();
    if (!onDeliveryThread) {
        std::lock_guard lock(graphMutex_);
        // Retired plans and detached nodes are released only if no start happened while joining,
        // since a running engine may still use them.
        if (!running_.load(std::memory_order_acquire)) {
            retiredPlans_.clear();
            detachedWhileRunning_.clear();
        }
    }
}

void AudioEngine::reset()
{
    std::lock_guard lock(graphMutex_);
    // stop runs here under the graph lock, which it takes again on the same thread.
    stop();
    for (auto& node : nodes_)
        node->reset();
    // Only the manual-rendering sample time goes back to 0.
    manualSampleTime_.store(0, std::memory_order_release);
}

// Called by the session's device observer before its device closes. The engine stops and drops the
// device, so a later start looks up the session's device again.
void AudioEngine::deviceWillClose()
{
    stop();
    std::lock_guard lock(graphMutex_);
    device_.reset();
}

bool AudioEngine::enableManualRenderingMode(AudioEngineManualRenderingMode, const AudioFormat& format,
                                            std::uint32_t maximumFrameCount, std::string& error)
{
    std::lock_guard lock(graphMutex_);
    if (isRunning()) {
        error = "the engine must be stopped to change its rendering mode";
        return false;
    }
    // Manual rendering renders floats only, and the maximum frame count sizes every buffer in the
    // plan.
    if (!format.isValid() || format.commonFormat() != CommonFormat::float32 || maximumFrameCount == 0) {
        error = "manual rendering needs a valid float format and a frame count";
        return false;
    }
    manual_ = true;
    manualFormat_ = format;
    manualMaximumFrames_ = maximumFrameCount;
    manualSampleTime_.store(0, std::memory_order_release);
    return true;
}

void AudioEngine::disableManualRenderingMode()
{
    std::lock_guard lock(graphMutex_);
    if (isRunning())
        stop();
    manual_ = false;
}

// Renders one chunk of the graph into the buffer at the manual timeline's position, then advances
// that position; e.g. two calls of 512 frames render at sample times 0 and 512. It fails without
// rendering when not running in manual mode, when over the frame limits, or when the buffer is at
// another rate. The buffer's channel count need not match the output's.
AudioEngineManualRenderingStatus AudioEngine::renderOffline(std::uint32_t frames, PCMBuffer& buffer, std::string* error)
{
    auto fail = [&](const char* reason) {
        if (error)
            *error = reason;
        return AudioEngineManualRenderingStatus::error;
    };
    // Counted before running_ is read, so a stop that clears running_ and then waits for zero
    // cannot miss a render already past the check.
    rendersInFlight_.fetch_add(1, std::memory_order_acq_rel);
    struct Leave {
        std::atomic<int>& count;
        ~Leave() { count.fetch_sub(1, std::memory_order_acq_rel); }
    } leave{rendersInFlight_};

    if (!manual_ || !running_.load(std::memory_order_acquire))
        return fail("the engine is not running in manual rendering mode");
    Plan* plan = renderPlan_.load(std::memory_order_acquire);
    if (!plan)
        return fail("the engine has no render plan");
    if (frames > manualMaximumFrames_ || frames > buffer.frameCapacity())
        return fail("more frames than the maximum or the buffer's capacity");
    float* const* target = buffer.floatChannelData();
    std::uint32_t targetChannels = buffer.format().channelCount();
    if (!target || buffer.format().sampleRate() != manualFormat_.sampleRate())
        return fail("the buffer is not in the manual rendering format");

    std::int64_t sampleTime = manualSampleTime_.load(std::memory_order_relaxed);
    renderPlan(*plan, AudioTime{static_cast<double>(sampleTime), 0, plan->sampleRate}, frames, target, targetChannels);
    for (std::uint32_t c = 0; c < targetChannels; ++c) {
        if (plan->hasOutput && !plan->entries[plan->output].silent) {
            const auto& output = plan->entries[plan->output];
            // A wider buffer repeats the output's last channel; e.g. a mono output fills both
            // channels of a stereo buffer from channel 0.
            const float* rendered = output.buffers[std::min(c, output.channels - 1)];
            // Skipped when the output already rendered straight into the buffer.
            if (rendered != target[c])
                std::memcpy(target[c], rendered, frames * sizeof(float));
        } else {
            std::fill(target[c], target[c] + frames, 0.0f);
        }
    }
    buffer.setFrameLength(frames);
    manualSampleTime_.store(sampleTime + frames, std::memory_order_release);
    return AudioEngineManualRenderingStatus::success;
}

// Sets the engine sample time the next run starts from. It is ignored while running, because
// renderCycle reads these fields without a lock.
void AudioEngine::continueTimelineFrom(double sampleTime)
{
    std::lock_guard lock(graphMutex_);
    // The render thread reads it while running.
    if (isRunning())
        return;
    timelineStart_ = sampleTime;
    timelineStartPending_ = true;
}

void AudioEngine::renderCycle(const AudioDeviceCycle& deviceCycle)
{
    Plan* plan = renderPlan_.load(std::memory_order_acquire);
    if (!plan || !running_.load(std::memory_order_acquire))
        return;
    // Example: continuing from 10000 when the device's first cycle is at sample 0 gives an offset
    // of 10000, so every later cycle reads 10000 samples later.
    if (timelineStartPending_) {
        timelineOffset_ = timelineStart_ - deviceCycle.sampleTime;
        timelineStartPending_ = false;
    }
    AudioDeviceCycle cycle = deviceCycle;
    cycle.sampleTime += timelineOffset_;
    std::uint32_t offset = 0;
    // Example: a 1024-frame cycle with a 512 maximum renders two chunks, at offsets 0 and 512.
    while (offset < cycle.frames) {
        std::uint32_t frames = std::min(plan->maximumFrames, cycle.frames - offset);
        // The device's input buffers and this chunk's offset into them; both are cleared after the
        // cycle.
        cycleInputs_ = cycle.inputs;
        cycleInputChannels_ = cycle.inputs ? cycle.inputChannels : 0;
        cycleInputOffset_ = offset;
        // Host time advances with the chunk; e.g. 512 frames at 48000 Hz adds 10,666,666 ns after
        // truncation.
        std::uint64_t hostOffset = static_cast<std::uint64_t>(static_cast<double>(offset) * 1e9 / plan->sampleRate);
        // The device's own channels, where they all are and as many as the output's.
        std::array<float*, AudioFormat::maxChannelCount> targets{};
        std::uint32_t targetChannels = std::min<std::uint32_t>(cycle.outputChannels, AudioFormat::maxChannelCount);
        for (std::uint32_t c = 0; c < targetChannels; ++c) {
            // If any output channel is missing, rendering in place is given up; the output then
            // renders into its own storage and is copied below.
            if (!cycle.outputs[c]) {
                targetChannels = 0;
                break;
            }
            targets[c] = cycle.outputs[c] + offset;
        }
        renderPlan(*plan, AudioTime{cycle.sampleTime + offset, cycle.hostTime + hostOffset, plan->sampleRate}, frames,
                   targets.data(), targetChannels);
        if (plan->hasOutput) {
            const auto& output = plan->entries[plan->output];
            for (std::uint32_t c = 0; c < cycle.outputChannels; ++c) {
                if (!cycle.outputs[c])
                    continue;
                const float* rendered = output.buffers[std::min(c, output.channels - 1)];
                // Silence is written out, because in-place rendering may have left samples in the
                // device's buffers.
                if (output.silent)
                    std::fill(cycle.outputs[c] + offset, cycle.outputs[c] + offset + frames, 0.0f);
                else if (rendered != cycle.outputs[c] + offset)
                    std::memcpy(cycle.outputs[c] + offset, rendered, frames * sizeof(float));
            }
        }
        offset += frames;
    }
    cycleInputs_ = nullptr;
    cycleInputChannels_ = 0;
    // The end of this cycle in engine sample time, offset included.
    renderedUntil_.store(cycle.sampleTime + cycle.frames, std::memory_order_release);
}

void AudioEngine::renderPlan(Plan& plan, const AudioTime& time, std::uint32_t frames, float* const* target,
                             std::uint32_t targetChannels)
{
    // Where each node renders this cycle. The output renders into the
    // target; then, from the output back to the sources, each node lends its
    // buffers to one input of its width, which renders straight into them:
    // the input that sounded first last cycle, as it most likely sounds
    // first again. A node feeds one node only, so nothing else reads what
    // the borrower leaves there.
    for (auto& entry : plan.entries)
        std::copy(entry.own.begin(), entry.own.end(), entry.buffers.begin());
    // The output renders straight into the target only when the channel counts match; otherwise it
    // uses its own storage and the caller copies.
    if (plan.hasOutput && target && targetChannels == plan.entries[plan.output].channels)
        std::copy(target, target + targetChannels, plan.entries[plan.output].buffers.begin());
    // Walking backwards settles each consumer's buffers, possibly borrowed from its own consumer,
    // before it lends them on, so a whole chain can render in the target. At this point silent
    // still holds last cycle's value.
    for (std::size_t index = plan.entries.size(); index-- > 0;) {
        auto& entry = plan.entries[index];
        entry.lender = Plan::none;
        if (entry.inputs.empty())
            continue;
        // Input 0 is the lender when no input sounded last cycle.
        std::size_t lender = 0;
        for (std::size_t k = 0; k < entry.inputs.size(); ++k) {
            if (!plan.entries[entry.inputs[k].source].silent) {
                lender = k;
                break;
            }
        }
        auto& source = plan.entries[entry.inputs[lender].source];
        // Buffers are lent only between equal widths, so the borrower fills exactly the consumer's
        // channels.
        if (source.channels == entry.channels) {
            std::copy(entry.buffers.begin(), entry.buffers.end(), source.buffers.begin());
            entry.lender = lender;
        }
    }

    for (auto& entry : plan.entries) {
        // Each buffer is written once: by its first audible input, else
        // zeroed (unless the node writes every frame itself), then rendered.
        // An input that rendered in place is that first write already, but
        // when an earlier input sounds too, the sums keep their order: its
        // samples move aside and are mixed in their turn.
        bool written = false;
        const float* const* lent = nullptr;
        // silent now holds this cycle's value, since every input's entry was rendered earlier in
        // this loop.
        if (entry.lender != Plan::none && !plan.entries[entry.inputs[entry.lender].source].silent) {
            bool earlier = false;
            for (std::size_t k = 0; k < entry.lender; ++k)
                earlier = earlier || !plan.entries[entry.inputs[k].source].silent;
            // Example: inputs 0 and 1 both sound and input 1 rendered in place. Writing input 0
            // would overwrite input 1's samples, so they move to scratch first and are added
            // second.
            if (earlier) {
                for (std::uint32_t c = 0; c < entry.channels; ++c)
                    std::memcpy(plan.scratch[c], entry.buffers[c], frames * sizeof(float));
                lent = plan.scratch.data();
            }
        }
        for (std::size_t k = 0; k < entry.inputs.size(); ++k) {
            const auto& input = entry.inputs[k];
            const auto& source = plan.entries[input.source];
            if (source.silent)
                continue;
            const float* const* samples = (k == entry.lender && lent) ? lent : source.buffers.data();
            // Volume and pan apply only into a mixer.
            const float volume = input.mixed ? source.node->volume() : 1.0f;
            const float pan = input.mixed ? source.node->pan() : 0.0f;
            if (written)
                mixInto<true>(samples, source.channels, entry.buffers.data(), entry.channels, frames, volume, pan,
                              input.mixed);
            else
                mixInto<false>(samples, source.channels, entry.buffers.data(), entry.channels, frames, volume, pan,
                               input.mixed);
            written = true;
        }
        if (!written && entry.zeroes) {
            for (float* channel : entry.buffers)
                std::fill(channel, channel + frames, 0.0f);
        }
        // Consumers skip a silent node's buffers this cycle, whatever those buffers hold.
        entry.silent = !entry.node->renderIfAudible(time, frames, entry.buffers.data(), entry.channels);
        // A tapped node always passes real samples: silence is written out and the node counts as
        // sounding, so the tap and its consumers see zeros.
        if (entry.tap) {
            if (entry.silent) {
                for (float* channel : entry.buffers)
                    std::fill(channel, channel + frames, 0.0f);
                entry.silent = false;
            }
            entry.node->writeTap(*entry.tap, time, frames, entry.buffers.data(), entry.channels);
        }
    }
}

void AudioEngine::startDelivery()
{
    {
        std::lock_guard lock(deliveryMutex_);
        // The flags are reset before the thread exists, so a stop from an earlier run cannot end
        // the new loop at once.
        deliveryStop_ = false;
        deliveryWoken_ = false;
    }
    delivery_ = std::thread([this] { deliveryLoop(); });
    // Recorded so that stop can tell when it runs on this thread.
    deliveryThreadId_ = delivery_.get_id();
}

void AudioEngine::stopDelivery()
{
    {
        std::lock_guard lock(deliveryMutex_);
        deliveryStop_ = true;
    }
    deliveryWake_.notify_all();
}

void AudioEngine::wakeDelivery()
{
    {
        std::lock_guard lock(deliveryMutex_);
        deliveryWoken_ = true;
    }
    deliveryWake_.notify_all();
}

void AudioEngine::deliveryLoop()
{
    std::unique_lock lock(deliveryMutex_);
    while (!deliveryStop_) {
        // Cleared before delivering, so a wake during deliverAll leaves the flag set and the wait
        // below returns at once.
        deliveryWoken_ = false;
        lock.unlock();
        const bool polling = deliverAll();
        lock.lock();
        // The render thread cannot wake this thread: with taps or players
        // it looks every couple of milliseconds; without, nothing arrives
        // until the plan changes or the engine stops.
        const auto woken = [this] { return deliveryStop_ || deliveryWoken_; };
        if (polling)
            deliveryWake_.wait_for(lock, std::chrono::milliseconds(2), woken);
        else
            deliveryWake_.wait(lock, woken);
    }
    lock.unlock();
    // What the last cycles left still reaches its taps and completions.
    deliverAll();
}

bool AudioEngine::deliverAll()
{
    // Reads whichever plan is current. A plan swapped out meanwhile stays alive in retiredPlans_
    // until stop, which joins this thread before clearing them.
    Plan* plan = renderPlan_.load(std::memory_order_acquire);
    if (!plan)
        return false;
    for (auto& entry : plan->entries) {
        if (entry.tap)
            AudioNode::deliverTap(*entry.tap);
        entry.node->deliver();
    }
    // True tells deliveryLoop to keep polling.
    return plan->delivers;
}

// True exactly while running_ is set, in either mode.
bool AudioEngine::renderingNow() const
{
    return running_.load(std::memory_order_acquire);
}

} // namespace tactivo::platform

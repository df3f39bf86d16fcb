#include "core/midi/MIDISynthNode.h"

#include "core/midi/FluidSynthLibrary.h"

#include <algorithm>
#include <cmath>

namespace tactivo {

namespace {

constexpr std::size_t pendingCapacity = 1024;

} // namespace

std::shared_ptr<MIDISynthNode> MIDISynthNode::make(const std::optional<std::filesystem::path>& soundFont,
                                                   std::string synthesizerLibrary)
{
    std::shared_ptr<MIDISynthNode> node(new MIDISynthNode());
    node->soundFont_ = soundFont;
    node->synthesizerLibrary_ = std::move(synthesizerLibrary);
    for (auto& program : node->programs_)
        program.store(-1, std::memory_order_relaxed);
    for (auto& program : node->currentPrograms_)
        program.store(0, std::memory_order_relaxed);
    return node;
}

MIDISynthNode::~MIDISynthNode()
{
    if (!fluid_)
        return;
    if (fluid_synth_t* synth = synth_.load(std::memory_order_acquire))
        fluid_->deleteSynth(synth);
    for (fluid_synth_t* synth : retired_)
        fluid_->deleteSynth(synth);
    if (settings_)
        fluid_->deleteSettings(settings_);
}

bool MIDISynthNode::loadSoundFont()
{
    // At the rate of the graph it is in, so preparing the graph does not read it again.
    // Asked before the lock: the graph calls prepareToRender() under its own.
    const double graphRate = engine() ? outputFormat().sampleRate() : 0.0;
    std::lock_guard lock(loadMutex_);
    if (!loadTried_) {
        loadTried_ = true;
        if (graphRate > 0.0)
            sampleRate_.store(graphRate, std::memory_order_relaxed);
        makeSynth(sampleRate_.load(std::memory_order_relaxed));
    }
    return soundFontID_.load(std::memory_order_relaxed) >= 0;
}

bool MIDISynthNode::isSoundFontLoaded() const
{
    return synth_.load(std::memory_order_acquire) != nullptr;
}

// Main side, with loadMutex_ held or before anything renders.
bool MIDISynthNode::openSynthesizerLibrary()
{
    if (fluid_)
        return true;
    if (!synthesizerError_.empty())
        return false;
    const FluidSynthLibrary& library = FluidSynthLibrary::named(
        synthesizerLibrary_.empty() ? std::string(FluidSynthLibrary::defaultName) : synthesizerLibrary_);
    if (!library.loaded()) {
        synthesizerError_ = library.error();
        return false;
    }
    // FluidSynth would print from the render thread; its failures on the main
    // thread are reported through return values instead.
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        library.setLogFunction(level, nullptr, nullptr);
    settings_ = library.newSettings();
    if (!settings_) {
        synthesizerError_ = "FluidSynth made no settings";
        return false;
    }
    // Only the render thread touches the synthesizer once it plays.
    library.settingsSetInt(settings_, "synth.threadsafe-api", 0);
    library.settingsSetInt(settings_, "synth.cpu-cores", 1);
    library.settingsSetInt(settings_, "synth.reverb.active", 0);
    library.settingsSetInt(settings_, "synth.chorus.active", 0);
    library.settingsSetNum(settings_, "synth.gain", 0.5);
    fluid_ = &library;
    return true;
}

// Main side, with loadMutex_ held or before anything renders.
bool MIDISynthNode::makeSynth(double sampleRate)
{
    // Without a font it could only ever play silence: the library is not even opened.
    if (!soundFont_ || !openSynthesizerLibrary())
        return false;
    fluid_->settingsSetNum(settings_, "synth.sample-rate", sampleRate);
    fluid_synth_t* synth = fluid_->newSynth(settings_);
    if (!synth)
        return false;
    const int soundFontID = fluid_->soundFontLoad(synth, soundFont_->c_str(), 1);
    if (soundFontID < 0) {
        // Without a font it could only ever play silence.
        fluid_->deleteSynth(synth);
        return false;
    }
    // Every channel melodic, channel 9 included, each on its current program.
    for (int channel = 0; channel < 16; ++channel) {
        fluid_->setChannelType(synth, channel, CHANNEL_TYPE_MELODIC);
        fluid_->programSelect(synth, channel, soundFontID, 0,
                              currentPrograms_[channel].load(std::memory_order_relaxed));
    }
    soundFontID_.store(soundFontID, std::memory_order_relaxed);
    if (fluid_synth_t* old = synth_.exchange(synth, std::memory_order_acq_rel))
        retired_.push_back(old);
    return true;
}

bool MIDISynthNode::hasProgram(std::uint8_t program)
{
    if (!loadSoundFont())
        return false;
    fluid_synth_t* synth = synth_.load(std::memory_order_acquire);
    fluid_sfont_t* font = synth ? fluid_->soundFontByID(synth, soundFontID_.load(std::memory_order_relaxed)) : nullptr;
    return font && fluid_->soundFontPreset(font, 0, program) != nullptr;
}

void MIDISynthNode::prepareToRender(std::uint32_t maximumFrames)
{
    const double rate = outputFormat().sampleRate();
    if (rate > 0.0 && rate != sampleRate_.load(std::memory_order_relaxed)) {
        std::lock_guard lock(loadMutex_);
        sampleRate_.store(rate, std::memory_order_relaxed);
        // A font already read is read again at the graph's rate; none is read early.
        if (synth_.load(std::memory_order_acquire))
            makeSynth(rate);
    }
    scratch_.assign(std::max<std::uint32_t>(maximumFrames, blockFrames), 0.0f);
}

void MIDISynthNode::post(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, double delay)
{
    const double sampleRate = sampleRate_.load(std::memory_order_relaxed);
    const double seconds = delay - latency_.load(std::memory_order_relaxed);
    double offset = std::isfinite(seconds) ? std::round(seconds * sampleRate) : 0.0;
    // More than an hour ahead is no schedule anyone meant.
    offset = std::clamp(offset, 0.0, sampleRate * 3600.0);
    Event event;
    event.frame = framesRendered_.load(std::memory_order_relaxed) + static_cast<std::uint64_t>(offset);
    event.status = status;
    event.data1 = data1;
    event.data2 = data2;
    ring_.push(event);
}

void MIDISynthNode::programChange(std::uint8_t channel, std::uint8_t program)
{
    if (channel < 16 && program < 128)
        programs_[channel].store(program, std::memory_order_release);
}

void MIDISynthNode::allNotesOff()
{
    allNotesOff_.store(true, std::memory_order_release);
}

void MIDISynthNode::reset()
{
    Event event;
    while (ring_.pop(event)) {
    }
    pendingCount_ = 0;
    fluid_synth_t* synth = synth_.load(std::memory_order_acquire);
    if (!synth)
        return;
    fluid_->systemReset(synth);
    const int soundFontID = soundFontID_.load(std::memory_order_relaxed);
    for (int channel = 0; channel < 16; ++channel) {
        fluid_->setChannelType(synth, channel, CHANNEL_TYPE_MELODIC);
        if (soundFontID >= 0)
            fluid_->programSelect(synth, channel, soundFontID, 0,
                                  currentPrograms_[channel].load(std::memory_order_relaxed));
    }
}

void MIDISynthNode::apply(fluid_synth_t* synth, const Event& event)
{
    const int channel = event.status & 0x0F;
    switch (event.status & 0xF0) {
    case 0x90:
        if (event.data2 == 0)
            fluid_->noteOff(synth, channel, event.data1);
        else
            fluid_->noteOn(synth, channel, event.data1, event.data2);
        break;
    case 0x80:
        fluid_->noteOff(synth, channel, event.data1);
        break;
    default:
        break;
    }
}

void MIDISynthNode::applyMainThreadRequests(fluid_synth_t* synth)
{
    if (allNotesOff_.exchange(false, std::memory_order_acq_rel)) {
        pendingCount_ = 0;
        Event event;
        while (ring_.pop(event)) {
        }
        for (int channel = 0; channel < 16; ++channel)
            fluid_->controlChange(synth, channel, 123, 0);
    }
    const int soundFontID = soundFontID_.load(std::memory_order_relaxed);
    for (int channel = 0; channel < 16; ++channel) {
        const int program = programs_[channel].exchange(-1, std::memory_order_acq_rel);
        if (program >= 0 && soundFontID >= 0) {
            fluid_->programSelect(synth, channel, soundFontID, 0, program);
            currentPrograms_[channel].store(program, std::memory_order_relaxed);
        }
    }
}

void MIDISynthNode::render(const platform::AudioTime& time, std::uint32_t frames, float* const* buffers,
                           std::uint32_t channelCount)
{
    if (!renderIfAudible(time, frames, buffers, channelCount)) {
        for (std::uint32_t c = 0; c < channelCount; ++c)
            std::fill(buffers[c], buffers[c] + frames, 0.0f);
    }
}

bool MIDISynthNode::renderIfAudible(const platform::AudioTime&, std::uint32_t frames, float* const* buffers,
                                    std::uint32_t channelCount)
{
    std::uint64_t position = framesRendered_.load(std::memory_order_relaxed);
    fluid_synth_t* synth = synth_.load(std::memory_order_acquire);
    if (!synth || channelCount == 0) {
        // No sound font: nothing posted can ever sound.
        Event event;
        while (ring_.pop(event)) {
        }
        pendingCount_ = 0;
        framesRendered_.store(position + frames, std::memory_order_relaxed);
        return false;
    }
    if (synth != rendering_) {
        rendering_ = synth;
        adoptedAt_ = position;
        synthFrames_ = 0;
    }
    applyMainThreadRequests(synth);
    Event event;
    while (pendingCount_ < pendingCapacity && ring_.pop(event))
        pending_[pendingCount_++] = event;

    // Nothing waits and nothing sounds: FluidSynth would write zeros. Only
    // from the start of one of its blocks, so nothing it holds is lost.
    if (pendingCount_ == 0 && synthFrames_ % blockFrames == 0 && fluid_->activeVoiceCount(synth) == 0) {
        framesRendered_.store(position + frames, std::memory_order_relaxed);
        return false;
    }
    // Back in the block phase the skipped frames would have left it in.
    const std::uint64_t behind = (position - adoptedAt_ - synthFrames_) % blockFrames;
    if (behind > 0 && scratch_.size() >= behind) {
        fluid_->writeFloat(synth, static_cast<int>(behind), scratch_.data(), 0, 1, scratch_.data(), 0, 1);
        synthFrames_ += behind;
    }

    float* left = buffers[0];
    float* right = channelCount > 1 ? buffers[1] : scratch_.data();
    std::uint32_t done = 0;
    while (done < frames) {
        if (position % blockFrames == 0) {
            // FluidSynth starts notes where a block starts: each event goes
            // into the block boundary nearest to its frame.
            const std::uint64_t limit = position + blockFrames / 2;
            std::size_t kept = 0;
            for (std::size_t i = 0; i < pendingCount_; ++i) {
                if (pending_[i].frame < limit)
                    apply(synth, pending_[i]);
                else
                    pending_[kept++] = pending_[i];
            }
            pendingCount_ = kept;
        }
        const std::uint32_t inBlock = blockFrames - static_cast<std::uint32_t>(position % blockFrames);
        const std::uint32_t count = std::min(frames - done, inBlock);
        if (channelCount == 1 && scratch_.size() < count)
            break;
        fluid_->writeFloat(synth, static_cast<int>(count), left + done, 0, 1, channelCount > 1 ? right + done : right,
                           0, 1);
        done += count;
        position += count;
        synthFrames_ += count;
    }
    framesRendered_.store(position, std::memory_order_relaxed);
    return true;
}

} // namespace tactivo

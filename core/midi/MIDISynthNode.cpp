#include "core/midi/MIDISynthNode.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>

namespace tactivo {

namespace {

// FluidSynth would print from the render thread; its failures on the main
// thread are reported through return values instead.
void silenceFluidSynthLog()
{
    static const bool done = [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, nullptr, nullptr);
        return true;
    }();
    (void)done;
}

constexpr std::size_t pendingCapacity = 1024;

} // namespace

std::shared_ptr<MIDISynthNode> MIDISynthNode::make(const std::optional<std::filesystem::path>& soundFont)
{
    silenceFluidSynthLog();
    std::shared_ptr<MIDISynthNode> node(new MIDISynthNode());
    node->soundFont_ = soundFont;
    for (auto& program : node->programs_)
        program.store(-1, std::memory_order_relaxed);
    node->currentPrograms_.fill(0);
    node->settings_ = new_fluid_settings();
    if (node->settings_) {
        // Only the render thread touches the synthesizer once it plays.
        fluid_settings_setint(node->settings_, "synth.threadsafe-api", 0);
        fluid_settings_setint(node->settings_, "synth.cpu-cores", 1);
        fluid_settings_setint(node->settings_, "synth.reverb.active", 0);
        fluid_settings_setint(node->settings_, "synth.chorus.active", 0);
        fluid_settings_setnum(node->settings_, "synth.gain", 0.5);
    }
    node->makeSynth(48000.0);
    return node;
}

MIDISynthNode::~MIDISynthNode()
{
    if (synth_)
        delete_fluid_synth(synth_);
    for (fluid_synth_t* synth : retired_)
        delete_fluid_synth(synth);
    if (settings_)
        delete_fluid_settings(settings_);
}

bool MIDISynthNode::makeSynth(double sampleRate)
{
    if (!settings_)
        return false;
    fluid_settings_setnum(settings_, "synth.sample-rate", sampleRate);
    fluid_synth_t* synth = new_fluid_synth(settings_);
    if (!synth)
        return false;
    int soundFontID = -1;
    if (soundFont_)
        soundFontID = fluid_synth_sfload(synth, soundFont_->c_str(), 1);
    // Every channel melodic, channel 9 included, each on its current program.
    for (int channel = 0; channel < 16; ++channel) {
        fluid_synth_set_channel_type(synth, channel, CHANNEL_TYPE_MELODIC);
        if (soundFontID >= 0)
            fluid_synth_program_select(synth, channel, soundFontID, 0, currentPrograms_[channel]);
    }
    if (synth_)
        retired_.push_back(synth_);
    synth_ = synth;
    soundFontID_ = soundFontID < 0 ? -1 : soundFontID;
    sampleRate_ = sampleRate;
    return true;
}

bool MIDISynthNode::hasProgram(std::uint8_t program) const
{
    if (!synth_ || soundFontID_ < 0)
        return false;
    fluid_sfont_t* font = fluid_synth_get_sfont_by_id(synth_, soundFontID_);
    return font && fluid_sfont_get_preset(font, 0, program) != nullptr;
}

void MIDISynthNode::prepareToRender(std::uint32_t maximumFrames)
{
    const double rate = outputFormat().sampleRate();
    if (rate > 0.0 && rate != sampleRate_)
        makeSynth(rate);
    scratch_.assign(std::max<std::uint32_t>(maximumFrames, blockFrames), 0.0f);
}

void MIDISynthNode::post(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, double delay)
{
    const double seconds = delay - latency_.load(std::memory_order_relaxed);
    double offset = std::isfinite(seconds) ? std::round(seconds * sampleRate_) : 0.0;
    // More than an hour ahead is no schedule anyone meant.
    offset = std::clamp(offset, 0.0, sampleRate_ * 3600.0);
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
    if (synth_)
        fluid_synth_system_reset(synth_);
    for (int channel = 0; channel < 16 && synth_; ++channel) {
        fluid_synth_set_channel_type(synth_, channel, CHANNEL_TYPE_MELODIC);
        if (soundFontID_ >= 0)
            fluid_synth_program_select(synth_, channel, soundFontID_, 0, currentPrograms_[channel]);
    }
}

void MIDISynthNode::apply(const Event& event)
{
    const int channel = event.status & 0x0F;
    switch (event.status & 0xF0) {
    case 0x90:
        if (event.data2 == 0)
            fluid_synth_noteoff(synth_, channel, event.data1);
        else
            fluid_synth_noteon(synth_, channel, event.data1, event.data2);
        break;
    case 0x80:
        fluid_synth_noteoff(synth_, channel, event.data1);
        break;
    default:
        break;
    }
}

void MIDISynthNode::applyMainThreadRequests()
{
    if (allNotesOff_.exchange(false, std::memory_order_acq_rel)) {
        pendingCount_ = 0;
        Event event;
        while (ring_.pop(event)) {
        }
        for (int channel = 0; channel < 16; ++channel)
            fluid_synth_cc(synth_, channel, 123, 0);
    }
    for (int channel = 0; channel < 16; ++channel) {
        const int program = programs_[channel].exchange(-1, std::memory_order_acq_rel);
        if (program >= 0 && soundFontID_ >= 0) {
            fluid_synth_program_select(synth_, channel, soundFontID_, 0, program);
            currentPrograms_[channel] = program;
        }
    }
}

void MIDISynthNode::render(const platform::AudioTime&, std::uint32_t frames, float* const* buffers,
                           std::uint32_t channelCount)
{
    if (!synth_ || channelCount == 0)
        return;
    applyMainThreadRequests();
    Event event;
    while (pendingCount_ < pendingCapacity && ring_.pop(event))
        pending_[pendingCount_++] = event;

    std::uint64_t position = framesRendered_.load(std::memory_order_relaxed);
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
                    apply(pending_[i]);
                else
                    pending_[kept++] = pending_[i];
            }
            pendingCount_ = kept;
        }
        const std::uint32_t inBlock = blockFrames - static_cast<std::uint32_t>(position % blockFrames);
        const std::uint32_t count = std::min(frames - done, inBlock);
        if (channelCount == 1 && scratch_.size() < count)
            break;
        fluid_synth_write_float(synth_, static_cast<int>(count), left + done, 0, 1,
                                channelCount > 1 ? right + done : right, 0, 1);
        done += count;
        position += count;
    }
    framesRendered_.store(position, std::memory_order_relaxed);
}

} // namespace tactivo

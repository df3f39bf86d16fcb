/*
 * Hosts one LV2 plug-in through lilv so it can be run and its output collected. URIDMap numbers
 * URIs and serves as the urid:map and urid:unmap features. LV2World loads the installed bundles
 * and owns the shared URIDMap. LV2Instance::make finds the plug-in in a world, instantiates it
 * with those features and binds ports 0 to 2 to its own buffers. Callers then activate(), call
 * render() as often as needed to gather audio and MIDI, and deactivate(). The world must outlive
 * each instance, which keeps pointers to its plug-in and URIDMap; writeWav turns the gathered
 * channels into a stereo float file.
 */
#include "tools/lv2host/LV2Host.h"

#include <algorithm>

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <sndfile.h>

namespace tactivo::lv2host {

URIDMap::URIDMap()
{
    // The captureless lambdas become plain C callbacks that recover the map from the handle, so
    // the feature structs stay usable only while this object is neither destroyed nor moved.
    map_.handle = this;
    map_.map = [](LV2_URID_Map_Handle handle, const char* uri) { return static_cast<URIDMap*>(handle)->map(uri); };
    unmap_.handle = this;
    unmap_.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid) {
        return static_cast<URIDMap*>(handle)->unmap(urid);
    };
}

LV2_URID URIDMap::map(const char* uri)
{
    std::lock_guard lock(mutex_);
    auto found = ids_.find(uri);
    if (found != ids_.end())
        return found->second;
    uris_.emplace_back(uri);
    const auto id = static_cast<LV2_URID>(uris_.size());
    ids_.emplace(uri, id);
    return id;
}

const char* URIDMap::unmap(LV2_URID urid)
{
    std::lock_guard lock(mutex_);
    // Mirrors map(): 0 and any ID not yet handed out give null, while ID 3 reads uris_[2].
    if (urid == 0 || urid > uris_.size())
        return nullptr;
    return uris_[urid - 1].c_str();
}

LV2World::LV2World() : world_(lilv_world_new())
{
    lilv_world_load_all(world_);
}

LV2World::~LV2World()
{
    lilv_world_free(world_);
}

const LilvPlugin* LV2World::plugin(const char* uri)
{
    LilvNode* node = lilv_new_uri(world_, uri);
    const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
    // The node is needed only for the lookup; the plugin it finds belongs to the world.
    lilv_node_free(node);
    return found;
}

std::unique_ptr<LV2Instance> LV2Instance::make(LV2World& world, double sampleRate, std::uint32_t maxBlock,
                                               bool offerOptions, const char* uri)
{
    const LilvPlugin* plugin = world.plugin(uri);
    if (!plugin)
        return nullptr;
    std::unique_ptr<LV2Instance> made(new LV2Instance);
    made->plugin_ = plugin;
    made->urids_ = &world.urids();
    made->sampleRate_ = sampleRate;
    // A zero maxBlock becomes 1 so the port buffers are never empty; render() never runs more than
    // this per block.
    made->maxBlock_ = std::max<std::uint32_t>(1, maxBlock);
    made->left_.assign(made->maxBlock_, 0.0f);
    made->right_.assign(made->maxBlock_, 0.0f);
    made->atomBuffer_.assign(64 * 1024, 0);

    URIDMap& urids = world.urids();
    made->midiEvent_ = urids.map(LV2_MIDI__MidiEvent);
    made->sequence_ = urids.map(LV2_ATOM__Sequence);
    made->chunk_ = urids.map(LV2_ATOM__Chunk);
    // The options point at these members, so their values must live as long as the instance.
    made->maxBlockOption_ = static_cast<std::int32_t>(made->maxBlock_);
    made->minBlockOption_ = 0;
    const LV2_URID intType = urids.map(LV2_ATOM__Int);
    made->options_[0] = {LV2_OPTIONS_INSTANCE, 0,       urids.map(LV2_BUF_SIZE__maxBlockLength),
                         sizeof(std::int32_t), intType, &made->maxBlockOption_};
    made->options_[1] = {LV2_OPTIONS_INSTANCE, 0,       urids.map(LV2_BUF_SIZE__minBlockLength),
                         sizeof(std::int32_t), intType, &made->minBlockOption_};
    // The all-zero option ends the array, as the options feature requires.
    made->options_[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    made->mapFeature_ = {LV2_URID__map, urids.mapFeature()};
    made->unmapFeature_ = {LV2_URID__unmap, urids.unmapFeature()};
    made->optionsFeature_ = {LV2_OPTIONS__options, made->options_};
    made->features_[0] = &made->mapFeature_;
    made->features_[1] = &made->unmapFeature_;
    // Without options, the null in slot 2 ends the list early and the plug-in sees only the two
    // URID features.
    made->features_[2] = offerOptions ? &made->optionsFeature_ : nullptr;
    made->features_[3] = nullptr;

    made->instance_ = lilv_plugin_instantiate(plugin, sampleRate, made->features_);
    // Returning drops made, and its destructor skips cleanup because instance_ is null.
    if (!made->instance_)
        return nullptr;
    made->test_ = static_cast<const TactivoLV2TestInterface*>(
        lilv_instance_get_extension_data(made->instance_, TACTIVO_LV2_TEST_INTERFACE_URI));
    // Fixed port indices: 0 and 1 are read back as left and right audio, and 2 is the atom output;
    // the same buffers serve every run.
    lilv_instance_connect_port(made->instance_, 0, made->left_.data());
    lilv_instance_connect_port(made->instance_, 1, made->right_.data());
    lilv_instance_connect_port(made->instance_, 2, made->atomBuffer_.data());
    return made;
}

LV2Instance::~LV2Instance()
{
    if (!instance_)
        return;
    if (active_)
        lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
}

void LV2Instance::activate()
{
    lilv_instance_activate(instance_);
    active_ = true;
    // framesRun_ restarts here, so MIDI frames count from the latest activation.
    framesRun_ = 0;
}

void LV2Instance::deactivate()
{
    lilv_instance_deactivate(instance_);
    active_ = false;
}

void LV2Instance::render(std::uint64_t frames, std::uint32_t block, std::vector<float>& left, std::vector<float>* right)
{
    // The ports hold maxBlock_ frames, so larger blocks are cut to that size; 600 frames with
    // block 256 run as 256, 256 and 88.
    block = std::clamp<std::uint32_t>(block, 1, maxBlock_);
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atomBuffer_.data());
    for (std::uint64_t done = 0; done < frames;) {
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(block, frames - done));
        // An output sequence: its size says how much room the plug-in has.
        sequence->atom.type = chunk_;
        // The capacity excludes the atom header, and it is reset before every run because the
        // plug-in overwrites it.
        sequence->atom.size = static_cast<std::uint32_t>(atomBuffer_.size() - sizeof(LV2_Atom));
        lilv_instance_run(instance_, count);
        left.insert(left.end(), left_.begin(), left_.begin() + count);
        if (right)
            right->insert(right->end(), right_.begin(), right_.begin() + count);
        // Events are read only if the plug-in wrote a Sequence; an untouched Chunk means the block
        // produced none.
        if (sequence->atom.type == sequence_) {
            LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
            {
                if (event->body.type != midiEvent_)
                    continue;
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(LV2_ATOM_BODY_CONST(&event->body));
                // Event times are relative to the block, and framesRun_ has not advanced yet, so
                // time 10 in a block starting at 512 is stored as 522.
                midiEvents_.push_back(MIDIEvent{framesRun_ + static_cast<std::uint64_t>(event->time.frames),
                                                std::vector<std::uint8_t>(bytes, bytes + event->body.size)});
            }
        }
        framesRun_ += count;
        done += count;
    }
}

// The frame count comes from left: a shorter right is padded with silence and extra right samples
// are dropped. The rate is truncated to int, and the result is true only when every frame was
// written.
bool writeWav(const std::string& path, double sampleRate, const std::vector<float>& left,
              const std::vector<float>& right)
{
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<float> interleaved(left.size() * 2);
    for (std::size_t i = 0; i < left.size(); ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = i < right.size() ? right[i] : 0.0f;
    }
    const sf_count_t written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(left.size()));
    sf_close(file);
    return written == static_cast<sf_count_t>(left.size());
}

} // namespace tactivo::lv2host

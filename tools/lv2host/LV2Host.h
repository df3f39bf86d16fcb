#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include "auext/lv2/TactivoTestInterface.h"

namespace tactivo::lv2host {

// The URIs a host hands the plug-in as URIDs; thread-safe.
class URIDMap {
public:
    URIDMap();
    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid);
    LV2_URID_Map* mapFeature() { return &map_; }
    LV2_URID_Unmap* unmapFeature() { return &unmap_; }

private:
    std::mutex mutex_;
    std::map<std::string, LV2_URID> ids_;
    std::vector<std::string> uris_;
    LV2_URID_Map map_;
    LV2_URID_Unmap unmap_;
};

// One MIDI message the plug-in put on its atom output.
struct MIDIEvent {
    std::uint64_t frame = 0; // since activation
    std::vector<std::uint8_t> bytes;
};

// A lilv world that has loaded the bundles of LV2_PATH; shared by the
// instances made from it.
class LV2World {
public:
    LV2World();
    ~LV2World();
    LV2World(const LV2World&) = delete;
    LV2World& operator=(const LV2World&) = delete;

    LilvWorld* world() { return world_; }
    // Null when the plug-in is not installed on LV2_PATH.
    const LilvPlugin* plugin(const char* uri = TACTIVO_LV2_URI);
    URIDMap& urids() { return urids_; }

private:
    LilvWorld* world_;
    URIDMap urids_;
};

// One plug-in instance at a rate, its ports connected to buffers of the
// host's largest block; render() runs it and keeps what it output.
class LV2Instance {
public:
    // Null when the plug-in cannot be found or refuses to instantiate.
    // `offerOptions`: tell the plug-in the largest block (options feature).
    static std::unique_ptr<LV2Instance> make(LV2World& world, double sampleRate, std::uint32_t maxBlock = 8192,
                                             bool offerOptions = true, const char* uri = TACTIVO_LV2_URI);
    ~LV2Instance();
    LV2Instance(const LV2Instance&) = delete;
    LV2Instance& operator=(const LV2Instance&) = delete;

    LilvInstance* lilvInstance() { return instance_; }
    const LilvPlugin* plugin() const { return plugin_; }
    LV2_Handle handle() const { return lilv_instance_get_handle(instance_); }
    // The plug-in's test interface; null when it offers none.
    const TactivoLV2TestInterface* testInterface() const { return test_; }
    double sampleRate() const { return sampleRate_; }
    // What it was instantiated with (urid:map, options), null-terminated.
    const LV2_Feature* const* features() const { return features_; }

    void activate();
    void deactivate();
    // Runs `frames` frames in blocks of at most `block` frames; appends the
    // left channel to `left` (and the right one to `right` when given) and
    // the MIDI events to midiEvents().
    void render(std::uint64_t frames, std::uint32_t block, std::vector<float>& left,
                std::vector<float>* right = nullptr);
    const std::vector<MIDIEvent>& midiEvents() const { return midiEvents_; }
    // Frames run since activate().
    std::uint64_t framesRun() const { return framesRun_; }

private:
    LV2Instance() = default;

    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    URIDMap* urids_ = nullptr;
    const TactivoLV2TestInterface* test_ = nullptr;
    double sampleRate_ = 0.0;
    std::uint32_t maxBlock_ = 0;
    bool active_ = false;
    std::vector<float> left_;
    std::vector<float> right_;
    std::vector<std::uint8_t> atomBuffer_;
    std::vector<MIDIEvent> midiEvents_;
    std::uint64_t framesRun_ = 0;
    std::int32_t maxBlockOption_ = 0;
    std::int32_t minBlockOption_ = 0;
    LV2_Options_Option options_[3]{};
    LV2_Feature mapFeature_{};
    LV2_Feature unmapFeature_{};
    LV2_Feature optionsFeature_{};
    const LV2_Feature* features_[4]{};
    LV2_URID midiEvent_ = 0;
    LV2_URID sequence_ = 0;
    LV2_URID chunk_ = 0;
};

// Writes a float WAV (libsndfile); false when it cannot.
bool writeWav(const std::string& path, double sampleRate, const std::vector<float>& left,
              const std::vector<float>& right);

} // namespace tactivo::lv2host

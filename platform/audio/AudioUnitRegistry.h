#pragma once

#include "platform/audio/AudioComponentDescription.h"
#include "platform/audio/AudioRenderSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tactivo::platform {

// The process's in-process audio-unit classes. Registering a description
// again replaces the earlier class (the engine registers its unit at every
// start).
class AudioUnitRegistry {
public:
    using Factory = std::function<std::shared_ptr<AudioRenderSource>(std::string& error)>;

    struct Registration {
        AudioComponentDescription description;
        std::string name;
        std::uint32_t version = 0;
        Factory factory;
    };

    static AudioUnitRegistry& shared();

    void registerSubclass(const AudioComponentDescription& description, std::string name, std::uint32_t version,
                          Factory factory);
    std::optional<Registration> find(const AudioComponentDescription& description) const;
    std::size_t count() const;

private:
    mutable std::mutex mutex_;
    std::vector<Registration> registrations_;
};

} // namespace tactivo::platform

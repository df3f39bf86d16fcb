/*
 * Holds the registrations in a vector guarded by one mutex; registerSubclass replaces the first
 * entry whose description matches or else appends, and find returns a copy of the first match.
 */
#include "platform/audio/AudioUnitRegistry.h"

namespace tactivo::platform {

AudioUnitRegistry& AudioUnitRegistry::shared()
{
    static AudioUnitRegistry registry;
    return registry;
}

void AudioUnitRegistry::registerSubclass(const AudioComponentDescription& description, std::string name,
                                         std::uint32_t version, Factory factory)
{
    std::lock_guard lock(mutex_);
    for (auto& registration : registrations_) {
        // Matching uses matches, not equality, and the stored description is replaced by the new
        // one as well.
        if (registration.description.matches(description)) {
            registration = {description, std::move(name), version, std::move(factory)};
            return;
        }
    }
    registrations_.push_back({description, std::move(name), version, std::move(factory)});
}

std::optional<AudioUnitRegistry::Registration>
AudioUnitRegistry::find(const AudioComponentDescription& description) const
{
    std::lock_guard lock(mutex_);
    // Returned by copy, so the caller can call its factory after the lock is released.
    for (const auto& registration : registrations_)
        if (registration.description.matches(description))
            return registration;
    return std::nullopt;
}

std::size_t AudioUnitRegistry::count() const
{
    std::lock_guard lock(mutex_);
    return registrations_.size();
}

} // namespace tactivo::platform

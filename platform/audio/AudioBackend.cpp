/*
 * Maps backend names to the enum and back, and builds the order in which backends are tried, from
 * the environment variable, then the setting, then a default.
 */
#include "platform/audio/AudioBackend.h"

#include <algorithm>
#include <cstdlib>

namespace tactivo::platform {

std::optional<AudioBackend> audioBackendNamed(std::string_view name)
{
    if (name == "pulse")
        return AudioBackend::pulse;
    if (name == "alsa")
        return AudioBackend::alsa;
    if (name == "jack")
        return AudioBackend::jack;
    if (name == "null")
        return AudioBackend::null;
    return std::nullopt;
}

std::string_view audioBackendName(AudioBackend backend)
{
    switch (backend) {
    case AudioBackend::pulse:
        return "pulse";
    case AudioBackend::alsa:
        return "alsa";
    case AudioBackend::jack:
        return "jack";
    case AudioBackend::null:
        break;
    }
    // The null backend, and any value outside the enum, both give "null".
    return "null";
}

std::vector<AudioBackend> audioBackendOrder(std::string_view setting)
{
    // A variable naming no backend is ignored rather than treated as an error.
    const char* variable = std::getenv("TACTIVO_AUDIO");
    if (variable) {
        if (auto forced = audioBackendNamed(variable))
            return {*forced};
    }
    // The null backend is not in the default order; the setting "null" gives null, pulse, jack,
    // alsa.
    std::vector<AudioBackend> order = {AudioBackend::pulse, AudioBackend::jack, AudioBackend::alsa};
    if (auto preferred = audioBackendNamed(setting)) {
        // The backend is removed before it is inserted, so each appears once: the setting "alsa"
        // gives alsa, pulse, jack.
        order.erase(std::remove(order.begin(), order.end(), *preferred), order.end());
        order.insert(order.begin(), *preferred);
    }
    return order;
}

} // namespace tactivo::platform

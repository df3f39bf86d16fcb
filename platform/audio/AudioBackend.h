#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace tactivo::platform {

// The device kinds a session can open, tried in order.
enum class AudioBackend {
    pulse,
    alsa,
    jack,
    null,
};

// "pulse", "alsa", "jack" or "null"; nullopt for anything else.
std::optional<AudioBackend> audioBackendNamed(std::string_view name);
std::string_view audioBackendName(AudioBackend backend);

// The order to try: TACTIVO_AUDIO when it names a backend (that one only),
// else the setting when it names one (that one first, then the others),
// else PulseAudio, JACK, ALSA.
std::vector<AudioBackend> audioBackendOrder(std::string_view setting = {});

} // namespace tactivo::platform

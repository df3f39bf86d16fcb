#pragma once

namespace tactivo {

// Which mix of the inspector's recordings an export renders.
enum class PlaybackExportType {
    micAudioOnly,
    micAudioAndMetronomeAudioSeparateChannels,
    micAudioAndMetronomeAudioBothStereo,
};

} // namespace tactivo

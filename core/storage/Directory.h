#pragma once

namespace tactivo {

// Top-level folders of a store; `caches` stands for the caches folder itself.
// Raw values and look-ups are on MetronomeFileSystemInterface, which also names
// this type as its nested `Directory`.
enum class Directory { metronomes, presets, playlists, sounds, exports, imports, caches };

} // namespace tactivo

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

namespace tactivo {

class Metronome;
class MetronomeItem;
class Playlist;
class Subdivision;

// The current metronome in the app-group settings store, and the older lists
// of saved metronomes and playlists in the program's standard store. Records
// are stored as dictionaries of their keyed form. Class-level operations only.
class MetronomeUserDefaultsInterface {
public:
    using Dictionary = platform::PropertyList::Dictionary;

    MetronomeUserDefaultsInterface() = delete;

    static void saveMetronomeAsCurrent(const Metronome& metronome);
    // Conversions back print "Error decoding: ", the dictionary and "End error"
    // when the dictionary does not decode.
    static std::optional<Metronome> convertDictionaryToMetronome(const Dictionary& dictionary);
    static std::optional<Subdivision> convertDictionaryToSubdivision(const Dictionary& dictionary);
    static std::optional<Metronome> loadCurrentMetronome();
    // Absent when the record has no dictionary form (a non-finite number).
    static std::optional<Dictionary> dictionaryFromObject(const MetronomeItem& record);
    static void overwriteMetronome(const Metronome& metronome);
    static void saveMetronome(const Metronome& metronome);
    static std::vector<std::string> listOfSavedMetronomeNames();
    static std::vector<std::string> listOfSavedPlaylists();
    static std::optional<Dictionary> dictionaryForMetronomeNamed(const std::string& name);
    static std::optional<Metronome> metronomeNamed(const std::string& name);
    static void savePlaylist(const Playlist& playlist);
    static void overwritePlaylist(const Playlist& playlist);
    static std::optional<Playlist> convertDictionaryToPlaylist(const Dictionary& dictionary);

    // The app-group suite "group.com.quorbel.tactivo"; nullptr when unavailable.
    static std::shared_ptr<platform::UserDefaults> appGroupDefaults();
    // A legacy list of the standard store: absent, or not an array of
    // dictionaries, reads as empty.
    static std::vector<Dictionary> legacyList(std::string_view key);
};

// The text under "metronome_name" / "playlist_name", else "NO NAME".
std::string getMetronomeNameFromDictionary(const MetronomeUserDefaultsInterface::Dictionary& dictionary);
std::string getPlaylistNameFromDictionary(const MetronomeUserDefaultsInterface::Dictionary& dictionary);

} // namespace tactivo

/*
 * Keeps the legacy lists of saved metronomes and playlists in the standard settings store, and the
 * current metronome in the app-group store. Each list is an array of dictionaries. Readers treat a
 * malformed list as empty, while writers leave it untouched and print why. Records become
 * dictionaries through encode and come back through the model decoders, and unrepresentable
 * refuses values the stored form cannot hold. Saving appends to a list and overwriting replaces
 * entries found by name; each list write stores the whole array and synchronises.
 */
#include "core/storage/MetronomeUserDefaultsInterface.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

#include "core/model/Metronome.h"
#include "core/model/Playlist.h"
#include "core/model/Subdivision.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/MetronomePlistKeys.h"
#include "platform/foundation/Console.h"

namespace tactivo {

using platform::PropertyList;
using Dictionary = MetronomeUserDefaultsInterface::Dictionary;

namespace {

std::string_view key(MetronomePlistKeys::Value value)
{
    return MetronomePlistKeys(value).rawValue();
}

// What the settings-store form cannot carry: numbers that are not finite, and
// (converting back) raw data and dates.
std::optional<std::string> unrepresentable(const PropertyList& value, bool dataAndDatesToo)
{
    // Checks depth-first and returns the first problem found: an array [1.0, NaN] yields "Invalid
    // number value (NaN) in JSON write". With dataAndDatesToo false, only non-finite reals are
    // reported.
    switch (value.type()) {
    case PropertyList::Type::real:
        if (!std::isfinite(value.asReal()))
            return std::string("Invalid number value (") + (std::isnan(value.asReal()) ? "NaN" : "infinite") +
                   ") in JSON write";
        return std::nullopt;
    case PropertyList::Type::data:
    case PropertyList::Type::date:
        if (dataAndDatesToo)
            return std::string("Invalid type in JSON write (") + PropertyList::typeName(value.type()) + ")";
        return std::nullopt;
    case PropertyList::Type::array:
        for (const PropertyList& element : value.asArray()) {
            if (auto problem = unrepresentable(element, dataAndDatesToo))
                return problem;
        }
        return std::nullopt;
    case PropertyList::Type::dictionary:
        for (const auto& entry : value.asDictionary()) {
            if (auto problem = unrepresentable(entry.value, dataAndDatesToo))
                return problem;
        }
        return std::nullopt;
    // Every other kind passes.
    default:
        return std::nullopt;
    }
}

// Decodes a stored dictionary into a record, refusing data, dates and non-finite numbers before
// the decoder runs. Any exception, a refusal included, is printed together with the dictionary and
// gives nullopt.
template <class Record>
std::optional<Record> convertBack(const Dictionary& dictionary,
                                  const std::function<Record(const PropertyList&)>& decode)
{
    const PropertyList value(dictionary);
    try {
        if (auto problem = unrepresentable(value, true))
            throw std::runtime_error(*problem);
        return decode(value);
    } catch (const std::exception& error) {
        platform::Console::printLine(std::string("Error decoding: ") + error.what());
        platform::Console::printLine(value.description());
        platform::Console::printLine("End error");
        return std::nullopt;
    }
}

// A legacy list as stored: nullopt when a value is there but is not an array
// of dictionaries (writers must then leave it alone).
std::optional<std::vector<Dictionary>> readLegacyList(std::string_view listKey)
{
    // A missing key reads as an empty list, so the first save can start one.
    std::optional<PropertyList> stored = platform::UserDefaults::standard()->objectForKey(listKey);
    if (!stored)
        return std::vector<Dictionary>();
    if (!stored->isArray())
        return std::nullopt;
    std::vector<Dictionary> list;
    for (const PropertyList& element : stored->asArray()) {
        // A single element that is not a dictionary makes the whole list unreadable, rather than
        // being skipped.
        if (!element.isDictionary())
            return std::nullopt;
        list.push_back(element.asDictionary());
    }
    return list;
}

// Reads a list for a writer; prints why and answers nothing when it cannot.
std::optional<std::vector<Dictionary>> readLegacyListForWriting(std::string_view listKey)
{
    std::optional<std::vector<Dictionary>> list = readLegacyList(listKey);
    if (!list)
        platform::Console::printLine("Left unreadable " + std::string(listKey) + " unchanged");
    return list;
}

// Replaces the whole stored array and synchronises at once.
void storeLegacyList(std::string_view listKey, const std::vector<Dictionary>& list)
{
    PropertyList::Array array;
    array.reserve(list.size());
    for (const Dictionary& dictionary : list)
        array.emplace_back(dictionary);
    std::shared_ptr<platform::UserDefaults> standard = platform::UserDefaults::standard();
    standard->set(listKey, PropertyList(std::move(array)));
    standard->synchronize();
}

std::optional<std::string> textUnder(const Dictionary& dictionary, std::string_view nameKey)
{
    const PropertyList* value = dictionary.find(nameKey);
    // A name that is present but is not text counts as no name.
    if (value == nullptr || !value->isString())
        return std::nullopt;
    return value->asString();
}

// Entries without a text name are left out, so the result can be shorter than the list.
std::vector<std::string> namesIn(std::string_view listKey, std::string_view nameKey)
{
    std::vector<std::string> names;
    for (const Dictionary& dictionary : MetronomeUserDefaultsInterface::legacyList(listKey)) {
        if (auto name = textUnder(dictionary, nameKey))
            names.push_back(std::move(*name));
    }
    return names;
}

// Nothing is written when the record cannot become a dictionary or the list is unreadable. Names
// are not checked for duplicates, so saving the same record twice stores two entries.
void appendToLegacyList(std::string_view listKey, const MetronomeItem& record)
{
    std::optional<Dictionary> dictionary = MetronomeUserDefaultsInterface::dictionaryFromObject(record);
    if (!dictionary)
        return;
    platform::Console::printLine("Saving: ");
    platform::Console::printLine(PropertyList(*dictionary).description());
    std::optional<std::vector<Dictionary>> list = readLegacyListForWriting(listKey);
    if (!list)
        return;
    list->push_back(std::move(*dictionary));
    storeLegacyList(listKey, *list);
}

} // namespace

std::shared_ptr<platform::UserDefaults> MetronomeUserDefaultsInterface::appGroupDefaults()
{
    // The platform keeps one store per suite and process.
    return platform::UserDefaults::suite(std::string(MetronomeFileSystemInterface::groupContainerId));
}

std::vector<Dictionary> MetronomeUserDefaultsInterface::legacyList(std::string_view listKey)
{
    // Readers never fail here: an unreadable list reads as empty, unlike in
    // readLegacyListForWriting.
    return readLegacyList(listKey).value_or(std::vector<Dictionary>());
}

std::optional<Dictionary> MetronomeUserDefaultsInterface::dictionaryFromObject(const MetronomeItem& record)
{
    try {
        PropertyList value = record.encode();
        // Data and dates are let through here; only non-finite numbers and an encoding that is not
        // a dictionary are refused.
        if (!value.isDictionary() || unrepresentable(value, false))
            return std::nullopt;
        return std::move(value.asDictionary());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void MetronomeUserDefaultsInterface::saveMetronomeAsCurrent(const Metronome& metronome)
{
    std::optional<Dictionary> dictionary = dictionaryFromObject(metronome);
    if (!dictionary)
        return;
    // Without an app-group store nothing is saved.
    std::shared_ptr<platform::UserDefaults> suite = appGroupDefaults();
    if (!suite)
        return;
    suite->set(key(MetronomePlistKeys::currentMetronome), PropertyList(std::move(*dictionary)));
    suite->synchronize();
}

std::optional<Metronome> MetronomeUserDefaultsInterface::loadCurrentMetronome()
{
    std::shared_ptr<platform::UserDefaults> suite = appGroupDefaults();
    if (!suite)
        return std::nullopt;
    std::optional<PropertyList> stored = suite->objectForKey(key(MetronomePlistKeys::currentMetronome));
    // A stored value that is not a dictionary reads as no current metronome.
    if (!stored || !stored->isDictionary())
        return std::nullopt;
    return convertDictionaryToMetronome(stored->asDictionary());
}

std::optional<Metronome> MetronomeUserDefaultsInterface::convertDictionaryToMetronome(const Dictionary& dictionary)
{
    return convertBack<Metronome>(dictionary, [](const PropertyList& value) { return Metronome::decode(value); });
}

std::optional<Subdivision> MetronomeUserDefaultsInterface::convertDictionaryToSubdivision(const Dictionary& dictionary)
{
    return convertBack<Subdivision>(dictionary, [](const PropertyList& value) { return Subdivision::decode(value); });
}

std::optional<Playlist> MetronomeUserDefaultsInterface::convertDictionaryToPlaylist(const Dictionary& dictionary)
{
    return convertBack<Playlist>(dictionary, [](const PropertyList& value) {
        return Playlist::decode(value, MetronomeFileSystemInterface::savedMetronomeSubdirectory);
    });
}

void MetronomeUserDefaultsInterface::saveMetronome(const Metronome& metronome)
{
    appendToLegacyList(key(MetronomePlistKeys::savedMetronomes), metronome);
}

// Replaces the first entry whose metronome_name text equals the metronome's name, or appends when
// none matches. Entries without a text name never match. An unreadable list or a metronome that
// cannot be encoded leaves the store unchanged.
void MetronomeUserDefaultsInterface::overwriteMetronome(const Metronome& metronome)
{
    const std::string_view listKey = key(MetronomePlistKeys::savedMetronomes);
    std::optional<std::vector<Dictionary>> list = readLegacyListForWriting(listKey);
    if (!list)
        return;
    std::optional<Dictionary> dictionary = dictionaryFromObject(metronome);
    if (!dictionary)
        return;
    auto found = std::find_if(list->begin(), list->end(), [&](const Dictionary& stored) {
        return textUnder(stored, key(MetronomePlistKeys::metronomeName)) == metronome.metronomeName;
    });
    if (found != list->end())
        *found = std::move(*dictionary);
    else
        list->push_back(std::move(*dictionary));
    storeLegacyList(listKey, *list);
}

std::vector<std::string> MetronomeUserDefaultsInterface::listOfSavedMetronomeNames()
{
    return namesIn(key(MetronomePlistKeys::savedMetronomes), key(MetronomePlistKeys::metronomeName));
}

std::vector<std::string> MetronomeUserDefaultsInterface::listOfSavedPlaylists()
{
    return namesIn(key(MetronomePlistKeys::playlists), key(MetronomePlistKeys::playlist_name));
}

// Entries without a text name read as "NO NAME" here, so looking up that name can return one of
// them. The first match wins.
std::optional<Dictionary> MetronomeUserDefaultsInterface::dictionaryForMetronomeNamed(const std::string& name)
{
    for (Dictionary& dictionary : legacyList(key(MetronomePlistKeys::savedMetronomes))) {
        if (getMetronomeNameFromDictionary(dictionary) == name)
            return std::move(dictionary);
    }
    return std::nullopt;
}

std::optional<Metronome> MetronomeUserDefaultsInterface::metronomeNamed(const std::string& name)
{
    std::optional<Dictionary> dictionary = dictionaryForMetronomeNamed(name);
    if (!dictionary)
        return std::nullopt;
    return convertDictionaryToMetronome(*dictionary);
}

void MetronomeUserDefaultsInterface::savePlaylist(const Playlist& playlist)
{
    appendToLegacyList(key(MetronomePlistKeys::playlists), playlist);
}

// Replaces every entry whose name matches, not only the first, and never appends: with no match
// the list is written back unchanged.
void MetronomeUserDefaultsInterface::overwritePlaylist(const Playlist& playlist)
{
    const std::string_view listKey = key(MetronomePlistKeys::playlists);
    std::optional<std::vector<Dictionary>> list = readLegacyListForWriting(listKey);
    if (!list)
        return;
    // Stays empty until the first match. It then holds the encoding, which is itself empty if
    // encoding failed, so encoding is never retried for later matches and each of those is
    // reported instead.
    std::optional<std::optional<Dictionary>> replacement;
    for (Dictionary& stored : *list) {
        if (getPlaylistNameFromDictionary(stored) != playlist.playlistName)
            continue;
        if (!replacement)
            replacement = dictionaryFromObject(playlist);
        if (*replacement)
            stored = **replacement;
        else
            platform::Console::printLine("Couldn't get dict");
    }
    storeLegacyList(listKey, *list);
}

// A missing name, or one that is not text, gives "NO NAME".
std::string getMetronomeNameFromDictionary(const Dictionary& dictionary)
{
    return textUnder(dictionary, MetronomePlistKeys(MetronomePlistKeys::metronomeName).rawValue()).value_or("NO NAME");
}

std::string getPlaylistNameFromDictionary(const Dictionary& dictionary)
{
    return textUnder(dictionary, MetronomePlistKeys(MetronomePlistKeys::playlist_name).rawValue()).value_or("NO NAME");
}

} // namespace tactivo

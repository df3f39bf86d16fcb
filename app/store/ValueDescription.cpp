/*
 * Turns store values and action payloads into single-line text for descriptions, with one describe
 * overload per type. Numbers go through platform::formatNumber, strings are quoted and escaped,
 * and enums map to their case names. Structured values are assembled by describeCase as
 * "Name(label: value, ...)". Composite overloads call the simpler ones for each field, so a field
 * prints the same way wherever it appears.
 */
#include "app/store/ValueDescription.h"

#include "core/storage/MetronomeFileSystemInterface.h"

#include <cstdio>
#include <variant>

namespace tactivo {

std::string describe(bool value)
{
    return value ? "true" : "false";
}

std::string describe(float value)
{
    return platform::formatNumber(value);
}

std::string describe(double value)
{
    return platform::formatNumber(value);
}

// Wraps the text in double quotes and escapes it, so a description stays on one line and a quote
// inside cannot end the string early: a"b followed by a newline becomes "a\"b\n".
std::string describe(std::string_view text)
{
    std::string result = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            result += "\\\"";
            break;
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        case '\0':
            result += "\\0";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                // One line per description, whatever the text holds.
                char escaped[12];
                std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
                result += escaped;
            } else {
                result += c;
            }
        }
    }
    return result + "\"";
}

std::string describe(const std::string& text)
{
    return describe(std::string_view(text));
}

// text must point to a NUL-terminated string, since string_view reads up to the first NUL.
std::string describe(const char* text)
{
    return describe(std::string_view(text));
}

std::string describeURL(const std::filesystem::path& url)
{
    const std::string text = url.string();
    if (!text.empty() && text.front() == '/')
        return "file://" + text;
    return text;
}

std::string describeURL(const std::optional<std::filesystem::path>& url)
{
    return url ? describeURL(*url) : std::string("nil");
}

std::string describe(MetronomeInputType value)
{
    switch (value) {
    case MetronomeInputType::none:
        return "none";
    case MetronomeInputType::audio:
        return "audio";
    case MetronomeInputType::midi:
        return "midi";
    }
    // Reached only for a value outside the named cases, which then prints as none.
    return "none";
}

std::string describe(PlaybackExportType value)
{
    switch (value) {
    case PlaybackExportType::micAudioOnly:
        return "micAudioOnly";
    case PlaybackExportType::micAudioAndMetronomeAudioSeparateChannels:
        return "micAudioAndMetronomeAudioSeparateChannels";
    case PlaybackExportType::micAudioAndMetronomeAudioBothStereo:
        return "micAudioAndMetronomeAudioBothStereo";
    }
    return "micAudioOnly";
}

std::string describe(SubdivisionManager::SubdivisionManagerInstanceType value)
{
    // Any value other than audioUnitExtension prints as application.
    return value == SubdivisionManager::SubdivisionManagerInstanceType::audioUnitExtension ? "audioUnitExtension"
                                                                                           : "application";
}

std::string describe(MetronomePresetType value)
{
    switch (value) {
    case MetronomePresetType::noRepeat:
        return "noRepeat";
    case MetronomePresetType::cutoff:
        return "cutoff";
    case MetronomePresetType::loop:
        return "loop";
    }
    return "loop";
}

std::string describe(const MetronomeState& value)
{
    return describeCase("MetronomeState",
                        {{"isPlaying", describe(value.isPlaying)},
                         {"curMeasure", describe(value.curMeasure)},
                         {"curBeat", describe(value.curBeat)},
                         {"curBeatInMeasure", describe(value.curBeatInMeasure)},
                         {"metronomePlayedForTimeInSeconds", describe(value.metronomePlayedForTimeInSeconds)}});
}

std::string describe(const Subdivision& value)
{
    return describeCase("Subdivision", {{"subdivisionID", describe(value.subdivisionID)},
                                        {"numerator", describe(value.numerator)},
                                        {"denominator", describe(value.denominator)},
                                        {"sampleName", describe(value.sampleName)}});
}

std::string describe(const Metronome& value)
{
    return describeCase("Metronome", {{"metronomeName", describe(value.metronomeName)},
                                      {"bpm", describe(value.bpm())},
                                      {"timeSignature", describe(value.timeSignatureString())},
                                      {"subdivisions", describe(value.subdivisions)}});
}

std::string describe(const MIDINote& value)
{
    return describeCase("MIDINote", {{"noteNumber", describe(value.noteNumber())},
                                     {"channel", describe(value.channel())},
                                     {"velocity", describe(value.velocity())},
                                     {"lengthInSubdivisions", describe(value.lengthInSubdivisions())}});
}

std::string describe(const Playlist& value)
{
    // Songs print as a count, not one by one, so a long playlist keeps its description short.
    return describeCase("Playlist", {{"playlistName", describe(value.playlistName)},
                                     {"songs", describe(static_cast<std::int64_t>(value.songs.size()))},
                                     {"inCloud", describe(value.inCloud)}});
}

std::string describe(const AnyMetronomeItem& value)
{
    // Prints whichever item the variant holds through that item's own describe overload.
    return std::visit([](const auto& item) { return describe(item); }, value);
}

namespace {

std::string describeDirectory(FileSystemItem::Directory directory)
{
    // An empty raw value prints as nil.
    const std::string_view raw = MetronomeFileSystemInterface::rawValue(directory);
    return raw.empty() ? "nil" : std::string(raw);
}

} // namespace

std::string describe(const FileSystemItem& value)
{
    // A directory type prints as directory(name: ...), anything else as file; an absent directory
    // prints nil.
    std::string type = value.type.isDirectory()
                           ? describeCase("directory", {{"name", describe(value.type.directoryName())}})
                           : std::string("file");
    std::string directory = "nil";
    if (value.directory())
        directory = describeDirectory(*value.directory());
    return describeCase("FileSystemItem", {{"type", std::move(type)},
                                           {"metronomeItem", describe(value.metronomeItem)},
                                           {"directory", std::move(directory)},
                                           {"inCloud", describe(value.inCloud())},
                                           {"subdirectory", describe(value.subdirectory())}});
}

// Joins the pairs as "name(a: 1, b: 2)"; with no fields only the name comes back, without
// parentheses. Values must already be described text, since nothing here quotes or escapes them.
std::string describeCase(std::string_view name, std::initializer_list<std::pair<std::string_view, std::string>> fields)
{
    std::string text(name);
    if (fields.size() == 0)
        return text;
    text += '(';
    bool first = true;
    for (const auto& [label, value] : fields) {
        if (!first)
            text += ", ";
        first = false;
        text += label;
        text += ": ";
        text += value;
    }
    return text + ')';
}

} // namespace tactivo

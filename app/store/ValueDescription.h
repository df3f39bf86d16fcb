#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/store/PickerValue.h"
#include "core/host/MetronomeInputType.h"
#include "core/engine/inspector/PlaybackExportType.h"
#include "core/engine/SubdivisionManager.h"
#include "core/model/MIDINote.h"
#include "core/model/Metronome.h"
#include "core/model/MetronomeState.h"
#include "core/model/Playlist.h"
#include "core/model/Subdivision.h"
#include "core/storage/FileSystemItem.h"
#include "platform/foundation/NumberFormatting.h"

// The text form of payload values in the descriptions of actions, controls and
// routes: the way the system prints a value, with records cut down to the
// fields that tell them apart (a description is made for every action).
namespace tactivo {

std::string describe(bool value);
std::string describe(float value);
std::string describe(double value);
template <std::integral Integer>
requires(!std::same_as<Integer, bool>) std::string describe(Integer value)
{
    return platform::formatNumber(value);
}
// Quoted, with quotes, backslashes and control characters escaped.
std::string describe(const std::string& text);
std::string describe(std::string_view text);
std::string describe(const char* text);

// A file location as a URL text: "file:///path".
std::string describeURL(const std::filesystem::path& url);
std::string describeURL(const std::optional<std::filesystem::path>& url);
// A callback prints as the system prints a closure.
inline std::string describeCallback()
{
    return "(Function)";
}

std::string describe(MetronomeInputType value);
std::string describe(PlaybackExportType value);
std::string describe(SubdivisionManager::SubdivisionManagerInstanceType value);
std::string describe(MetronomePresetType value);
std::string describe(const MetronomeState& value);
std::string describe(const Metronome& value);
std::string describe(const Subdivision& value);
std::string describe(const MIDINote& value);
std::string describe(const Playlist& value);
std::string describe(const AnyMetronomeItem& value);
std::string describe(const FileSystemItem& value);

template <typename Value> std::string describe(const std::optional<Value>& value)
{
    return value ? describe(*value) : std::string("nil");
}

template <typename Value> std::string describe(const std::vector<Value>& values)
{
    std::string text = "[";
    bool first = true;
    for (const auto& value : values) {
        if (!first)
            text += ", ";
        first = false;
        text += describe(value);
    }
    return text + "]";
}

// "case(label: value, label: value)"; `fields` are already described pairs.
std::string describeCase(std::string_view name, std::initializer_list<std::pair<std::string_view, std::string>> fields);

} // namespace tactivo

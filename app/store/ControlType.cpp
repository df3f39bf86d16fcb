#include "app/store/ControlType.h"

#include <array>

#include "app/store/ValueDescription.h"

namespace tactivo {

namespace {

constexpr std::array<std::string_view, 72> caseNames = {
    "probability",
    "volumeVariation",
    "muted",
    "volume",
    "minVolume",
    "sound",
    "duration",
    "offsetIncrement",
    "offsetFraction",
    "swings",
    "swingAmount",
    "matchSwing",
    "matchSwingButton",
    "sequencer",
    "sequenceLength",
    "sequenceRepeatType",
    "removeButton",
    "useMIDI",
    "midiVolumeToVelocity",
    "midiInternalSynth",
    "midiChannel",
    "midiPatch",
    "reorderSubdivision",
    "subdivisionColor",
    "resetStats",
    "subdivisionInfo",
    "subdivisionSlider",
    "subdivisionKnob",
    "upDownValueButton",
    "metronomeInfo",
    "saveMetronome",
    "showSaveMetronomeWindow",
    "exportMetronomeItemData",
    "renameItem",
    "playlistScreen",
    "navigateToDirectory",
    "playlistAddSongButton",
    "help",
    "about",
    "walkthrough",
    "abletonLink",
    "theme",
    "usage",
    "disableAutolock",
    "playInBackground",
    "mixWithOthers",
    "hapticFeedback",
    "insertEveryBeat",
    "downbeatSettings",
    "showDownbeat",
    "showVisualMetronome",
    "animateSubdivisions",
    "sliderMode",
    "presets",
    "inspectorShowTab",
    "inspectorShowPeakLines",
    "inspectorPeakAmplicationFactor",
    "inspectorInputType",
    "inspectorMidiChannel",
    "wheelShowTab",
    "gridShowTab",
    "exportAll",
    "exportAudio",
    "exportMIDI",
    "exportLength",
    "addSubdivision",
    "timeSignatureButton",
    "inaudibleBarsButton",
    "upDown",
    "saveFolderRadio",
    "addPlaylist",
    "midiPatchButton",
};

} // namespace

ControlType ControlType::probability(std::string subdivisionID)
{
    return ControlType(Kind::probability, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::volumeVariation(std::string subdivisionID)
{
    return ControlType(Kind::volumeVariation, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::muted(std::string subdivisionID)
{
    return ControlType(Kind::muted, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::volume(std::string subdivisionID)
{
    return ControlType(Kind::volume, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::minVolume(std::string subdivisionID)
{
    return ControlType(Kind::minVolume, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::sound(std::string subdivisionID)
{
    return ControlType(Kind::sound, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::duration(std::string subdivisionID)
{
    return ControlType(Kind::duration, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::offsetIncrement(std::string subdivisionID)
{
    return ControlType(Kind::offsetIncrement, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::offsetFraction(std::string subdivisionID)
{
    return ControlType(Kind::offsetFraction, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::swings(std::string subdivisionID)
{
    return ControlType(Kind::swings, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::swingAmount(std::string subdivisionID)
{
    return ControlType(Kind::swingAmount, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::matchSwing(std::string subdivisionID, bool applyToAll)
{
    return ControlType(Kind::matchSwing, MatchSwing{std::move(subdivisionID), applyToAll});
}

ControlType ControlType::matchSwingButton(std::string subdivisionID)
{
    return ControlType(Kind::matchSwingButton, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::sequencer(std::string subdivisionID)
{
    return ControlType(Kind::sequencer, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::sequenceLength(std::string subdivisionID)
{
    return ControlType(Kind::sequenceLength, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::sequenceRepeatType(std::string subdivisionID)
{
    return ControlType(Kind::sequenceRepeatType, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::removeButton(std::string subdivisionID)
{
    return ControlType(Kind::removeButton, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::useMIDI(std::string subdivisionID)
{
    return ControlType(Kind::useMIDI, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::midiVolumeToVelocity(std::string subdivisionID)
{
    return ControlType(Kind::midiVolumeToVelocity, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::midiInternalSynth(std::string subdivisionID)
{
    return ControlType(Kind::midiInternalSynth, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::midiChannel(std::string subdivisionID)
{
    return ControlType(Kind::midiChannel, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::midiPatch(std::string subdivisionID)
{
    return ControlType(Kind::midiPatch, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::reorderSubdivision(std::string subdivisionID, std::int64_t moveBy)
{
    return ControlType(Kind::reorderSubdivision, ReorderSubdivision{std::move(subdivisionID), moveBy});
}

ControlType ControlType::subdivisionColor(std::string subdivisionID, std::optional<std::int64_t> color)
{
    return ControlType(Kind::subdivisionColor, SubdivisionColor{std::move(subdivisionID), std::move(color)});
}

ControlType ControlType::resetStats(std::function<void()> callback)
{
    return ControlType(Kind::resetStats, ResetStats{std::move(callback)});
}

ControlType ControlType::subdivisionInfo(std::string subdivisionID)
{
    return ControlType(Kind::subdivisionInfo, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::subdivisionSlider(std::string subdivisionID)
{
    return ControlType(Kind::subdivisionSlider, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::subdivisionKnob(std::string subdivisionID)
{
    return ControlType(Kind::subdivisionKnob, SubdivisionControl{std::move(subdivisionID)});
}

ControlType ControlType::upDownValueButton(std::string title, std::string message,
                                           std::optional<std::string> defaultText,
                                           std::optional<KeyboardType> keyboardType,
                                           std::function<void(const std::string&)> completionBlock)
{
    return ControlType(Kind::upDownValueButton,
                       UpDownValueButton{std::move(title), std::move(message), std::move(defaultText),
                                         std::move(keyboardType), std::move(completionBlock)});
}

ControlType ControlType::metronomeInfo(std::optional<Metronome> metronome)
{
    return ControlType(Kind::metronomeInfo, MetronomeInfo{std::move(metronome)});
}

ControlType ControlType::saveMetronome(std::string title, std::optional<std::string> subdirectory)
{
    return ControlType(Kind::saveMetronome, SaveMetronome{std::move(title), std::move(subdirectory)});
}

ControlType ControlType::showSaveMetronomeWindow(std::optional<std::string> subdirectory)
{
    return ControlType(Kind::showSaveMetronomeWindow, ShowSaveMetronomeWindow{std::move(subdirectory)});
}

ControlType ControlType::exportMetronomeItemData(AnyMetronomeItem metronomeItem, std::any senderView)
{
    return ControlType(Kind::exportMetronomeItemData,
                       ExportMetronomeItemData{std::move(metronomeItem), std::move(senderView)});
}

ControlType ControlType::renameItem(FileSystemItem metronomeItem)
{
    return ControlType(Kind::renameItem, RenameItem{std::move(metronomeItem)});
}

ControlType ControlType::playlistScreen(FileSystemItem playlist)
{
    return ControlType(Kind::playlistScreen, PlaylistScreen{std::move(playlist)});
}

ControlType ControlType::navigateToDirectory(std::string directory)
{
    return ControlType(Kind::navigateToDirectory, NavigateToDirectory{std::move(directory)});
}

ControlType ControlType::playlistAddSongButton(std::vector<std::string> songs,
                                               std::function<void(const std::string&)> callback)
{
    return ControlType(Kind::playlistAddSongButton, PlaylistAddSongButton{std::move(songs), std::move(callback)});
}

const std::string* ControlType::subdivisionID() const
{
    if (auto* control = as<SubdivisionControl>())
        return &control->subdivisionID;
    if (auto* control = as<MatchSwing>())
        return &control->subdivisionID;
    if (auto* control = as<ReorderSubdivision>())
        return &control->subdivisionID;
    if (auto* control = as<SubdivisionColor>())
        return &control->subdivisionID;
    return nullptr;
}

std::string_view ControlType::name(Kind kind)
{
    return caseNames[static_cast<std::size_t>(kind)];
}

std::string ControlType::description() const
{
    const std::string_view caseName = name(kind_);
    return std::visit(
        [caseName](const auto& value) -> std::string {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, std::monostate>) {
                return std::string(caseName);
            } else if constexpr (std::is_same_v<Case, SubdivisionControl>) {
                return describeCase(caseName, {{"subdivisionID", describe(value.subdivisionID)}});
            } else if constexpr (std::is_same_v<Case, MatchSwing>) {
                return describeCase(caseName, {{"subdivisionID", describe(value.subdivisionID)},
                                               {"applyToAll", describe(value.applyToAll)}});
            } else if constexpr (std::is_same_v<Case, ReorderSubdivision>) {
                return describeCase(
                    caseName, {{"subdivisionID", describe(value.subdivisionID)}, {"moveBy", describe(value.moveBy)}});
            } else if constexpr (std::is_same_v<Case, SubdivisionColor>) {
                return describeCase(
                    caseName, {{"subdivisionID", describe(value.subdivisionID)}, {"color", describe(value.color)}});
            } else if constexpr (std::is_same_v<Case, ResetStats>) {
                return describeCase(caseName, {{"callback", describeCallback()}});
            } else if constexpr (std::is_same_v<Case, UpDownValueButton>) {
                return describeCase(caseName, {{"title", describe(value.title)},
                                               {"message", describe(value.message)},
                                               {"defaultText", describe(value.defaultText)},
                                               {"keyboardType", describe(value.keyboardType)},
                                               {"completionBlock", describeCallback()}});
            } else if constexpr (std::is_same_v<Case, MetronomeInfo>) {
                return describeCase(caseName, {{"metronome", describe(value.metronome)}});
            } else if constexpr (std::is_same_v<Case, SaveMetronome>) {
                return describeCase(caseName,
                                    {{"title", describe(value.title)}, {"subdirectory", describe(value.subdirectory)}});
            } else if constexpr (std::is_same_v<Case, ShowSaveMetronomeWindow>) {
                return describeCase(caseName, {{"subdirectory", describe(value.subdirectory)}});
            } else if constexpr (std::is_same_v<Case, ExportMetronomeItemData>) {
                return describeCase(caseName, {{"metronomeItem", describe(value.metronomeItem)},
                                               {"senderView", (value.senderView.has_value() ? std::string("(Any)")
                                                                                            : std::string("nil"))}});
            } else if constexpr (std::is_same_v<Case, RenameItem>) {
                return describeCase(caseName, {{"metronomeItem", describe(value.metronomeItem)}});
            } else if constexpr (std::is_same_v<Case, PlaylistScreen>) {
                return describeCase(caseName, {{"playlist", describe(value.playlist)}});
            } else if constexpr (std::is_same_v<Case, NavigateToDirectory>) {
                return describeCase(caseName, {{"directory", describe(value.directory)}});
            } else if constexpr (std::is_same_v<Case, PlaylistAddSongButton>) {
                return describeCase(caseName, {{"songs", describe(value.songs)}, {"callback", describeCallback()}});
            }
        },
        payload_);
}

} // namespace tactivo

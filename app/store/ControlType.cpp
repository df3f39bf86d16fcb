/*
 * Defines one ControlType factory per Kind, plus the case-name table, the lookup of a control's
 * subdivision identifier and its textual description. Each factory takes its payload fields by
 * value and moves them on into make<Kind>, so a caller can move a string or callback straight in.
 * The header's ControlTypeCases::payloadIndex fixes which payload shape each factory must supply.
 * The names table is tied to Kind by position. A change to the case list therefore touches the
 * enum, this table and possibly payloadIndex together.
 */
#include "app/store/ControlType.h"

#include <array>
#include <type_traits>

#include "app/store/ValueDescription.h"

namespace tactivo {

// Entries follow Kind's declaration order, from "probability" for the first case to
// "midiPatchButton" for the last. Too many entries fail to compile. Too few compile but leave
// empty trailing views. So a new case needs its name inserted at the same position as its enum
// entry.
const std::array<std::string_view, 72> ControlTypeCases::names = {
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

ControlType ControlType::probability(std::string subdivisionID)
{
    // Every factory that takes only a subdivision identifier returns a kind that comes before
    // Kind::help and is not named in payloadIndex's switch. payloadIndex gives each such kind the
    // SubdivisionControl payload.
    return make<Kind::probability>(std::move(subdivisionID));
}

ControlType ControlType::volumeVariation(std::string subdivisionID)
{
    return make<Kind::volumeVariation>(std::move(subdivisionID));
}

ControlType ControlType::muted(std::string subdivisionID)
{
    return make<Kind::muted>(std::move(subdivisionID));
}

ControlType ControlType::volume(std::string subdivisionID)
{
    return make<Kind::volume>(std::move(subdivisionID));
}

ControlType ControlType::minVolume(std::string subdivisionID)
{
    return make<Kind::minVolume>(std::move(subdivisionID));
}

ControlType ControlType::sound(std::string subdivisionID)
{
    return make<Kind::sound>(std::move(subdivisionID));
}

ControlType ControlType::duration(std::string subdivisionID)
{
    return make<Kind::duration>(std::move(subdivisionID));
}

ControlType ControlType::offsetIncrement(std::string subdivisionID)
{
    return make<Kind::offsetIncrement>(std::move(subdivisionID));
}

ControlType ControlType::offsetFraction(std::string subdivisionID)
{
    return make<Kind::offsetFraction>(std::move(subdivisionID));
}

ControlType ControlType::swings(std::string subdivisionID)
{
    return make<Kind::swings>(std::move(subdivisionID));
}

ControlType ControlType::swingAmount(std::string subdivisionID)
{
    return make<Kind::swingAmount>(std::move(subdivisionID));
}

ControlType ControlType::matchSwing(std::string subdivisionID, bool applyToAll)
{
    // Only matchSwing has its own MatchSwing payload among the subdivision kinds, because it alone
    // carries the extra applyToAll flag.
    return make<Kind::matchSwing>(std::move(subdivisionID), applyToAll);
}

ControlType ControlType::matchSwingButton(std::string subdivisionID)
{
    // Unlike matchSwing, this kind is not named in payloadIndex's switch and falls to
    // SubdivisionControl, so it has no applyToAll.
    return make<Kind::matchSwingButton>(std::move(subdivisionID));
}

ControlType ControlType::sequencer(std::string subdivisionID)
{
    return make<Kind::sequencer>(std::move(subdivisionID));
}

ControlType ControlType::sequenceLength(std::string subdivisionID)
{
    return make<Kind::sequenceLength>(std::move(subdivisionID));
}

ControlType ControlType::sequenceRepeatType(std::string subdivisionID)
{
    return make<Kind::sequenceRepeatType>(std::move(subdivisionID));
}

ControlType ControlType::removeButton(std::string subdivisionID)
{
    return make<Kind::removeButton>(std::move(subdivisionID));
}

ControlType ControlType::useMIDI(std::string subdivisionID)
{
    return make<Kind::useMIDI>(std::move(subdivisionID));
}

ControlType ControlType::midiVolumeToVelocity(std::string subdivisionID)
{
    return make<Kind::midiVolumeToVelocity>(std::move(subdivisionID));
}

ControlType ControlType::midiInternalSynth(std::string subdivisionID)
{
    return make<Kind::midiInternalSynth>(std::move(subdivisionID));
}

ControlType ControlType::midiChannel(std::string subdivisionID)
{
    return make<Kind::midiChannel>(std::move(subdivisionID));
}

ControlType ControlType::midiPatch(std::string subdivisionID)
{
    return make<Kind::midiPatch>(std::move(subdivisionID));
}

ControlType ControlType::reorderSubdivision(std::string subdivisionID, std::int64_t moveBy)
{
    // moveBy is passed through with no range check here, so zero and negative values reach the
    // payload as given.
    return make<Kind::reorderSubdivision>(std::move(subdivisionID), moveBy);
}

ControlType ControlType::subdivisionColor(std::string subdivisionID, std::optional<std::int64_t> color)
{
    // A std::nullopt color is kept as an absent color, not as 0. The identifier is still there, so
    // subdivisionID() returns it.
    return make<Kind::subdivisionColor>(std::move(subdivisionID), std::move(color));
}

ControlType ControlType::resetStats(std::function<void()> callback)
{
    // The callback is stored, not called. An empty std::function is accepted, and calling an empty
    // one throws std::bad_function_call.
    return make<Kind::resetStats>(std::move(callback));
}

ControlType ControlType::subdivisionInfo(std::string subdivisionID)
{
    // subdivisionInfo, subdivisionSlider and subdivisionKnob sit after resetStats in Kind but
    // still before help, so they too get SubdivisionControl.
    return make<Kind::subdivisionInfo>(std::move(subdivisionID));
}

ControlType ControlType::subdivisionSlider(std::string subdivisionID)
{
    return make<Kind::subdivisionSlider>(std::move(subdivisionID));
}

ControlType ControlType::subdivisionKnob(std::string subdivisionID)
{
    return make<Kind::subdivisionKnob>(std::move(subdivisionID));
}

ControlType ControlType::upDownValueButton(std::string title, std::string message,
                                           std::optional<std::string> defaultText,
                                           std::optional<KeyboardType> keyboardType,
                                           std::function<void(const std::string&)> completionBlock)
{
    // The five values go into UpDownValueButton in its field order. defaultText and keyboardType
    // may be std::nullopt, and completionBlock is kept for a consumer to call with a string.
    return make<Kind::upDownValueButton>(std::move(title), std::move(message), std::move(defaultText),
                                         std::move(keyboardType), std::move(completionBlock));
}

ControlType ControlType::metronomeInfo(std::optional<Metronome> metronome)
{
    // A std::nullopt metronome is accepted and stored. This kind has no subdivision identifier, so
    // subdivisionID() returns null for it.
    return make<Kind::metronomeInfo>(std::move(metronome));
}

ControlType ControlType::saveMetronome(std::string title, std::optional<std::string> subdirectory)
{
    // An absent subdirectory (std::nullopt) and an empty string are different payload values.
    return make<Kind::saveMetronome>(std::move(title), std::move(subdirectory));
}

ControlType ControlType::showSaveMetronomeWindow(std::optional<std::string> subdirectory)
{
    return make<Kind::showSaveMetronomeWindow>(std::move(subdirectory));
}

ControlType ControlType::exportMetronomeItemData(AnyMetronomeItem metronomeItem, std::any senderView)
{
    // senderView is a std::any, so it holds any copy-constructible type. A reader must
    // std::any_cast to the exact stored type: a mismatch throws std::bad_any_cast, or yields null
    // with the pointer form.
    return make<Kind::exportMetronomeItemData>(std::move(metronomeItem), std::move(senderView));
}

ControlType ControlType::renameItem(FileSystemItem metronomeItem)
{
    // The parameter is a FileSystemItem despite its name, and it lands in
    // RenameItem::metronomeItem.
    return make<Kind::renameItem>(std::move(metronomeItem));
}

ControlType ControlType::playlistScreen(FileSystemItem playlist)
{
    return make<Kind::playlistScreen>(std::move(playlist));
}

ControlType ControlType::navigateToDirectory(std::string directory)
{
    return make<Kind::navigateToDirectory>(std::move(directory));
}

ControlType ControlType::playlistAddSongButton(std::vector<std::string> songs,
                                               std::function<void(const std::string&)> callback)
{
    // songs may be empty; the whole vector and the callback are moved into the payload together.
    return make<Kind::playlistAddSongButton>(std::move(songs), std::move(callback));
}

const std::string* ControlType::subdivisionID() const
{
    // Only these four payload shapes have a subdivisionID field, and a value holds one shape, so
    // at most one test matches and their order does not change the result. The result points at a
    // field of what as<T>() returns, not at a copy.
    if (auto* control = as<SubdivisionControl>())
        return &control->subdivisionID;
    if (auto* control = as<MatchSwing>())
        return &control->subdivisionID;
    if (auto* control = as<ReorderSubdivision>())
        return &control->subdivisionID;
    if (auto* control = as<SubdivisionColor>())
        return &control->subdivisionID;
    // Reached for resetStats, the dialog and file kinds, and every plain kind from help on.
    return nullptr;
}

std::string ControlType::description() const
{
    // The generic lambda is instantiated for each value type describeWith passes to it, so each
    // call picks the describe overload for that type. The header gives a result like
    // "probability(subdivisionID: \"…\")".
    return describeWith([](const auto& value) { return describe(value); });
}

// The move members below are declared noexcept. This check stops the build if any Payload
// alternative, such as a new field type, loses its non-throwing move, instead of letting a
// throwing move end in std::terminate.
static_assert(std::is_nothrow_move_constructible_v<ControlType::Payload> &&
              std::is_nothrow_move_assignable_v<ControlType::Payload>);

// The header only declares these members, so these out-of-line defaults are the definitions every
// file that copies or moves a ControlType links to.
ControlType::ControlType(const ControlType& other) = default;
ControlType::ControlType(ControlType&& other) noexcept = default;
ControlType& ControlType::operator=(const ControlType& other) = default;
ControlType& ControlType::operator=(ControlType&& other) noexcept = default;
ControlType::~ControlType() = default;

ControlType ControlType::help()
{
    // help is the first plain kind: payloadIndex sends it and every kind after it to
    // std::monostate, so these factories take no arguments.
    return make<Kind::help>();
}

ControlType ControlType::about()
{
    return make<Kind::about>();
}

ControlType ControlType::walkthrough()
{
    return make<Kind::walkthrough>();
}

ControlType ControlType::abletonLink()
{
    return make<Kind::abletonLink>();
}

ControlType ControlType::theme()
{
    return make<Kind::theme>();
}

ControlType ControlType::usage()
{
    return make<Kind::usage>();
}

ControlType ControlType::disableAutolock()
{
    return make<Kind::disableAutolock>();
}

ControlType ControlType::playInBackground()
{
    return make<Kind::playInBackground>();
}

ControlType ControlType::mixWithOthers()
{
    return make<Kind::mixWithOthers>();
}

ControlType ControlType::hapticFeedback()
{
    return make<Kind::hapticFeedback>();
}

ControlType ControlType::insertEveryBeat()
{
    return make<Kind::insertEveryBeat>();
}

ControlType ControlType::downbeatSettings()
{
    return make<Kind::downbeatSettings>();
}

ControlType ControlType::showDownbeat()
{
    return make<Kind::showDownbeat>();
}

ControlType ControlType::showVisualMetronome()
{
    return make<Kind::showVisualMetronome>();
}

ControlType ControlType::animateSubdivisions()
{
    return make<Kind::animateSubdivisions>();
}

ControlType ControlType::sliderMode()
{
    return make<Kind::sliderMode>();
}

ControlType ControlType::presets()
{
    return make<Kind::presets>();
}

ControlType ControlType::inspectorShowTab()
{
    return make<Kind::inspectorShowTab>();
}

ControlType ControlType::inspectorShowPeakLines()
{
    return make<Kind::inspectorShowPeakLines>();
}

ControlType ControlType::inspectorPeakAmplicationFactor()
{
    return make<Kind::inspectorPeakAmplicationFactor>();
}

ControlType ControlType::inspectorInputType()
{
    return make<Kind::inspectorInputType>();
}

ControlType ControlType::inspectorMidiChannel()
{
    return make<Kind::inspectorMidiChannel>();
}

ControlType ControlType::wheelShowTab()
{
    return make<Kind::wheelShowTab>();
}

ControlType ControlType::gridShowTab()
{
    return make<Kind::gridShowTab>();
}

ControlType ControlType::exportAll()
{
    return make<Kind::exportAll>();
}

ControlType ControlType::exportAudio()
{
    return make<Kind::exportAudio>();
}

ControlType ControlType::exportMIDI()
{
    return make<Kind::exportMIDI>();
}

ControlType ControlType::exportLength()
{
    return make<Kind::exportLength>();
}

ControlType ControlType::addSubdivision()
{
    return make<Kind::addSubdivision>();
}

ControlType ControlType::timeSignatureButton()
{
    return make<Kind::timeSignatureButton>();
}

ControlType ControlType::inaudibleBarsButton()
{
    return make<Kind::inaudibleBarsButton>();
}

ControlType ControlType::upDown()
{
    return make<Kind::upDown>();
}

ControlType ControlType::saveFolderRadio()
{
    return make<Kind::saveFolderRadio>();
}

ControlType ControlType::addPlaylist()
{
    return make<Kind::addPlaylist>();
}

ControlType ControlType::midiPatchButton()
{
    // This is the last Kind and the last names entry. Unlike midiPatch it is plain and carries no
    // subdivision identifier, so subdivisionID() returns null for it.
    return make<Kind::midiPatchButton>();
}

} // namespace tactivo

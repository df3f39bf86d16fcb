#include "app/store/TactivoActions.h"

#include <array>

#include "app/store/ValueDescription.h"

namespace tactivo {

namespace {

constexpr std::array<std::string_view, 54> caseNames = {
    "setAppInstanceType",
    "sendMetronomeStartCommand",
    "sendMetronomeExportCommand",
    "sendMIDIExportCommand",
    "sendPlaybackExportCommand",
    "changeBeatInMeasure",
    "setMasterVolume",
    "setMetronome",
    "setCurrentMetronomeLocation",
    "addSubdivision",
    "changeSequencerData",
    "shiftSequencerData",
    "changeMIDIData",
    "changeMIDIChannel",
    "changeMIDIPatch",
    "shiftMIDIData",
    "timerIncremented",
    "switchChanged",
    "sliderChanged",
    "buttonPressed",
    "upDownPressed",
    "upDownValueEntered",
    "segmentedChanged",
    "radioChanged",
    "linkPressed",
    "keyCommandPressed",
    "route",
    "tabSelected",
    "exportMetronomeItem",
    "importFile",
    "storeMetronomeItem",
    "deleteMetronomeItem",
    "duplicateMetronomeItem",
    "renameFolder",
    "setUseCloud",
    "setSavedMetronomes",
    "setSavedPlaylists",
    "setSavedSamples",
    "setSavedPresets",
    "deleteFilesystemItem",
    "initAction",
    "reloadViews",
    "sendMetronomeStopCommand",
    "sendMetronomeToggleCommand",
    "runCalibrationSequence",
    "metronomeStarted",
    "metronomeStopped",
    "playbackStarted",
    "playbackStopped",
    "playbackFilesCreated",
    "exportAllMetronomes",
    "migrateSavedFilesToCloud",
    "migrateSavedFilesToLocal",
    "sendUpdateToWatch",
};

} // namespace

TactivoActions TactivoActions::setAppInstanceType(SubdivisionManager::SubdivisionManagerInstanceType instanceType)
{
    return TactivoActions(Kind::setAppInstanceType, SetAppInstanceType{instanceType});
}

TactivoActions TactivoActions::sendMetronomeStartCommand(MetronomeInputType inputType)
{
    return TactivoActions(Kind::sendMetronomeStartCommand, SendMetronomeStartCommand{inputType});
}

TactivoActions TactivoActions::sendMetronomeExportCommand(std::int64_t runTimeInSeconds, std::int64_t runTimeInMeasures)
{
    return TactivoActions(Kind::sendMetronomeExportCommand,
                          SendMetronomeExportCommand{runTimeInSeconds, runTimeInMeasures});
}

TactivoActions TactivoActions::sendMIDIExportCommand(std::int64_t runTimeInMeasures, std::int64_t midiChannel,
                                                     std::int64_t startingNote, std::int64_t noteInterval)
{
    return TactivoActions(Kind::sendMIDIExportCommand,
                          SendMIDIExportCommand{runTimeInMeasures, midiChannel, startingNote, noteInterval});
}

TactivoActions TactivoActions::sendPlaybackExportCommand(PlaybackExportType playbackExportType)
{
    return TactivoActions(Kind::sendPlaybackExportCommand, SendPlaybackExportCommand{playbackExportType});
}

TactivoActions TactivoActions::changeBeatInMeasure(MetronomeState metronomeState)
{
    return TactivoActions(Kind::changeBeatInMeasure, ChangeBeatInMeasure{std::move(metronomeState)});
}

TactivoActions TactivoActions::setMasterVolume(float volume)
{
    return TactivoActions(Kind::setMasterVolume, SetMasterVolume{volume});
}

TactivoActions TactivoActions::setMetronome(Metronome metronome)
{
    return TactivoActions(Kind::setMetronome, SetMetronome{std::move(metronome)});
}

TactivoActions TactivoActions::setCurrentMetronomeLocation(std::optional<std::filesystem::path> url)
{
    return TactivoActions(Kind::setCurrentMetronomeLocation, SetCurrentMetronomeLocation{std::move(url)});
}

TactivoActions TactivoActions::addSubdivision(Subdivision subdivision)
{
    return TactivoActions(Kind::addSubdivision, AddSubdivision{std::move(subdivision)});
}

TactivoActions TactivoActions::changeSequencerData(std::string subdivisionID, std::int64_t position, bool value)
{
    return TactivoActions(Kind::changeSequencerData, ChangeSequencerData{std::move(subdivisionID), position, value});
}

TactivoActions TactivoActions::shiftSequencerData(std::string subdivisionID, std::int64_t shiftBy)
{
    return TactivoActions(Kind::shiftSequencerData, ShiftSequencerData{std::move(subdivisionID), shiftBy});
}

TactivoActions TactivoActions::changeMIDIData(std::string subdivisionID, std::int64_t position,
                                              std::vector<MIDINote> value)
{
    return TactivoActions(Kind::changeMIDIData, ChangeMIDIData{std::move(subdivisionID), position, std::move(value)});
}

TactivoActions TactivoActions::changeMIDIChannel(std::string subdivisionID, std::int64_t channel)
{
    return TactivoActions(Kind::changeMIDIChannel, ChangeMIDIChannel{std::move(subdivisionID), channel});
}

TactivoActions TactivoActions::changeMIDIPatch(std::string subdivisionID, std::int64_t patch)
{
    return TactivoActions(Kind::changeMIDIPatch, ChangeMIDIPatch{std::move(subdivisionID), patch});
}

TactivoActions TactivoActions::shiftMIDIData(std::string subdivisionID, std::int64_t shiftBy)
{
    return TactivoActions(Kind::shiftMIDIData, ShiftMIDIData{std::move(subdivisionID), shiftBy});
}

TactivoActions TactivoActions::timerIncremented(std::int64_t elapsedSeconds)
{
    return TactivoActions(Kind::timerIncremented, TimerIncremented{elapsedSeconds});
}

TactivoActions TactivoActions::switchChanged(ControlType type, bool value)
{
    return TactivoActions(Kind::switchChanged, SwitchChanged{std::move(type), value});
}

TactivoActions TactivoActions::sliderChanged(ControlType type, float value)
{
    return TactivoActions(Kind::sliderChanged, SliderChanged{std::move(type), value});
}

TactivoActions TactivoActions::buttonPressed(ControlType type)
{
    return TactivoActions(Kind::buttonPressed, ButtonPressed{std::move(type)});
}

TactivoActions TactivoActions::upDownPressed(ControlType type, UpDownControlTypes upDownType, std::int64_t value)
{
    return TactivoActions(Kind::upDownPressed, UpDownPressed{std::move(type), upDownType, value});
}

TactivoActions TactivoActions::upDownValueEntered(ControlType type, UpDownValueType upDownType)
{
    return TactivoActions(Kind::upDownValueEntered, UpDownValueEntered{std::move(type), std::move(upDownType)});
}

TactivoActions TactivoActions::segmentedChanged(ControlType type, std::int64_t value)
{
    return TactivoActions(Kind::segmentedChanged, SegmentedChanged{std::move(type), value});
}

TactivoActions TactivoActions::radioChanged(ControlType type, std::vector<std::vector<PickerValue>> values,
                                            std::vector<std::int64_t> selectedIndexes)
{
    return TactivoActions(Kind::radioChanged,
                          RadioChanged{std::move(type), std::move(values), std::move(selectedIndexes)});
}

TactivoActions TactivoActions::linkPressed(ControlType type)
{
    return TactivoActions(Kind::linkPressed, LinkPressed{std::move(type)});
}

TactivoActions TactivoActions::keyCommandPressed(std::string key)
{
    return TactivoActions(Kind::keyCommandPressed, KeyCommandPressed{std::move(key)});
}

TactivoActions TactivoActions::route(RouteTypes type)
{
    return TactivoActions(Kind::route, Route{std::move(type)});
}

TactivoActions TactivoActions::tabSelected(AppNavigationState::Tab tab)
{
    return TactivoActions(Kind::tabSelected, TabSelected{tab});
}

TactivoActions TactivoActions::exportMetronomeItem(AnyMetronomeItem metronomeItem, std::any senderView)
{
    return TactivoActions(Kind::exportMetronomeItem,
                          ExportMetronomeItem{std::move(metronomeItem), std::move(senderView)});
}

TactivoActions TactivoActions::importFile(std::filesystem::path url)
{
    return TactivoActions(Kind::importFile, ImportFile{std::move(url)});
}

TactivoActions TactivoActions::storeMetronomeItem(FileSystemItem item)
{
    return TactivoActions(Kind::storeMetronomeItem, StoreMetronomeItem{std::move(item)});
}

TactivoActions TactivoActions::deleteMetronomeItem(FileSystemItem item)
{
    return TactivoActions(Kind::deleteMetronomeItem, DeleteMetronomeItem{std::move(item)});
}

TactivoActions TactivoActions::duplicateMetronomeItem(FileSystemItem item)
{
    return TactivoActions(Kind::duplicateMetronomeItem, DuplicateMetronomeItem{std::move(item)});
}

TactivoActions TactivoActions::renameFolder(FileSystemItem originalItem, FileSystemItem newItem)
{
    return TactivoActions(Kind::renameFolder, RenameFolder{std::move(originalItem), std::move(newItem)});
}

TactivoActions TactivoActions::setUseCloud(bool useCloud)
{
    return TactivoActions(Kind::setUseCloud, SetUseCloud{useCloud});
}

TactivoActions TactivoActions::setSavedMetronomes(std::vector<FilesystemRepresentation> items)
{
    return TactivoActions(Kind::setSavedMetronomes, SetSavedMetronomes{std::move(items)});
}

TactivoActions TactivoActions::setSavedPlaylists(std::vector<FilesystemRepresentation> items)
{
    return TactivoActions(Kind::setSavedPlaylists, SetSavedPlaylists{std::move(items)});
}

TactivoActions TactivoActions::setSavedSamples(std::vector<FilesystemRepresentation> items)
{
    return TactivoActions(Kind::setSavedSamples, SetSavedSamples{std::move(items)});
}

TactivoActions TactivoActions::setSavedPresets(std::vector<FilesystemRepresentation> items)
{
    return TactivoActions(Kind::setSavedPresets, SetSavedPresets{std::move(items)});
}

TactivoActions TactivoActions::deleteFilesystemItem(FilesystemRepresentation item)
{
    return TactivoActions(Kind::deleteFilesystemItem, DeleteFilesystemItem{std::move(item)});
}

std::string_view TactivoActions::name(Kind kind)
{
    return caseNames[static_cast<std::size_t>(kind)];
}

std::string TactivoActions::description() const
{
    const std::string_view caseName = name(kind_);
    return std::visit(
        [caseName](const auto& value) -> std::string {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, std::monostate>) {
                return std::string(caseName);
            } else if constexpr (std::is_same_v<Case, SetAppInstanceType>) {
                return describeCase(caseName, {{"instanceType", describe(value.instanceType)}});
            } else if constexpr (std::is_same_v<Case, SendMetronomeStartCommand>) {
                return describeCase(caseName, {{"inputType", describe(value.inputType)}});
            } else if constexpr (std::is_same_v<Case, SendMetronomeExportCommand>) {
                return describeCase(caseName, {{"runTimeInSeconds", describe(value.runTimeInSeconds)},
                                               {"runTimeInMeasures", describe(value.runTimeInMeasures)}});
            } else if constexpr (std::is_same_v<Case, SendMIDIExportCommand>) {
                return describeCase(caseName, {{"runTimeInMeasures", describe(value.runTimeInMeasures)},
                                               {"midiChannel", describe(value.midiChannel)},
                                               {"startingNote", describe(value.startingNote)},
                                               {"noteInterval", describe(value.noteInterval)}});
            } else if constexpr (std::is_same_v<Case, SendPlaybackExportCommand>) {
                return describeCase(caseName, {{"playbackExportType", describe(value.playbackExportType)}});
            } else if constexpr (std::is_same_v<Case, ChangeBeatInMeasure>) {
                return describeCase(caseName, {{"metronomeState", describe(value.metronomeState)}});
            } else if constexpr (std::is_same_v<Case, SetMasterVolume>) {
                return describeCase(caseName, {{"volume", describe(value.volume)}});
            } else if constexpr (std::is_same_v<Case, SetMetronome>) {
                return describeCase(caseName, {{"metronome", describe(value.metronome)}});
            } else if constexpr (std::is_same_v<Case, SetCurrentMetronomeLocation>) {
                return describeCase(caseName, {{"url", describeURL(value.url)}});
            } else if constexpr (std::is_same_v<Case, AddSubdivision>) {
                return describeCase(caseName, {{"subdivision", describe(value.subdivision)}});
            } else if constexpr (std::is_same_v<Case, ChangeSequencerData>) {
                return describeCase(caseName, {{"subdivisionID", describe(value.subdivisionID)},
                                               {"position", describe(value.position)},
                                               {"value", describe(value.value)}});
            } else if constexpr (std::is_same_v<Case, ShiftSequencerData>) {
                return describeCase(
                    caseName, {{"subdivisionID", describe(value.subdivisionID)}, {"shiftBy", describe(value.shiftBy)}});
            } else if constexpr (std::is_same_v<Case, ChangeMIDIData>) {
                return describeCase(caseName, {{"subdivisionID", describe(value.subdivisionID)},
                                               {"position", describe(value.position)},
                                               {"value", describe(value.value)}});
            } else if constexpr (std::is_same_v<Case, ChangeMIDIChannel>) {
                return describeCase(
                    caseName, {{"subdivisionID", describe(value.subdivisionID)}, {"channel", describe(value.channel)}});
            } else if constexpr (std::is_same_v<Case, ChangeMIDIPatch>) {
                return describeCase(
                    caseName, {{"subdivisionID", describe(value.subdivisionID)}, {"patch", describe(value.patch)}});
            } else if constexpr (std::is_same_v<Case, ShiftMIDIData>) {
                return describeCase(
                    caseName, {{"subdivisionID", describe(value.subdivisionID)}, {"shiftBy", describe(value.shiftBy)}});
            } else if constexpr (std::is_same_v<Case, TimerIncremented>) {
                return describeCase(caseName, {{"elapsedSeconds", describe(value.elapsedSeconds)}});
            } else if constexpr (std::is_same_v<Case, SwitchChanged>) {
                return describeCase(caseName, {{"type", describe(value.type)}, {"value", describe(value.value)}});
            } else if constexpr (std::is_same_v<Case, SliderChanged>) {
                return describeCase(caseName, {{"type", describe(value.type)}, {"value", describe(value.value)}});
            } else if constexpr (std::is_same_v<Case, ButtonPressed>) {
                return describeCase(caseName, {{"type", describe(value.type)}});
            } else if constexpr (std::is_same_v<Case, UpDownPressed>) {
                return describeCase(caseName, {{"type", describe(value.type)},
                                               {"upDownType", describe(value.upDownType)},
                                               {"value", describe(value.value)}});
            } else if constexpr (std::is_same_v<Case, UpDownValueEntered>) {
                return describeCase(caseName,
                                    {{"type", describe(value.type)}, {"upDownType", describe(value.upDownType)}});
            } else if constexpr (std::is_same_v<Case, SegmentedChanged>) {
                return describeCase(caseName, {{"type", describe(value.type)}, {"value", describe(value.value)}});
            } else if constexpr (std::is_same_v<Case, RadioChanged>) {
                return describeCase(caseName, {{"type", describe(value.type)},
                                               {"values", describe(value.values)},
                                               {"selectedIndexes", describe(value.selectedIndexes)}});
            } else if constexpr (std::is_same_v<Case, LinkPressed>) {
                return describeCase(caseName, {{"type", describe(value.type)}});
            } else if constexpr (std::is_same_v<Case, KeyCommandPressed>) {
                return describeCase(caseName, {{"key", describe(value.key)}});
            } else if constexpr (std::is_same_v<Case, Route>) {
                return describeCase(caseName, {{"type", describe(value.type)}});
            } else if constexpr (std::is_same_v<Case, TabSelected>) {
                return describeCase(caseName, {{"tab", describe(value.tab)}});
            } else if constexpr (std::is_same_v<Case, ExportMetronomeItem>) {
                return describeCase(caseName, {{"metronomeItem", describe(value.metronomeItem)},
                                               {"senderView", (value.senderView.has_value() ? std::string("(Any)")
                                                                                            : std::string("nil"))}});
            } else if constexpr (std::is_same_v<Case, ImportFile>) {
                return describeCase(caseName, {{"url", describeURL(value.url)}});
            } else if constexpr (std::is_same_v<Case, StoreMetronomeItem>) {
                return describeCase(caseName, {{"item", describe(value.item)}});
            } else if constexpr (std::is_same_v<Case, DeleteMetronomeItem>) {
                return describeCase(caseName, {{"item", describe(value.item)}});
            } else if constexpr (std::is_same_v<Case, DuplicateMetronomeItem>) {
                return describeCase(caseName, {{"item", describe(value.item)}});
            } else if constexpr (std::is_same_v<Case, RenameFolder>) {
                return describeCase(
                    caseName, {{"originalItem", describe(value.originalItem)}, {"newItem", describe(value.newItem)}});
            } else if constexpr (std::is_same_v<Case, SetUseCloud>) {
                return describeCase(caseName, {{"useCloud", describe(value.useCloud)}});
            } else if constexpr (std::is_same_v<Case, SetSavedMetronomes>) {
                return describeCase(caseName, {{"items", describe(value.items)}});
            } else if constexpr (std::is_same_v<Case, SetSavedPlaylists>) {
                return describeCase(caseName, {{"items", describe(value.items)}});
            } else if constexpr (std::is_same_v<Case, SetSavedSamples>) {
                return describeCase(caseName, {{"items", describe(value.items)}});
            } else if constexpr (std::is_same_v<Case, SetSavedPresets>) {
                return describeCase(caseName, {{"items", describe(value.items)}});
            } else if constexpr (std::is_same_v<Case, DeleteFilesystemItem>) {
                return describeCase(caseName, {{"item", describe(value.item)}});
            }
        },
        payload_);
}

} // namespace tactivo

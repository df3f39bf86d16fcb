#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/store/Action.h"
#include "app/store/AppNavigationState.h"
#include "app/store/ControlType.h"
#include "app/store/FilesystemRepresentation.h"
#include "app/store/PickerValue.h"
#include "app/store/RouteTypes.h"
#include "app/store/UpDownControlTypes.h"
#include "app/store/UpDownValueType.h"
#include "core/host/MetronomeInputType.h"
#include "core/engine/inspector/PlaybackExportType.h"
#include "core/engine/SubdivisionManager.h"
#include "core/model/MIDINote.h"
#include "core/model/Metronome.h"
#include "core/model/MetronomeState.h"
#include "core/model/Subdivision.h"
#include "core/storage/FileSystemItem.h"

namespace tactivo {

// Every request that flows through the store. Plain values, copied freely;
// they live for one dispatch and are never compared.
class TactivoActions : public Action {
public:
    // Declaration order: the cases with payload, then the plain ones.
    enum class Kind : std::uint8_t {
        setAppInstanceType,
        sendMetronomeStartCommand,
        sendMetronomeExportCommand,
        sendMIDIExportCommand,
        sendPlaybackExportCommand,
        changeBeatInMeasure,
        setMasterVolume,
        setMetronome,
        setCurrentMetronomeLocation,
        addSubdivision,
        changeSequencerData,
        shiftSequencerData,
        changeMIDIData,
        changeMIDIChannel,
        changeMIDIPatch,
        shiftMIDIData,
        timerIncremented,
        switchChanged,
        sliderChanged,
        buttonPressed,
        upDownPressed,
        upDownValueEntered,
        segmentedChanged,
        radioChanged,
        linkPressed,
        keyCommandPressed,
        route,
        tabSelected,
        exportMetronomeItem,
        importFile,
        storeMetronomeItem,
        deleteMetronomeItem,
        duplicateMetronomeItem,
        renameFolder,
        setUseCloud,
        setSavedMetronomes,
        setSavedPlaylists,
        setSavedSamples,
        setSavedPresets,
        deleteFilesystemItem,
        initAction,
        reloadViews,
        sendMetronomeStopCommand,
        sendMetronomeToggleCommand,
        runCalibrationSequence,
        metronomeStarted,
        metronomeStopped,
        playbackStarted,
        playbackStopped,
        playbackFilesCreated,
        exportAllMetronomes,
        migrateSavedFilesToCloud,
        migrateSavedFilesToLocal,
        sendUpdateToWatch,
    };

    struct SetAppInstanceType {
        SubdivisionManager::SubdivisionManagerInstanceType instanceType;
    };
    struct SendMetronomeStartCommand {
        MetronomeInputType inputType;
    };
    struct SendMetronomeExportCommand {
        std::int64_t runTimeInSeconds = 0;
        std::int64_t runTimeInMeasures = 0;
    };
    struct SendMIDIExportCommand {
        std::int64_t runTimeInMeasures = 0;
        std::int64_t midiChannel = 0;
        std::int64_t startingNote = 0;
        std::int64_t noteInterval = 0;
    };
    struct SendPlaybackExportCommand {
        PlaybackExportType playbackExportType;
    };
    struct ChangeBeatInMeasure {
        MetronomeState metronomeState;
    };
    struct SetMasterVolume {
        float volume = 0.0f;
    };
    struct SetMetronome {
        Metronome metronome;
    };
    struct SetCurrentMetronomeLocation {
        std::optional<std::filesystem::path> url;
    };
    struct AddSubdivision {
        Subdivision subdivision;
    };
    struct ChangeSequencerData {
        std::string subdivisionID;
        std::int64_t position = 0;
        bool value = false;
    };
    struct ShiftSequencerData {
        std::string subdivisionID;
        std::int64_t shiftBy = 0;
    };
    struct ChangeMIDIData {
        std::string subdivisionID;
        std::int64_t position = 0;
        std::vector<MIDINote> value;
    };
    struct ChangeMIDIChannel {
        std::string subdivisionID;
        std::int64_t channel = 0;
    };
    struct ChangeMIDIPatch {
        std::string subdivisionID;
        std::int64_t patch = 0;
    };
    struct ShiftMIDIData {
        std::string subdivisionID;
        std::int64_t shiftBy = 0;
    };
    struct TimerIncremented {
        std::int64_t elapsedSeconds = 0;
    };
    struct SwitchChanged {
        ControlType type;
        bool value = false;
    };
    struct SliderChanged {
        ControlType type;
        float value = 0.0f;
    };
    struct ButtonPressed {
        ControlType type;
    };
    struct UpDownPressed {
        ControlType type;
        UpDownControlTypes upDownType;
        std::int64_t value = 0;
    };
    struct UpDownValueEntered {
        ControlType type;
        UpDownValueType upDownType;
    };
    struct SegmentedChanged {
        ControlType type;
        std::int64_t value = 0;
    };
    struct RadioChanged {
        ControlType type;
        std::vector<std::vector<PickerValue>> values;
        std::vector<std::int64_t> selectedIndexes;
    };
    struct LinkPressed {
        ControlType type;
    };
    struct KeyCommandPressed {
        std::string key;
    };
    struct Route {
        RouteTypes type;
    };
    struct TabSelected {
        AppNavigationState::Tab tab;
    };
    struct ExportMetronomeItem {
        AnyMetronomeItem metronomeItem;
        std::any senderView;
    };
    struct ImportFile {
        std::filesystem::path url;
    };
    struct StoreMetronomeItem {
        FileSystemItem item;
    };
    struct DeleteMetronomeItem {
        FileSystemItem item;
    };
    struct DuplicateMetronomeItem {
        FileSystemItem item;
    };
    struct RenameFolder {
        FileSystemItem originalItem;
        FileSystemItem newItem;
    };
    struct SetUseCloud {
        bool useCloud = false;
    };
    struct SetSavedMetronomes {
        std::vector<FilesystemRepresentation> items;
    };
    struct SetSavedPlaylists {
        std::vector<FilesystemRepresentation> items;
    };
    struct SetSavedSamples {
        std::vector<FilesystemRepresentation> items;
    };
    struct SetSavedPresets {
        std::vector<FilesystemRepresentation> items;
    };
    struct DeleteFilesystemItem {
        FilesystemRepresentation item;
    };

    // The payload cases in Kind order; plain cases hold std::monostate.
    using Payload =
        std::variant<std::monostate, SetAppInstanceType, SendMetronomeStartCommand, SendMetronomeExportCommand,
                     SendMIDIExportCommand, SendPlaybackExportCommand, ChangeBeatInMeasure, SetMasterVolume,
                     SetMetronome, SetCurrentMetronomeLocation, AddSubdivision, ChangeSequencerData, ShiftSequencerData,
                     ChangeMIDIData, ChangeMIDIChannel, ChangeMIDIPatch, ShiftMIDIData, TimerIncremented, SwitchChanged,
                     SliderChanged, ButtonPressed, UpDownPressed, UpDownValueEntered, SegmentedChanged, RadioChanged,
                     LinkPressed, KeyCommandPressed, Route, TabSelected, ExportMetronomeItem, ImportFile,
                     StoreMetronomeItem, DeleteMetronomeItem, DuplicateMetronomeItem, RenameFolder, SetUseCloud,
                     SetSavedMetronomes, SetSavedPlaylists, SetSavedSamples, SetSavedPresets, DeleteFilesystemItem>;

    static TactivoActions setAppInstanceType(SubdivisionManager::SubdivisionManagerInstanceType instanceType);
    static TactivoActions sendMetronomeStartCommand(MetronomeInputType inputType);
    static TactivoActions sendMetronomeExportCommand(std::int64_t runTimeInSeconds, std::int64_t runTimeInMeasures);
    static TactivoActions sendMIDIExportCommand(std::int64_t runTimeInMeasures, std::int64_t midiChannel,
                                                std::int64_t startingNote, std::int64_t noteInterval);
    static TactivoActions sendPlaybackExportCommand(PlaybackExportType playbackExportType);
    static TactivoActions changeBeatInMeasure(MetronomeState metronomeState);
    static TactivoActions setMasterVolume(float volume);
    static TactivoActions setMetronome(Metronome metronome);
    static TactivoActions setCurrentMetronomeLocation(std::optional<std::filesystem::path> url);
    static TactivoActions addSubdivision(Subdivision subdivision);
    static TactivoActions changeSequencerData(std::string subdivisionID, std::int64_t position, bool value);
    static TactivoActions shiftSequencerData(std::string subdivisionID, std::int64_t shiftBy);
    static TactivoActions changeMIDIData(std::string subdivisionID, std::int64_t position, std::vector<MIDINote> value);
    static TactivoActions changeMIDIChannel(std::string subdivisionID, std::int64_t channel);
    static TactivoActions changeMIDIPatch(std::string subdivisionID, std::int64_t patch);
    static TactivoActions shiftMIDIData(std::string subdivisionID, std::int64_t shiftBy);
    static TactivoActions timerIncremented(std::int64_t elapsedSeconds);
    static TactivoActions switchChanged(ControlType type, bool value);
    static TactivoActions sliderChanged(ControlType type, float value);
    static TactivoActions buttonPressed(ControlType type);
    static TactivoActions upDownPressed(ControlType type, UpDownControlTypes upDownType, std::int64_t value);
    static TactivoActions upDownValueEntered(ControlType type, UpDownValueType upDownType);
    static TactivoActions segmentedChanged(ControlType type, std::int64_t value);
    static TactivoActions radioChanged(ControlType type, std::vector<std::vector<PickerValue>> values,
                                       std::vector<std::int64_t> selectedIndexes);
    static TactivoActions linkPressed(ControlType type);
    static TactivoActions keyCommandPressed(std::string key);
    static TactivoActions route(RouteTypes type);
    static TactivoActions tabSelected(AppNavigationState::Tab tab);
    static TactivoActions exportMetronomeItem(AnyMetronomeItem metronomeItem, std::any senderView);
    static TactivoActions importFile(std::filesystem::path url);
    static TactivoActions storeMetronomeItem(FileSystemItem item);
    static TactivoActions deleteMetronomeItem(FileSystemItem item);
    static TactivoActions duplicateMetronomeItem(FileSystemItem item);
    static TactivoActions renameFolder(FileSystemItem originalItem, FileSystemItem newItem);
    static TactivoActions setUseCloud(bool useCloud);
    static TactivoActions setSavedMetronomes(std::vector<FilesystemRepresentation> items);
    static TactivoActions setSavedPlaylists(std::vector<FilesystemRepresentation> items);
    static TactivoActions setSavedSamples(std::vector<FilesystemRepresentation> items);
    static TactivoActions setSavedPresets(std::vector<FilesystemRepresentation> items);
    static TactivoActions deleteFilesystemItem(FilesystemRepresentation item);

    static TactivoActions initAction() { return TactivoActions(Kind::initAction, std::monostate{}); }
    static TactivoActions reloadViews() { return TactivoActions(Kind::reloadViews, std::monostate{}); }
    static TactivoActions sendMetronomeStopCommand()
    {
        return TactivoActions(Kind::sendMetronomeStopCommand, std::monostate{});
    }
    static TactivoActions sendMetronomeToggleCommand()
    {
        return TactivoActions(Kind::sendMetronomeToggleCommand, std::monostate{});
    }
    static TactivoActions runCalibrationSequence()
    {
        return TactivoActions(Kind::runCalibrationSequence, std::monostate{});
    }
    static TactivoActions metronomeStarted() { return TactivoActions(Kind::metronomeStarted, std::monostate{}); }
    static TactivoActions metronomeStopped() { return TactivoActions(Kind::metronomeStopped, std::monostate{}); }
    static TactivoActions playbackStarted() { return TactivoActions(Kind::playbackStarted, std::monostate{}); }
    static TactivoActions playbackStopped() { return TactivoActions(Kind::playbackStopped, std::monostate{}); }
    static TactivoActions playbackFilesCreated()
    {
        return TactivoActions(Kind::playbackFilesCreated, std::monostate{});
    }
    static TactivoActions exportAllMetronomes() { return TactivoActions(Kind::exportAllMetronomes, std::monostate{}); }
    static TactivoActions migrateSavedFilesToCloud()
    {
        return TactivoActions(Kind::migrateSavedFilesToCloud, std::monostate{});
    }
    static TactivoActions migrateSavedFilesToLocal()
    {
        return TactivoActions(Kind::migrateSavedFilesToLocal, std::monostate{});
    }
    static TactivoActions sendUpdateToWatch() { return TactivoActions(Kind::sendUpdateToWatch, std::monostate{}); }

    Kind kind() const { return kind_; }
    const Payload& payload() const { return payload_; }
    // The payload when the action is of that case, else null.
    template <class Case> const Case* as() const { return std::get_if<Case>(&payload_); }

    static std::string_view name(Kind kind);
    // The case name, then the labelled payload in parentheses:
    // "upDownPressed(type: upDown, upDownType: tempo, value: -5)".
    std::string description() const;

private:
    TactivoActions(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) { }

    Kind kind_;
    Payload payload_;
};

inline std::string describe(const TactivoActions& value)
{
    return value.description();
}

} // namespace tactivo

/*
 * Declares the store's actions as a tagged union. Kind names each case, one small struct per
 * payload case holds its arguments along with a labels array naming the fields, and Payload
 * gathers those structs into a std::variant. TactivoActions adds one factory per Kind and a
 * description that prints the case name from names with the labelled fields. Kind, names and
 * Payload must stay in step: each lists the payload cases first, in one shared order, with the
 * plain cases after them.
 */
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/store/AppNavigationState.h"
#include "app/store/ControlType.h"
#include "app/store/FilesystemRepresentation.h"
#include "app/store/PickerValue.h"
#include "app/store/RouteTypes.h"
#include "app/store/SharedFileList.h"
#include "app/store/TaggedUnion.h"
#include "app/store/UpDownControlTypes.h"
#include "app/store/UpDownValueType.h"
#include "core/host/MetronomeInputType.h"
#include "core/engine/inspector/PlaybackExportType.h"
#include "core/model/MIDINote.h"
#include "core/model/Metronome.h"
#include "core/model/MetronomeState.h"
#include "core/model/Subdivision.h"
#include "core/model/SubdivisionManagerInstanceType.h"
#include "core/storage/FileSystemItem.h"

namespace tactivo {

// The cases of TactivoActions and their payloads.
struct TactivoActionCases {
    // Declaration order: the cases with payload, then the plain ones.
    enum class Kind : std::uint8_t {
        // Kind 0. A payload case's index here is one less than its struct's index in Payload,
        // since std::monostate comes first there: sendMIDIExportCommand is 3 here and
        // SendMIDIExportCommand is alternative 4.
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
        // Last payload case, Kind 39 and Payload alternative 40. A new payload case belongs in
        // this block, with its struct at the same place in Payload and its name at the same place
        // in names.
        deleteFilesystemItem,
        // First plain case, Kind 40; from here to linkTempoTaken no payload struct exists.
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
        // Kind 54, the last of 55; std::uint8_t leaves room for 256.
        linkTempoTaken,
    };

    // labels names the struct's fields in declaration order and supplies the text description()
    // prints before each value. When changing a payload, keep one label per field in the same
    // order.
    struct SetAppInstanceType {
        SubdivisionManagerInstanceType instanceType;
        static constexpr std::string_view labels[] = {"instanceType"};
    };
    struct SendMetronomeStartCommand {
        MetronomeInputType inputType;
        static constexpr std::string_view labels[] = {"inputType"};
    };
    // Two fields of one type, std::int64_t: their order decides which factory argument fills
    // which, and nothing in the types catches a swap.
    struct SendMetronomeExportCommand {
        std::int64_t runTimeInSeconds = 0;
        std::int64_t runTimeInMeasures = 0;
        static constexpr std::string_view labels[] = {"runTimeInSeconds", "runTimeInMeasures"};
    };
    struct SendMIDIExportCommand {
        std::int64_t runTimeInMeasures = 0;
        std::int64_t midiChannel = 0;
        std::int64_t startingNote = 0;
        std::int64_t noteInterval = 0;
        static constexpr std::string_view labels[] = {"runTimeInMeasures", "midiChannel", "startingNote",
                                                      "noteInterval"};
    };
    struct SendPlaybackExportCommand {
        PlaybackExportType playbackExportType;
        static constexpr std::string_view labels[] = {"playbackExportType"};
    };
    // Carries a whole MetronomeState by value, moved in by its factory.
    struct ChangeBeatInMeasure {
        MetronomeState metronomeState;
        static constexpr std::string_view labels[] = {"metronomeState"};
    };
    // Defaults to 0.0f; the factory stores whatever float it is given, with no range check here.
    struct SetMasterVolume {
        float volume = 0.0f;
        static constexpr std::string_view labels[] = {"volume"};
    };
    struct SetMetronome {
        Metronome metronome;
        static constexpr std::string_view labels[] = {"metronome"};
    };
    // Its type is std::optional of a path, not std::filesystem::path itself, so description()
    // prints it through describe rather than describeURL.
    struct SetCurrentMetronomeLocation {
        std::optional<std::filesystem::path> url;
        static constexpr std::string_view labels[] = {"url"};
    };
    struct AddSubdivision {
        Subdivision subdivision;
        static constexpr std::string_view labels[] = {"subdivision"};
    };
    // Identifies the subdivision by its ID text rather than by a reference, so the payload stays a
    // plain copyable value.
    struct ChangeSequencerData {
        std::string subdivisionID;
        std::int64_t position = 0;
        bool value = false;
        static constexpr std::string_view labels[] = {"subdivisionID", "position", "value"};
    };
    struct ShiftSequencerData {
        std::string subdivisionID;
        std::int64_t shiftBy = 0;
        static constexpr std::string_view labels[] = {"subdivisionID", "shiftBy"};
    };
    // value holds a std::vector of MIDINote, not a single note.
    struct ChangeMIDIData {
        std::string subdivisionID;
        std::int64_t position = 0;
        std::vector<MIDINote> value;
        static constexpr std::string_view labels[] = {"subdivisionID", "position", "value"};
    };
    struct ChangeMIDIChannel {
        std::string subdivisionID;
        std::int64_t channel = 0;
        static constexpr std::string_view labels[] = {"subdivisionID", "channel"};
    };
    struct ChangeMIDIPatch {
        std::string subdivisionID;
        std::int64_t patch = 0;
        static constexpr std::string_view labels[] = {"subdivisionID", "patch"};
    };
    struct ShiftMIDIData {
        std::string subdivisionID;
        std::int64_t shiftBy = 0;
        static constexpr std::string_view labels[] = {"subdivisionID", "shiftBy"};
    };
    struct TimerIncremented {
        std::int64_t elapsedSeconds = 0;
        static constexpr std::string_view labels[] = {"elapsedSeconds"};
    };
    // The control payloads below each open with a ControlType naming the control, followed by the
    // value in that control's own type: bool for a switch, float for a slider, std::int64_t for a
    // segment.
    struct SwitchChanged {
        ControlType type;
        bool value = false;
        static constexpr std::string_view labels[] = {"type", "value"};
    };
    struct SliderChanged {
        ControlType type;
        float value = 0.0f;
        static constexpr std::string_view labels[] = {"type", "value"};
    };
    struct ButtonPressed {
        ControlType type;
        static constexpr std::string_view labels[] = {"type"};
    };
    // value is a signed std::int64_t, so it can carry a step below zero, such as the -5 in
    // description()'s example.
    struct UpDownPressed {
        ControlType type;
        UpDownControlTypes upDownType;
        std::int64_t value = 0;
        static constexpr std::string_view labels[] = {"type", "upDownType", "value"};
    };
    // Unlike UpDownPressed, it carries an UpDownValueType and no separate number.
    struct UpDownValueEntered {
        ControlType type;
        UpDownValueType upDownType;
        static constexpr std::string_view labels[] = {"type", "upDownType"};
    };
    struct SegmentedChanged {
        ControlType type;
        std::int64_t value = 0;
        static constexpr std::string_view labels[] = {"type", "value"};
    };
    // values is a list of lists of PickerValue and selectedIndexes a separate std::int64_t list;
    // the struct keeps no link between their lengths.
    struct RadioChanged {
        ControlType type;
        std::vector<std::vector<PickerValue>> values;
        std::vector<std::int64_t> selectedIndexes;
        static constexpr std::string_view labels[] = {"type", "values", "selectedIndexes"};
    };
    struct LinkPressed {
        ControlType type;
        static constexpr std::string_view labels[] = {"type"};
    };
    struct KeyCommandPressed {
        std::string key;
        static constexpr std::string_view labels[] = {"key"};
    };
    struct Route {
        RouteTypes type;
        static constexpr std::string_view labels[] = {"type"};
    };
    struct TabSelected {
        AppNavigationState::Tab tab;
        static constexpr std::string_view labels[] = {"tab"};
    };
    // senderView is a std::any, so any view type fits without this header knowing it. Because
    // std::any holds only copy-constructible types, the action stays copyable.
    struct ExportMetronomeItem {
        AnyMetronomeItem metronomeItem;
        std::any senderView;
        static constexpr std::string_view labels[] = {"metronomeItem", "senderView"};
    };
    // A plain path, printed through describeURL by description().
    struct ImportFile {
        std::filesystem::path url;
        static constexpr std::string_view labels[] = {"url"};
    };
    struct StoreMetronomeItem {
        FileSystemItem item;
        static constexpr std::string_view labels[] = {"item"};
    };
    struct DeleteMetronomeItem {
        FileSystemItem item;
        static constexpr std::string_view labels[] = {"item"};
    };
    struct DuplicateMetronomeItem {
        FileSystemItem item;
        static constexpr std::string_view labels[] = {"item"};
    };
    // Two FileSystemItem values of one type: originalItem comes first and newItem second, both in
    // the fields and in the factory arguments.
    struct RenameFolder {
        FileSystemItem originalItem;
        FileSystemItem newItem;
        static constexpr std::string_view labels[] = {"originalItem", "newItem"};
    };
    struct SetUseCloud {
        bool useCloud = false;
        static constexpr std::string_view labels[] = {"useCloud"};
    };
    // The four SetSaved payloads each hold a SharedFileList, so copying the action copies a
    // reference count, not the listing.
    struct SetSavedMetronomes {
        SharedFileList items;
        static constexpr std::string_view labels[] = {"items"};
    };
    struct SetSavedPlaylists {
        SharedFileList items;
        static constexpr std::string_view labels[] = {"items"};
    };
    struct SetSavedSamples {
        SharedFileList items;
        static constexpr std::string_view labels[] = {"items"};
    };
    struct SetSavedPresets {
        SharedFileList items;
        static constexpr std::string_view labels[] = {"items"};
    };
    // Holds a FilesystemRepresentation, the element type of SharedFileList listings, not the
    // FileSystemItem used by the cases above.
    struct DeleteFilesystemItem {
        FilesystemRepresentation item;
        static constexpr std::string_view labels[] = {"item"};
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

    // One text per Kind in Kind order, 55 in all, matching the 55 enumerators; the size is written
    // out rather than taken from Kind.
    static const std::array<std::string_view, 55> names;
};

// Every request that flows through the store. Plain values, copied freely;
// they live for one dispatch and are never compared.
class TactivoActions : public TaggedUnion<TactivoActions, TactivoActionCases> {
public:
    // Each payload factory takes the fields of its struct as parameters, in field order and by
    // value, and moves the movable ones into the payload.
    static TactivoActions setAppInstanceType(SubdivisionManagerInstanceType instanceType);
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
    static TactivoActions setSavedMetronomes(SharedFileList items);
    static TactivoActions setSavedPlaylists(SharedFileList items);
    static TactivoActions setSavedSamples(SharedFileList items);
    static TactivoActions setSavedPresets(SharedFileList items);
    static TactivoActions deleteFilesystemItem(FilesystemRepresentation item);

    // Factories for the fifteen plain cases; they take no arguments.
    static TactivoActions initAction();
    static TactivoActions reloadViews();
    static TactivoActions sendMetronomeStopCommand();
    static TactivoActions sendMetronomeToggleCommand();
    static TactivoActions runCalibrationSequence();
    static TactivoActions metronomeStarted();
    static TactivoActions metronomeStopped();
    static TactivoActions playbackStarted();
    static TactivoActions playbackStopped();
    static TactivoActions playbackFilesCreated();
    static TactivoActions exportAllMetronomes();
    static TactivoActions migrateSavedFilesToCloud();
    static TactivoActions migrateSavedFilesToLocal();
    static TactivoActions sendUpdateToWatch();
    // The engine's metronome took the tempo of a Link session shared with
    // other peers: the state shows it.
    static TactivoActions linkTempoTaken();

    // The case name, then the labelled payload in parentheses:
    // "upDownPressed(type: upDown, upDownType: tempo, value: -5)".
    std::string description() const;

    // Copying and moving the payload's variant instantiates a table per
    // alternative; done once here, not in every file that passes actions on.
    TactivoActions(const TactivoActions& other);
    // noexcept is checked at compile time against Payload's moves in TactivoActions.cpp.
    TactivoActions(TactivoActions&& other) noexcept;
    TactivoActions& operator=(const TactivoActions& other);
    TactivoActions& operator=(TactivoActions&& other) noexcept;
    ~TactivoActions();

private:
    // Gives the TaggedUnion base access to this class's private members.
    friend TaggedUnion;
    using TaggedUnion::TaggedUnion;
};

// A free describe overload in namespace tactivo, so generic code that calls describe(x) on an
// action finds it by argument-dependent lookup and gets description().
inline std::string describe(const TactivoActions& value)
{
    return value.description();
}

} // namespace tactivo

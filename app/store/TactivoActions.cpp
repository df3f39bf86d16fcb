/*
 * Defines the factories that build each TactivoActions case, the table of case names and the text
 * form of an action. Every factory hands its Kind and its arguments to TaggedUnion's make, which
 * fills the matching payload struct; plain cases pass no arguments. description() walks the
 * payload through describeWith and picks a printer per field type. The copy and move members are
 * defaulted here once, behind a compile-time check that moving a payload cannot throw.
 */
#include "app/store/TactivoActions.h"

#include <array>
#include <type_traits>

#include "app/store/ValueDescription.h"

namespace tactivo {

// One text per Kind, in the same order as the enum, 55 in all. std::array value-initialises any
// element left without an initializer to an empty view, and a 56th initializer fails to compile.
// Adding a case therefore means adding its name at the matching position.
const std::array<std::string_view, 55> TactivoActionCases::names = {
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
    "linkTempoTaken",
};

// The defaulted moves below are declared noexcept, and this check makes a payload whose move could
// throw fail to build. It also matters to std::vector, which relocates elements by moving only
// when the move is noexcept and by copying otherwise.
static_assert(std::is_nothrow_move_constructible_v<TactivoActionCases::Payload> &&
              std::is_nothrow_move_assignable_v<TactivoActionCases::Payload>);

// Member-wise over the TaggedUnion base. The variant copy uses the copy constructor of whichever
// alternative is active, and a SharedFileList field copies only its shared pointer.
TactivoActions::TactivoActions(const TactivoActions& other) = default;
TactivoActions::TactivoActions(TactivoActions&& other) noexcept = default;
TactivoActions& TactivoActions::operator=(const TactivoActions& other) = default;
TactivoActions& TactivoActions::operator=(TactivoActions&& other) noexcept = default;
TactivoActions::~TactivoActions() = default;

// The factories from here to linkTempoTaken cover the fifteen plain cases, Kind 40 to 54, and each
// passes its Kind alone to make.
TactivoActions TactivoActions::initAction()
{
    return make<Kind::initAction>();
}

TactivoActions TactivoActions::reloadViews()
{
    return make<Kind::reloadViews>();
}

TactivoActions TactivoActions::sendMetronomeStopCommand()
{
    return make<Kind::sendMetronomeStopCommand>();
}

TactivoActions TactivoActions::sendMetronomeToggleCommand()
{
    return make<Kind::sendMetronomeToggleCommand>();
}

TactivoActions TactivoActions::runCalibrationSequence()
{
    return make<Kind::runCalibrationSequence>();
}

TactivoActions TactivoActions::metronomeStarted()
{
    return make<Kind::metronomeStarted>();
}

TactivoActions TactivoActions::metronomeStopped()
{
    return make<Kind::metronomeStopped>();
}

TactivoActions TactivoActions::playbackStarted()
{
    return make<Kind::playbackStarted>();
}

TactivoActions TactivoActions::playbackStopped()
{
    return make<Kind::playbackStopped>();
}

TactivoActions TactivoActions::playbackFilesCreated()
{
    return make<Kind::playbackFilesCreated>();
}

TactivoActions TactivoActions::exportAllMetronomes()
{
    return make<Kind::exportAllMetronomes>();
}

TactivoActions TactivoActions::migrateSavedFilesToCloud()
{
    return make<Kind::migrateSavedFilesToCloud>();
}

TactivoActions TactivoActions::migrateSavedFilesToLocal()
{
    return make<Kind::migrateSavedFilesToLocal>();
}

TactivoActions TactivoActions::sendUpdateToWatch()
{
    return make<Kind::sendUpdateToWatch>();
}

TactivoActions TactivoActions::linkTempoTaken()
{
    return make<Kind::linkTempoTaken>();
}

// The payload factories pass their arguments to make in the order of the payload struct's fields.
// setAppInstanceType is Kind 0 and its SetAppInstanceType sits at variant index 1. Each payload
// case lies one index past its Kind because std::monostate takes index 0.
TactivoActions TactivoActions::setAppInstanceType(SubdivisionManagerInstanceType instanceType)
{
    return make<Kind::setAppInstanceType>(instanceType);
}

TactivoActions TactivoActions::sendMetronomeStartCommand(MetronomeInputType inputType)
{
    return make<Kind::sendMetronomeStartCommand>(inputType);
}

// Seconds first, then measures. Both are std::int64_t, so swapping the arguments or the struct's
// fields still compiles and silently exchanges the two values.
TactivoActions TactivoActions::sendMetronomeExportCommand(std::int64_t runTimeInSeconds, std::int64_t runTimeInMeasures)
{
    return make<Kind::sendMetronomeExportCommand>(runTimeInSeconds, runTimeInMeasures);
}

// Four std::int64_t values in field order: sendMIDIExportCommand(8, 10, 60, 1) gives
// runTimeInMeasures 8, midiChannel 10, startingNote 60 and noteInterval 1.
TactivoActions TactivoActions::sendMIDIExportCommand(std::int64_t runTimeInMeasures, std::int64_t midiChannel,
                                                     std::int64_t startingNote, std::int64_t noteInterval)
{
    return make<Kind::sendMIDIExportCommand>(runTimeInMeasures, midiChannel, startingNote, noteInterval);
}

TactivoActions TactivoActions::sendPlaybackExportCommand(PlaybackExportType playbackExportType)
{
    return make<Kind::sendPlaybackExportCommand>(playbackExportType);
}

// The parameter is taken by value and moved on, so a caller passing a temporary or using std::move
// pays for no copy of the MetronomeState.
TactivoActions TactivoActions::changeBeatInMeasure(MetronomeState metronomeState)
{
    return make<Kind::changeBeatInMeasure>(std::move(metronomeState));
}

TactivoActions TactivoActions::setMasterVolume(float volume)
{
    return make<Kind::setMasterVolume>(volume);
}

TactivoActions TactivoActions::setMetronome(Metronome metronome)
{
    return make<Kind::setMetronome>(std::move(metronome));
}

TactivoActions TactivoActions::setCurrentMetronomeLocation(std::optional<std::filesystem::path> url)
{
    return make<Kind::setCurrentMetronomeLocation>(std::move(url));
}

TactivoActions TactivoActions::addSubdivision(Subdivision subdivision)
{
    return make<Kind::addSubdivision>(std::move(subdivision));
}

// The subdivision is named by its ID text; this factory does not check that any subdivision has
// that ID.
TactivoActions TactivoActions::changeSequencerData(std::string subdivisionID, std::int64_t position, bool value)
{
    return make<Kind::changeSequencerData>(std::move(subdivisionID), position, value);
}

TactivoActions TactivoActions::shiftSequencerData(std::string subdivisionID, std::int64_t shiftBy)
{
    return make<Kind::shiftSequencerData>(std::move(subdivisionID), shiftBy);
}

TactivoActions TactivoActions::changeMIDIData(std::string subdivisionID, std::int64_t position,
                                              std::vector<MIDINote> value)
{
    return make<Kind::changeMIDIData>(std::move(subdivisionID), position, std::move(value));
}

TactivoActions TactivoActions::changeMIDIChannel(std::string subdivisionID, std::int64_t channel)
{
    return make<Kind::changeMIDIChannel>(std::move(subdivisionID), channel);
}

TactivoActions TactivoActions::changeMIDIPatch(std::string subdivisionID, std::int64_t patch)
{
    return make<Kind::changeMIDIPatch>(std::move(subdivisionID), patch);
}

TactivoActions TactivoActions::shiftMIDIData(std::string subdivisionID, std::int64_t shiftBy)
{
    return make<Kind::shiftMIDIData>(std::move(subdivisionID), shiftBy);
}

TactivoActions TactivoActions::timerIncremented(std::int64_t elapsedSeconds)
{
    return make<Kind::timerIncremented>(elapsedSeconds);
}

TactivoActions TactivoActions::switchChanged(ControlType type, bool value)
{
    return make<Kind::switchChanged>(std::move(type), value);
}

TactivoActions TactivoActions::sliderChanged(ControlType type, float value)
{
    return make<Kind::sliderChanged>(std::move(type), value);
}

TactivoActions TactivoActions::buttonPressed(ControlType type)
{
    return make<Kind::buttonPressed>(std::move(type));
}

TactivoActions TactivoActions::upDownPressed(ControlType type, UpDownControlTypes upDownType, std::int64_t value)
{
    return make<Kind::upDownPressed>(std::move(type), upDownType, value);
}

TactivoActions TactivoActions::upDownValueEntered(ControlType type, UpDownValueType upDownType)
{
    return make<Kind::upDownValueEntered>(std::move(type), std::move(upDownType));
}

TactivoActions TactivoActions::segmentedChanged(ControlType type, std::int64_t value)
{
    return make<Kind::segmentedChanged>(std::move(type), value);
}

// Both vectors are moved in whole, so a large picker list is not copied a second time.
TactivoActions TactivoActions::radioChanged(ControlType type, std::vector<std::vector<PickerValue>> values,
                                            std::vector<std::int64_t> selectedIndexes)
{
    return make<Kind::radioChanged>(std::move(type), std::move(values), std::move(selectedIndexes));
}

TactivoActions TactivoActions::linkPressed(ControlType type)
{
    return make<Kind::linkPressed>(std::move(type));
}

TactivoActions TactivoActions::keyCommandPressed(std::string key)
{
    return make<Kind::keyCommandPressed>(std::move(key));
}

TactivoActions TactivoActions::route(RouteTypes type)
{
    return make<Kind::route>(std::move(type));
}

TactivoActions TactivoActions::tabSelected(AppNavigationState::Tab tab)
{
    return make<Kind::tabSelected>(tab);
}

// senderView goes in as std::any, which can only hold copy-constructible types, so the action
// stays copyable whatever view is passed.
TactivoActions TactivoActions::exportMetronomeItem(AnyMetronomeItem metronomeItem, std::any senderView)
{
    return make<Kind::exportMetronomeItem>(std::move(metronomeItem), std::move(senderView));
}

// The payload is a plain std::filesystem::path, so description() prints it through describeURL.
TactivoActions TactivoActions::importFile(std::filesystem::path url)
{
    return make<Kind::importFile>(std::move(url));
}

TactivoActions TactivoActions::storeMetronomeItem(FileSystemItem item)
{
    return make<Kind::storeMetronomeItem>(std::move(item));
}

TactivoActions TactivoActions::deleteMetronomeItem(FileSystemItem item)
{
    return make<Kind::deleteMetronomeItem>(std::move(item));
}

TactivoActions TactivoActions::duplicateMetronomeItem(FileSystemItem item)
{
    return make<Kind::duplicateMetronomeItem>(std::move(item));
}

TactivoActions TactivoActions::renameFolder(FileSystemItem originalItem, FileSystemItem newItem)
{
    return make<Kind::renameFolder>(std::move(originalItem), std::move(newItem));
}

TactivoActions TactivoActions::setUseCloud(bool useCloud)
{
    return make<Kind::setUseCloud>(useCloud);
}

// Moving a SharedFileList moves only its shared pointer; the listing itself is neither copied nor
// walked.
TactivoActions TactivoActions::setSavedMetronomes(SharedFileList items)
{
    return make<Kind::setSavedMetronomes>(std::move(items));
}

TactivoActions TactivoActions::setSavedPlaylists(SharedFileList items)
{
    return make<Kind::setSavedPlaylists>(std::move(items));
}

TactivoActions TactivoActions::setSavedSamples(SharedFileList items)
{
    return make<Kind::setSavedSamples>(std::move(items));
}

TactivoActions TactivoActions::setSavedPresets(SharedFileList items)
{
    return make<Kind::setSavedPresets>(std::move(items));
}

TactivoActions TactivoActions::deleteFilesystemItem(FilesystemRepresentation item)
{
    return make<Kind::deleteFilesystemItem>(std::move(item));
}

// describeWith calls the lambda for each payload field, and the branch inside is chosen at compile
// time by the field's type.
std::string TactivoActions::description() const
{
    return describeWith([](const auto& value) {
        using Value = std::decay_t<decltype(value)>;
        // Only an exact std::filesystem::path takes describeURL. ImportFile's url does, while
        // SetCurrentMetronomeLocation's std::optional<std::filesystem::path> is another type and
        // goes to describe.
        if constexpr (std::is_same_v<Value, std::filesystem::path>)
            return describeURL(value);
        else
            return describe(value);
    });
}

} // namespace tactivo

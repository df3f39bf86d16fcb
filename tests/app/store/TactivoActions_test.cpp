/*
 * Checks how TactivoActions describes itself as text, and how its typed payload is read. A table
 * pairs one sample action of each kind with its exact expected description. Small builders supply
 * fixed payloads, and the expected payload texts are held in constants. A coverage test runs the
 * table and marks each kind against TactivoActionCases::names. Further tests cover string
 * escaping, float formatting and as<T>() access.
 */
#include "app/store/TactivoActions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/SubdivisionManager.h"

namespace tactivo {
namespace {

using Directory = FileSystemItem::Directory;

// A fixed subdivision whose printed form appears in both the addSubdivision and
// exportMetronomeItem cases.
Subdivision triplet()
{
    Subdivision subdivision;
    subdivision.subdivisionID = "S1";
    subdivision.numerator = 3;
    subdivision.denominator = 2;
    subdivision.sampleName = {"Clave"};
    return subdivision;
}

// Only the numerators are set; the "3/4" in waltzText shows that the denominator printed is the
// Metronome default.
Metronome waltzMetronome()
{
    Metronome metronome;
    metronome.metronomeName = "Waltz";
    metronome.setTempo(96.0f);
    metronome.setTimeSignatureNumerators({3});
    return metronome;
}

// A directory item with no metronome item and no subdirectory, so folderText shows both as nil,
// with inCloud true.
FileSystemItem folder()
{
    return FileSystemItem(FileSystemItemType::directory("Jazz"), std::nullopt, Directory::metronomes, true,
                          std::nullopt);
}

FilesystemRepresentation listedWaltz()
{
    return {FilesystemRepresentation::FileType::file,
            "Waltz.metronome",
            "/data/metronomes/Waltz.metronome",
            "/data",
            {"metronomes"},
            FilesystemRepresentation::DownloadStatus::downloaded};
}

// Expected texts write floats with a decimal point (96.0) and strings in escaped double quotes.
constexpr const char* waltzText =
    "Metronome(metronomeName: \"Waltz\", bpm: 96.0, timeSignature: \"3/4\", subdivisions: [])";
constexpr const char* folderText = "FileSystemItem(type: directory(name: \"Jazz\"), metronomeItem: nil, directory: "
                                   "metronomes, inCloud: true, subdirectory: nil)";
constexpr const char* listedText =
    "FilesystemRepresentation(filetype: file, filename: \"Waltz.metronome\", url: "
    "file:///data/metronomes/Waltz.metronome, baseURL: file:///data, subdirectories: [\"metronomes\"], "
    "downloaded: downloaded)";

// One action paired with the exact text its description() must return.
struct DescriptionCase {
    TactivoActions action;
    std::string text;
};

// The order of the list does not matter. Kinds without a payload print their bare case name with
// no parentheses. Absent optionals and empty pointers print nil, and empty lists print [].
std::vector<DescriptionCase> descriptionCases()
{
    MetronomeState beat;
    beat.isPlaying = true;
    beat.curBeat = 2.0f;
    beat.curBeatInMeasure = 2;
    // Built once because two cases print it; a payload-less control type prints as just its name,
    // "upDown".
    const ControlType upDown = ControlType::upDown();
    using Actions = TactivoActions;
    using Instance = SubdivisionManager::SubdivisionManagerInstanceType;
    // The My Waltz case shows that a space in a path stays literal inside the URL text.
    return {
        {Actions::setAppInstanceType(Instance::audioUnitExtension),
         "setAppInstanceType(instanceType: audioUnitExtension)"},
        {Actions::sendMetronomeStartCommand(MetronomeInputType::midi), "sendMetronomeStartCommand(inputType: midi)"},
        {Actions::sendMetronomeExportCommand(60, 16),
         "sendMetronomeExportCommand(runTimeInSeconds: 60, runTimeInMeasures: 16)"},
        {Actions::sendMIDIExportCommand(16, 9, 60, -1),
         "sendMIDIExportCommand(runTimeInMeasures: 16, midiChannel: 9, startingNote: 60, noteInterval: -1)"},
        {Actions::sendPlaybackExportCommand(PlaybackExportType::micAudioAndMetronomeAudioBothStereo),
         "sendPlaybackExportCommand(playbackExportType: micAudioAndMetronomeAudioBothStereo)"},
        {Actions::changeBeatInMeasure(beat),
         "changeBeatInMeasure(metronomeState: MetronomeState(isPlaying: true, curMeasure: 0, curBeat: 2.0, "
         "curBeatInMeasure: 2, metronomePlayedForTimeInSeconds: 0))"},
        {Actions::setMasterVolume(1.0f), "setMasterVolume(volume: 1.0)"},
        {Actions::setMetronome(waltzMetronome()), std::string("setMetronome(metronome: ") + waltzText + ")"},
        {Actions::setCurrentMetronomeLocation("/data/metronomes/My Waltz.metronome"),
         "setCurrentMetronomeLocation(url: file:///data/metronomes/My Waltz.metronome)"},
        {Actions::setCurrentMetronomeLocation(std::nullopt), "setCurrentMetronomeLocation(url: nil)"},
        {Actions::addSubdivision(triplet()),
         "addSubdivision(subdivision: Subdivision(subdivisionID: \"S1\", numerator: 3, denominator: 2, sampleName: "
         "[\"Clave\"]))"},
        {Actions::changeSequencerData("S1", 3, false),
         "changeSequencerData(subdivisionID: \"S1\", position: 3, value: false)"},
        {Actions::shiftSequencerData("S1", -1), "shiftSequencerData(subdivisionID: \"S1\", shiftBy: -1)"},
        {Actions::changeMIDIData("S1", 0, {MIDINote(60, 9, 100, 1)}),
         "changeMIDIData(subdivisionID: \"S1\", position: 0, value: [MIDINote(noteNumber: 60, channel: 9, velocity: "
         "100, lengthInSubdivisions: 1)])"},
        {Actions::changeMIDIChannel("S1", 9), "changeMIDIChannel(subdivisionID: \"S1\", channel: 9)"},
        {Actions::changeMIDIPatch("S1", 0), "changeMIDIPatch(subdivisionID: \"S1\", patch: 0)"},
        {Actions::shiftMIDIData("S1", 2), "shiftMIDIData(subdivisionID: \"S1\", shiftBy: 2)"},
        {Actions::timerIncremented(61), "timerIncremented(elapsedSeconds: 61)"},
        {Actions::switchChanged(ControlType::disableAutolock(), true),
         "switchChanged(type: disableAutolock, value: true)"},
        {Actions::sliderChanged(ControlType::matchSwing("S1", true), 0.0f),
         "sliderChanged(type: matchSwing(subdivisionID: \"S1\", applyToAll: true), value: 0.0)"},
        {Actions::buttonPressed(ControlType::saveMetronome("Waltz", std::nullopt)),
         "buttonPressed(type: saveMetronome(title: \"Waltz\", subdirectory: nil))"},
        {Actions::upDownPressed(upDown, UpDownControlTypes::tempo, -5),
         "upDownPressed(type: upDown, upDownType: tempo, value: -5)"},
        {Actions::upDownValueEntered(upDown, UpDownValueType::changeTempo(96.0f)),
         "upDownValueEntered(type: upDown, upDownType: changeTempo(tempo: 96.0))"},
        {Actions::segmentedChanged(ControlType::inspectorMidiChannel(), -1),
         "segmentedChanged(type: inspectorMidiChannel, value: -1)"},
        {Actions::radioChanged(ControlType::duration("S1"), {{std::int64_t{3}}, {std::int64_t{2}, 0.5}}, {0, 0}),
         "radioChanged(type: duration(subdivisionID: \"S1\"), values: [[3], [2, 0.5]], selectedIndexes: [0, 0])"},
        {Actions::linkPressed(ControlType::walkthrough()), "linkPressed(type: walkthrough)"},
        {Actions::keyCommandPressed("7"), "keyCommandPressed(key: \"7\")"},
        {Actions::route(RouteTypes::showAlert("Error", "Please enter a name")),
         "route(type: showAlert(title: \"Error\", message: \"Please enter a name\"))"},
        {Actions::tabSelected(AppNavigationState::Tab::inspector), "tabSelected(tab: inspector)"},
        {Actions::exportMetronomeItem(triplet(), {}),
         "exportMetronomeItem(metronomeItem: Subdivision(subdivisionID: \"S1\", numerator: 3, denominator: 2, "
         "sampleName: [\"Clave\"]), senderView: nil)"},
        {Actions::importFile("/home/me/Downloads/song.metronome"),
         "importFile(url: file:///home/me/Downloads/song.metronome)"},
        {Actions::storeMetronomeItem(folder()), std::string("storeMetronomeItem(item: ") + folderText + ")"},
        {Actions::deleteMetronomeItem(folder()), std::string("deleteMetronomeItem(item: ") + folderText + ")"},
        {Actions::duplicateMetronomeItem(folder()), std::string("duplicateMetronomeItem(item: ") + folderText + ")"},
        {Actions::renameFolder(folder(), folder()),
         std::string("renameFolder(originalItem: ") + folderText + ", newItem: " + folderText + ")"},
        {Actions::setUseCloud(false), "setUseCloud(useCloud: false)"},
        {Actions::setSavedMetronomes({listedWaltz()}), std::string("setSavedMetronomes(items: [") + listedText + "])"},
        {Actions::setSavedPlaylists({}), "setSavedPlaylists(items: [])"},
        {Actions::setSavedSamples({}), "setSavedSamples(items: [])"},
        {Actions::setSavedPresets({}), "setSavedPresets(items: [])"},
        {Actions::deleteFilesystemItem(listedWaltz()), std::string("deleteFilesystemItem(item: ") + listedText + ")"},
        {Actions::initAction(), "initAction"},
        {Actions::reloadViews(), "reloadViews"},
        {Actions::sendMetronomeStopCommand(), "sendMetronomeStopCommand"},
        {Actions::sendMetronomeToggleCommand(), "sendMetronomeToggleCommand"},
        {Actions::runCalibrationSequence(), "runCalibrationSequence"},
        {Actions::metronomeStarted(), "metronomeStarted"},
        {Actions::metronomeStopped(), "metronomeStopped"},
        {Actions::playbackStarted(), "playbackStarted"},
        {Actions::playbackStopped(), "playbackStopped"},
        {Actions::playbackFilesCreated(), "playbackFilesCreated"},
        {Actions::exportAllMetronomes(), "exportAllMetronomes"},
        {Actions::migrateSavedFilesToCloud(), "migrateSavedFilesToCloud"},
        {Actions::migrateSavedFilesToLocal(), "migrateSavedFilesToLocal"},
        {Actions::sendUpdateToWatch(), "sendUpdateToWatch"},
        {Actions::linkTempoTaken(), "linkTempoTaken"},
    };
}

// seen has one flag per name in TactivoActionCases::names and uses the kind's integer value as its
// index. Any kind left unmarked after the table has run fails and is reported by name.
TEST(TactivoActionsTest, EveryKindPrintsItsCaseAndLabelledPayload)
{
    std::vector<bool> seen(TactivoActionCases::names.size(), false);
    // Each pair is checked separately, so one wrong description does not hide the others.
    for (const auto& [action, text] : descriptionCases()) {
        EXPECT_EQ(action.description(), text);
        seen[static_cast<std::size_t>(action.kind())] = true;
    }
    for (std::size_t kind = 0; kind < seen.size(); ++kind)
        EXPECT_TRUE(seen[kind]) << "no case for " << TactivoActions::name(static_cast<TactivoActions::Kind>(kind));
}

// Expected: a quote becomes \", a backslash becomes \\, and a newline becomes \n, so the output
// stays on one line.
TEST(TactivoActionsTest, PayloadTextsAreEscapedOntoOneLine)
{
    // A line break in a key or title must not split a trace or location line.
    EXPECT_EQ(TactivoActions::keyCommandPressed("a\"b\\c\nd").description(),
              "keyCommandPressed(key: \"a\\\"b\\\\c\\nd\")");
}

// Whole numbers keep ".0" (80.0), 0.7f prints as 0.7 and not as its full binary expansion,
// negative zero keeps its sign, and 1e-5 uses a two-digit exponent.
TEST(TactivoActionsTest, NumbersPrintAsTheSystemDoes)
{
    struct NumberCase {
        float volume;
        const char* text;
    };
    for (const auto& [volume, text] : std::vector<NumberCase>{{80.0f, "setMasterVolume(volume: 80.0)"},
                                                              {0.7f, "setMasterVolume(volume: 0.7)"},
                                                              {-0.0f, "setMasterVolume(volume: -0.0)"},
                                                              {1e-5f, "setMasterVolume(volume: 1e-05)"}})
        EXPECT_EQ(TactivoActions::setMasterVolume(volume).description(), text);
}

// as<T>() returns the payload only when T matches the action's kind. It returns nullptr for
// another payload type and for kinds that have no payload.
TEST(TactivoActionsTest, PayloadIsReadByCase)
{
    const TactivoActions action = TactivoActions::switchChanged(ControlType::muted("S1"), true);
    ASSERT_EQ(action.kind(), TactivoActions::Kind::switchChanged);
    const auto* payload = action.as<TactivoActions::SwitchChanged>();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->type.kind(), ControlType::Kind::muted);
    // subdivisionID() returns a pointer, so the test checks it is non-null before dereferencing
    // it.
    ASSERT_NE(payload->type.subdivisionID(), nullptr);
    EXPECT_EQ(*payload->type.subdivisionID(), "S1");
    EXPECT_TRUE(payload->value);
    EXPECT_EQ(action.as<TactivoActions::SliderChanged>(), nullptr);
    EXPECT_EQ(TactivoActions::initAction().as<TactivoActions::SwitchChanged>(), nullptr);
}

} // namespace
} // namespace tactivo

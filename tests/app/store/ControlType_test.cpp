/*
 * Tests ControlType, a value made of a kind plus an optional payload. The tests check each kind's
 * name against declaration order, and the description text for every payload shape. They check
 * which kinds carry a subdivision identifier, and that callbacks survive a copy. They also check
 * UpDownValueType descriptions and kind order, and UpDownControlTypes conversion from raw
 * positions.
 */
#include "app/store/ControlType.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/store/UpDownControlTypes.h"
#include "app/store/UpDownValueType.h"

namespace tactivo {
namespace {

// Declaration order of every control; consumers and stored raw positions rely on it.
const std::vector<std::string> controlNames = {
    "probability", "volumeVariation", "muted", "volume", "minVolume", "sound", "duration", "offsetIncrement",
    "offsetFraction", "swings", "swingAmount", "matchSwing", "matchSwingButton", "sequencer", "sequenceLength",
    "sequenceRepeatType", "removeButton", "useMIDI", "midiVolumeToVelocity", "midiInternalSynth", "midiChannel",
    "midiPatch", "reorderSubdivision", "subdivisionColor", "resetStats", "subdivisionInfo", "subdivisionSlider",
    "subdivisionKnob", "upDownValueButton", "metronomeInfo", "saveMetronome", "showSaveMetronomeWindow",
    "exportMetronomeItemData", "renameItem", "playlistScreen", "navigateToDirectory", "playlistAddSongButton",
    // plain
    "help", "about", "walkthrough", "abletonLink", "theme", "usage", "disableAutolock", "playInBackground",
    "mixWithOthers", "hapticFeedback", "insertEveryBeat", "downbeatSettings", "showDownbeat", "showVisualMetronome",
    "animateSubdivisions", "sliderMode", "presets", "inspectorShowTab", "inspectorShowPeakLines",
    "inspectorPeakAmplicationFactor", "inspectorInputType", "inspectorMidiChannel", "wheelShowTab", "gridShowTab",
    "exportAll", "exportAudio", "exportMIDI", "exportLength", "addSubdivision", "timeSignatureButton",
    "inaudibleBarsButton", "upDown", "saveFolderRadio", "addPlaylist", "midiPatchButton"};

TEST(ControlTypeTest, CasesAreNamedInDeclarationOrder)
{
    // The count guards the casts below: kinds 0 to 71 must each map to the name at the same
    // position.
    ASSERT_EQ(controlNames.size(), 72u);
    for (std::size_t index = 0; index < controlNames.size(); ++index)
        EXPECT_EQ(ControlType::name(static_cast<ControlType::Kind>(index)), controlNames[index]);
}

// Descriptions print as name(label: value, ...). Text is quoted, nullopt prints nil, callbacks
// print (Function), and std::any prints (Any). A playlist prints its song count. Fields left at
// default, such as bpm 80.0 and "4/4", appear too.
TEST(ControlTypeTest, EachPayloadShapePrintsItsLabels)
{
    Metronome metronome;
    metronome.metronomeName = "Waltz";
    const FileSystemItem playlist(FileSystemItemType::file(), Playlist("Gig", {}), FileSystemItem::Directory::playlists,
                                  false, std::nullopt);
    struct Case {
        ControlType control;
        std::string text;
    };
    // The color 0x1A4998 prints in decimal: 1*1048576 + 10*65536 + 4*4096 + 9*256 + 9*16 + 8 =
    // 1722776.
    const std::vector<Case> cases = {
        {ControlType::probability("A-1"), "probability(subdivisionID: \"A-1\")"},
        {ControlType::matchSwing("A-1", false), "matchSwing(subdivisionID: \"A-1\", applyToAll: false)"},
        {ControlType::reorderSubdivision("A-1", -2), "reorderSubdivision(subdivisionID: \"A-1\", moveBy: -2)"},
        {ControlType::subdivisionColor("A-1", 0x1A4998), "subdivisionColor(subdivisionID: \"A-1\", color: 1722776)"},
        {ControlType::subdivisionColor("A-1", std::nullopt), "subdivisionColor(subdivisionID: \"A-1\", color: nil)"},
        {ControlType::resetStats([] {}), "resetStats(callback: (Function))"},
        {ControlType::upDownValueButton("Tempo", "Enter a tempo", std::nullopt, KeyboardType::numberPad,
                                        [](const std::string&) {}),
         "upDownValueButton(title: \"Tempo\", message: \"Enter a tempo\", defaultText: nil, keyboardType: numberPad, "
         "completionBlock: (Function))"},
        {ControlType::metronomeInfo(metronome),
         "metronomeInfo(metronome: Metronome(metronomeName: \"Waltz\", bpm: 80.0, timeSignature: \"4/4\", "
         "subdivisions: []))"},
        {ControlType::metronomeInfo(std::nullopt), "metronomeInfo(metronome: nil)"},
        {ControlType::saveMetronome("Waltz", "Jazz"), "saveMetronome(title: \"Waltz\", subdirectory: \"Jazz\")"},
        {ControlType::showSaveMetronomeWindow(std::nullopt), "showSaveMetronomeWindow(subdirectory: nil)"},
        {ControlType::exportMetronomeItemData(metronome, std::any(1)),
         "exportMetronomeItemData(metronomeItem: Metronome(metronomeName: \"Waltz\", bpm: 80.0, timeSignature: "
         "\"4/4\", subdivisions: []), senderView: (Any))"},
        {ControlType::renameItem(playlist),
         "renameItem(metronomeItem: FileSystemItem(type: file, metronomeItem: Playlist(playlistName: \"Gig\", songs: "
         "0, inCloud: false), directory: playlists, inCloud: false, subdirectory: nil))"},
        {ControlType::playlistScreen(playlist),
         "playlistScreen(playlist: FileSystemItem(type: file, metronomeItem: Playlist(playlistName: \"Gig\", songs: "
         "0, inCloud: false), directory: playlists, inCloud: false, subdirectory: nil))"},
        {ControlType::navigateToDirectory("Jazz"), "navigateToDirectory(directory: \"Jazz\")"},
        {ControlType::playlistAddSongButton({"Waltz", "Polka"}, [](const std::string&) {}),
         "playlistAddSongButton(songs: [\"Waltz\", \"Polka\"], callback: (Function))"},
        {ControlType::inspectorPeakAmplicationFactor(), "inspectorPeakAmplicationFactor"},
    };
    for (const auto& [control, text] : cases)
        EXPECT_EQ(control.description(), text);
}

// subdivisionID returns a pointer that is null for kinds without a subdivision, so callers must
// check it before dereferencing.
TEST(ControlTypeTest, OnlySubdivisionControlsNameASubdivision)
{
    EXPECT_EQ(*ControlType::reorderSubdivision("B", 1).subdivisionID(), "B");
    EXPECT_EQ(*ControlType::subdivisionColor("C", std::nullopt).subdivisionID(), "C");
    EXPECT_EQ(*ControlType::matchSwing("D", true).subdivisionID(), "D");
    EXPECT_EQ(ControlType::navigateToDirectory("E").subdivisionID(), nullptr);
    EXPECT_EQ(ControlType::upDown().subdivisionID(), nullptr);
    // Same case, different subdivisions: different controls.
    EXPECT_NE(*ControlType::volume("A").subdivisionID(), *ControlType::volume("B").subdivisionID());
}

// The Factory type only accepts factories taking exactly one std::string, the subdivision
// identifier, and returning a ControlType.
TEST(ControlTypeTest, SubdivisionControlsCarryTheIdentifierAndPlainControlsNothing)
{
    using Factory = ControlType (*)(std::string);
    const std::vector<Factory> subdivisionControls = {
        ControlType::probability,
        ControlType::volumeVariation,
        ControlType::muted,
        ControlType::volume,
        ControlType::minVolume,
        ControlType::sound,
        ControlType::duration,
        ControlType::offsetIncrement,
        ControlType::offsetFraction,
        ControlType::swings,
        ControlType::swingAmount,
        ControlType::matchSwingButton,
        ControlType::sequencer,
        ControlType::sequenceLength,
        ControlType::sequenceRepeatType,
        ControlType::removeButton,
        ControlType::useMIDI,
        ControlType::midiVolumeToVelocity,
        ControlType::midiInternalSynth,
        ControlType::midiChannel,
        ControlType::midiPatch,
        ControlType::subdivisionInfo,
        ControlType::subdivisionSlider,
        ControlType::subdivisionKnob,
    };
    // Each of these 24 kinds describes itself as its name followed by only the identifier label.
    for (const Factory factory : subdivisionControls) {
        const ControlType control = factory("A-1");
        const std::string name(ControlType::name(control.kind()));
        EXPECT_EQ(control.description(), name + "(subdivisionID: \"A-1\")");
        ASSERT_NE(control.subdivisionID(), nullptr) << name;
        EXPECT_EQ(*control.subdivisionID(), "A-1");
    }
    // Each of these 35 kinds describes itself as its bare name, with no parentheses.
    const std::vector<ControlType> plainControls = {
        ControlType::help(),
        ControlType::about(),
        ControlType::walkthrough(),
        ControlType::abletonLink(),
        ControlType::theme(),
        ControlType::usage(),
        ControlType::disableAutolock(),
        ControlType::playInBackground(),
        ControlType::mixWithOthers(),
        ControlType::hapticFeedback(),
        ControlType::insertEveryBeat(),
        ControlType::downbeatSettings(),
        ControlType::showDownbeat(),
        ControlType::showVisualMetronome(),
        ControlType::animateSubdivisions(),
        ControlType::sliderMode(),
        ControlType::presets(),
        ControlType::inspectorShowTab(),
        ControlType::inspectorShowPeakLines(),
        ControlType::inspectorPeakAmplicationFactor(),
        ControlType::inspectorInputType(),
        ControlType::inspectorMidiChannel(),
        ControlType::wheelShowTab(),
        ControlType::gridShowTab(),
        ControlType::exportAll(),
        ControlType::exportAudio(),
        ControlType::exportMIDI(),
        ControlType::exportLength(),
        ControlType::addSubdivision(),
        ControlType::timeSignatureButton(),
        ControlType::inaudibleBarsButton(),
        ControlType::upDown(),
        ControlType::saveFolderRadio(),
        ControlType::addPlaylist(),
        ControlType::midiPatchButton(),
    };
    // 37 payload-carrying kinds plus these 35 give the 72 names checked above.
    ASSERT_EQ(plainControls.size(), 35u);
    for (std::size_t index = 0; index < plainControls.size(); ++index) {
        // The plain kinds close the declaration, from help on.
        EXPECT_EQ(static_cast<std::size_t>(plainControls[index].kind()), 37 + index);
        EXPECT_EQ(plainControls[index].description(), controlNames[37 + index]);
        EXPECT_EQ(plainControls[index].subdivisionID(), nullptr);
    }
}

// Copying a control copies its callback, so calling it through the copy's payload still writes
// into received.
TEST(ControlTypeTest, CallbacksTravelWithTheControl)
{
    std::string received;
    const ControlType control = ControlType::upDownValueButton(
        "T", "M", "", std::nullopt, [&received](const std::string& text) { received = text; });
    const ControlType copy = control;
    copy.as<ControlType::UpDownValueButton>()->completionBlock("120");
    EXPECT_EQ(received, "120");
}

// Kinds must be declared in this list's order, 0 to 11. Floats always print with a fraction, so
// 96.0f prints as 96.0.
TEST(UpDownValueTypeTest, EveryCasePrintsItsPayload)
{
    struct Case {
        UpDownValueType value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {UpDownValueType::changeTempo(96.0f), "changeTempo(tempo: 96.0)"},
        {UpDownValueType::changeTimeSignature({3, 2}, {8, 8}), "changeTimeSignature(ts: [3, 2], denominators: [8, 8])"},
        {UpDownValueType::changeDownbeatEvery(2), "changeDownbeatEvery(value: 2)"},
        {UpDownValueType::changeRepeatForBars(4), "changeRepeatForBars(value: 4)"},
        {UpDownValueType::changeAudibleBars(3), "changeAudibleBars(value: 3)"},
        {UpDownValueType::changeInaudibleBars(1), "changeInaudibleBars(value: 1)"},
        {UpDownValueType::changeTempoAlteration(2.5f), "changeTempoAlteration(value: 2.5)"},
        {UpDownValueType::changeTempoAlterationBars(8), "changeTempoAlterationBars(value: 8)"},
        {UpDownValueType::changeCountoff(1), "changeCountoff(value: 1)"},
        {UpDownValueType::changeMetronomeTimer(300), "changeMetronomeTimer(value: 300)"},
        {UpDownValueType::changeRandomAudibleBarsEnabled(true), "changeRandomAudibleBarsEnabled(value: true)"},
        {UpDownValueType::changeRandomAudibleBarsChance(75), "changeRandomAudibleBarsChance(value: 75)"},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(static_cast<std::size_t>(cases[index].value.kind()), index);
        EXPECT_EQ(cases[index].value.description(), cases[index].text);
    }
}

// Raw values are positions 0 to 10, ending at tapTempo. 11 and -1 give nullopt rather than a case.
TEST(UpDownControlTypesTest, RawValuesAreThePositionsAndStopAtTapTempo)
{
    EXPECT_EQ(upDownControlTypeFromRaw(0), UpDownControlTypes::tempo);
    EXPECT_EQ(upDownControlTypeFromRaw(3), UpDownControlTypes::repeatBar);
    EXPECT_EQ(upDownControlTypeFromRaw(10), UpDownControlTypes::tapTempo);
    EXPECT_EQ(upDownControlTypeFromRaw(11), std::nullopt);
    EXPECT_EQ(upDownControlTypeFromRaw(-1), std::nullopt);
    EXPECT_EQ(describe(UpDownControlTypes::tempoAlterationBars), "tempoAlterationBars");
}

} // namespace
} // namespace tactivo

/*
 * Checks RouteTypes::description(). A route prints as its case name alone when it has no payload,
 * or as the name followed by labelled payload fields in parentheses. Strings are quoted and
 * escaped, absent optionals and null objects print nil, any callable prints (Function) even when
 * null, and present objects print their type name in parentheses. The second test also records
 * route.kind() for each case, so a Kind with no case is reported by its name.
 */
#include "app/store/RouteTypes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/engine/SubdivisionManager.h"

namespace tactivo {
namespace {

TEST(RouteTypesTest, PayloadsPrintWithTheirLabels)
{
    // Only the ID is set; the expected text shows the printed defaults numerator 1, denominator 1
    // and sampleName [""].
    Subdivision subdivision;
    subdivision.subdivisionID = "S1";
    auto manager = std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
    struct Case {
        RouteTypes route;
        std::string text;
    };
    // An absolute path prints as a file URL without escaping its space, and a non-empty senderView
    // argument left empty prints nil.
    const std::vector<Case> cases = {
        {RouteTypes::countoffDisplay(0, 2, 0.5), "countoffDisplay(measure: 0, beat: 2, delay: 0.5)"},
        {RouteTypes::endCountoff(0.1), "endCountoff(delay: 0.1)"},
        {RouteTypes::showTextInputAlert("Rename", "Enter a name for this item", "", std::nullopt, "Save",
                                        [](const std::string&) {}),
         "showTextInputAlert(title: \"Rename\", message: \"Enter a name for this item\", defaultText: \"\", "
         "keyboardType: nil, buttonTitle: \"Save\", completionBlock: (Function))"},
        {RouteTypes::showChoicesActionSheet("Match swing", "", {"Same duration", "All subdivisions"},
                                            {[](const AlertAction&) {}, [](const AlertAction&) {}},
                                            [](const AlertAction&) {}),
         "showChoicesActionSheet(title: \"Match swing\", message: \"\", buttonTitles: [\"Same duration\", \"All "
         "subdivisions\"], completionBlocks: [(Function), (Function)], cancelBlock: (Function))"},
        {RouteTypes::showMIDIWindow(subdivision, 3, manager, [] {}),
         "showMIDIWindow(subdivision: Subdivision(subdivisionID: \"S1\", numerator: 1, denominator: 1, sampleName: "
         "[\"\"]), positionInSequence: 3, subdivisionManager: (SubdivisionManager), configureCallback: (Function))"},
        {RouteTypes::presentActivityViewController("/data/exports/Tactivo MIDI.mid", {}),
         "presentActivityViewController(url: file:///data/exports/Tactivo MIDI.mid, senderView: nil)"},
        {RouteTypes::pushViewController(nullptr), "pushViewController(vc: nil)"},
        {RouteTypes::timerEndedDisplay(), "timerEndedDisplay"},
    };
    for (const auto& [route, text] : cases)
        EXPECT_EQ(route.description(), text);
}

TEST(RouteTypesTest, EveryKindPrintsItsCaseAndLabelledPayload)
{
    // A controller is only ever shown as present or absent: any non-null pointer stands for one.
    const auto anchor = std::make_shared<int>(0);
    // Aliasing constructor: the pointer shares ownership of anchor while pointing at anchor's
    // address, so it is non-null without any controller being built.
    const std::shared_ptr<platform::ViewController> screen(anchor,
                                                           reinterpret_cast<platform::ViewController*>(anchor.get()));
    // A playlist "Gig" with no songs; folderText is its expected printout, reused inside the
    // showSaveMetronomeWindow expectation.
    const FileSystemItem folder(FileSystemItemType::file(), Playlist("Gig", {}), FileSystemItem::Directory::playlists,
                                false, std::nullopt);
    const std::string folderText =
        "FileSystemItem(type: file, metronomeItem: Playlist(playlistName: \"Gig\", songs: 0, "
        "inCloud: false), directory: playlists, inCloud: false, subdirectory: nil)";
    Subdivision layer;
    layer.subdivisionID = "S2";
    struct Case {
        RouteTypes route;
        std::string text;
    };
    // Null callbacks still print (Function), delays print with at least one decimal (0.0, 2.0), a
    // newline in a message prints as \n, and a relative path prints as given rather than as a file
    // URL.
    const std::vector<Case> cases = {
        {RouteTypes::presentSafariController("https://example.com/help"),
         "presentSafariController(urlString: \"https://example.com/help\")"},
        {RouteTypes::pushViewController(screen), "pushViewController(vc: (ViewController))"},
        {RouteTypes::presentViewController(screen), "presentViewController(vc: (ViewController))"},
        {RouteTypes::presentViewController__NoNavWrapper(nullptr), "presentViewController__NoNavWrapper(vc: nil)"},
        {RouteTypes::presentModalViewController(screen), "presentModalViewController(vc: (ViewController))"},
        {RouteTypes::presentActivityViewController("exports/Waltz.wav", std::any(1)),
         "presentActivityViewController(url: exports/Waltz.wav, senderView: (Any))"},
        {RouteTypes::presentOpenFileViewController({"mid", "metronome"}),
         "presentOpenFileViewController(types: [\"mid\", \"metronome\"])"},
        {RouteTypes::openURL("mailto:help@example.com"), "openURL(url: \"mailto:help@example.com\")"},
        {RouteTypes::showAlert("Error", "Line one\nline two"),
         "showAlert(title: \"Error\", message: \"Line one\\nline two\")"},
        {RouteTypes::showTextInputAlert("Tempo", "Enter a tempo", "120", KeyboardType::numberPad, "OK", nullptr),
         "showTextInputAlert(title: \"Tempo\", message: \"Enter a tempo\", defaultText: \"120\", keyboardType: "
         "numberPad, buttonTitle: \"OK\", completionBlock: (Function))"},
        {RouteTypes::showConfirmationAlert("Delete", "Delete Waltz?", "Delete", nullptr, nullptr),
         "showConfirmationAlert(title: \"Delete\", message: \"Delete Waltz?\", buttonTitle: \"Delete\", "
         "completionBlock: (Function), cancelBlock: (Function))"},
        {RouteTypes::showChoicesActionSheet("Export", "", {}, {}, nullptr),
         "showChoicesActionSheet(title: \"Export\", message: \"\", buttonTitles: [], completionBlocks: [], "
         "cancelBlock: (Function))"},
        {RouteTypes::showMIDIWindow(layer, 0, nullptr, nullptr),
         "showMIDIWindow(subdivision: Subdivision(subdivisionID: \"S2\", numerator: 1, denominator: 1, sampleName: "
         "[\"\"]), positionInSequence: 0, subdivisionManager: nil, configureCallback: (Function))"},
        {RouteTypes::showSongPickerWindow({"Waltz"}, nullptr),
         "showSongPickerWindow(songs: [\"Waltz\"], callback: (Function))"},
        {RouteTypes::showSaveMetronomeWindow("Waltz", {folder}, "Jazz"),
         "showSaveMetronomeWindow(defaultText: \"Waltz\", directories: [" + folderText + "], subdirectory: \"Jazz\")"},
        {RouteTypes::showSaveMetronomeWindow("", {}, std::nullopt),
         "showSaveMetronomeWindow(defaultText: \"\", directories: [], subdirectory: nil)"},
        {RouteTypes::showChooserWindow("Duration", {{"1", "2"}, {"4"}}, true, {0, 1}, nullptr),
         "showChooserWindow(title: \"Duration\", data: [[\"1\", \"2\"], [\"4\"]], showDoneButton: true, "
         "initialSelections: [0, 1], callback: (Function))"},
        {RouteTypes::countoffDisplay(-1, 0, 0.0), "countoffDisplay(measure: -1, beat: 0, delay: 0.0)"},
        {RouteTypes::endCountoff(2.0), "endCountoff(delay: 2.0)"},
        {RouteTypes::dismiss(), "dismiss"},
        {RouteTypes::walkthrough(), "walkthrough"},
        {RouteTypes::help(), "help"},
        {RouteTypes::metronomeMainScreen(), "metronomeMainScreen"},
        {RouteTypes::savedScreen(), "savedScreen"},
        {RouteTypes::showAudioExportWindow(), "showAudioExportWindow"},
        {RouteTypes::showMIDIExportWindow(), "showMIDIExportWindow"},
        {RouteTypes::exportingProgressDisplay(), "exportingProgressDisplay"},
        {RouteTypes::dismissExportingProgress(), "dismissExportingProgress"},
        {RouteTypes::beginCalibration(), "beginCalibration"},
        {RouteTypes::endCalibration(), "endCalibration"},
        {RouteTypes::timerEndedDisplay(), "timerEndedDisplay"},
    };
    // Thirty slots, one per Kind value from 0 to 29; the 31 cases cover 30 kinds,
    // showSaveMetronomeWindow appearing twice.
    std::vector<bool> seen(30, false);
    for (const auto& [route, text] : cases) {
        EXPECT_EQ(route.description(), text);
        seen[static_cast<std::size_t>(route.kind())] = true;
    }
    // Any slot still false names a kind that no case above produced.
    for (std::size_t kind = 0; kind < seen.size(); ++kind)
        EXPECT_TRUE(seen[kind]) << "no case for " << RouteTypes::name(static_cast<RouteTypes::Kind>(kind));
}

} // namespace
} // namespace tactivo

#include "app/store/RouteTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/SubdivisionManager.h"

namespace tactivo {
namespace {

TEST(RouteTypesTest, PayloadsPrintWithTheirLabels)
{
    Subdivision subdivision;
    subdivision.subdivisionID = "S1";
    auto manager = std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
    struct Case {
        RouteTypes route;
        std::string text;
    };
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

} // namespace
} // namespace tactivo

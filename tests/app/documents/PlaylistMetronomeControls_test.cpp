/*
 * Checks the playlist metronome panel: its static tempo formatter under the C locale and a German
 * one, and a built panel's labels, arrow buttons, start/stop dispatches and background colour.
 * Panels read a shared PlaylistTransportSource and show each set() on it at once, while their
 * actions go to a recorder's dispatch. TearDown removes the appearance variable and refreshes the
 * service so a later test starts from the default.
 */
#include "app/documents/PlaylistMetronomeControls.h"

#include "app/screens/main/BeatIndicatorView.h"
#include "app/screens/main/StartStopButton.h"
#include "platform/ui/AppearanceService.h"
#include "tests/app/documents/SavedTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace tactivo {
namespace {

TEST(PlaylistMetronomeControlsTest, TheTempoIsAWholeNumberOrTheFloatToOneDecimalWithAPointInEveryLocale)
{
    // A whole number shows without a point, and anything else shows to one tenth even when that
    // tenth is 0 (100.04 gives "100.0"). 250.25 is exact in a float yet shows "250.2", so an exact
    // half is not simply rounded up.
    const std::vector<std::pair<float, QString>> cases{
        {120.0f, "120"},
        {92.5f, "92.5"},
        {100.04f, "100.0"},
        {40.0f, "40"},
        {0.5f, "0.5"},
        // The float holds 99.9499969...: its own tenth, not the one of 99.95 as a double.
        {99.95f, "99.9"},
        {250.25f, "250.2"},
    };
    // The default QLocale is kept so the C pass and the end of the test can put it back.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // setlocale returns null when the German C locale is not installed, and then the German pass
    // switches only the QLocale.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    // The German pass uses a comma as its decimal separator, yet the expected texts stay the same,
    // so the formatter must follow neither locale.
    for (bool inGerman : {false, true}) {
        if (!inGerman) {
            QLocale::setDefault(previous);
            std::setlocale(LC_ALL, "C");
        } else {
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
            if (german)
                std::setlocale(LC_ALL, "de_DE.UTF-8");
        }
        for (const auto& [tempo, text] : cases) {
            SCOPED_TRACE(QString::number(double(tempo), 'g', 9).toStdString() + (inGerman ? " de" : ""));
            EXPECT_EQ(PlaylistMetronomeControls::tempoText(tempo), text);
        }
    }
    // Both locales are reset so later tests format with a point.
    QLocale::setDefault(previous);
    std::setlocale(LC_ALL, "C");
}

class PlaylistPanelTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ::unsetenv("TACTIVO_APPEARANCE");
        platform::AppearanceService::shared().refresh();
    }

    testing::MainQueueRunner main;
    testing::ActionRecorder recorder;
    // The starting state the first test reads back: beat 2 highlighted, stopped, tempo 96.5.
    std::shared_ptr<PlaylistTransportSource> state =
        std::make_shared<PlaylistTransportSource>(PlaylistTransportState{{4}, {4}, 2, false, 96.5f});
    int previousPresses = 0;
    int nextPresses = 0;
};

TEST_F(PlaylistPanelTest, ArrowsRunTheMovesOnlyWhileOfferedAndStartStopUsesNoInput)
{
    PlaylistMetronomeControls panel(
        state, recorder.dispatch(), [this] { ++previousPresses; }, [this] { ++nextPresses; });
    panel.resize(390, 260);
    EXPECT_EQ(panel.tempoLabel()->text(), "96.5");
    EXPECT_EQ(panel.titleLabel()->text(), "");
    EXPECT_EQ(panel.beatIndicator()->highlightedBeat(), 2);

    // setSong takes the title and whether previous and next are offered, and the click on the
    // disabled previous button is dropped.
    panel.setSong("Opener", false, true);
    EXPECT_EQ(panel.titleLabel()->text(), "Opener");
    EXPECT_FALSE(panel.previousButton()->isEnabled());
    EXPECT_TRUE(panel.nextButton()->isEnabled());
    panel.previousButton()->click();
    panel.nextButton()->click();
    EXPECT_EQ(previousPresses, 0);
    EXPECT_EQ(nextPresses, 1);

    panel.setSong(std::nullopt, true, false);
    EXPECT_EQ(panel.titleLabel()->text(), "");
    panel.previousButton()->click();
    panel.nextButton()->click();
    EXPECT_EQ(previousPresses, 1);
    EXPECT_EQ(nextPresses, 1);

    // A press while stopped dispatches a start with no input type. set() with the playing flag
    // true makes the second press dispatch a stop.
    panel.startStopButton()->press();
    state->set(PlaylistTransportState{{3, 2}, {4, 8}, 0, true, 120.0f});
    EXPECT_EQ(panel.tempoLabel()->text(), "120");
    EXPECT_TRUE(panel.startStopButton()->isPlaying()) << "the playing flag alone redraws the button";
    panel.startStopButton()->press();
    EXPECT_EQ(
        recorder.descriptions(),
        (std::vector<std::string>{TactivoActions::sendMetronomeStartCommand(MetronomeInputType::none).description(),
                                  TactivoActions::sendMetronomeStopCommand().description()}));
}

TEST_F(PlaylistPanelTest, TheBackgroundFollowsTheAppearance)
{
    PlaylistMetronomeControls panel(state, recorder.dispatch(), {}, {});
    panel.resize(390, 260);
    // Dark, light, then dark again shows that the colour also changes back, not only on the first
    // paint.
    for (const auto& [appearance, color] : std::vector<std::pair<const char*, QColor>>{
             {"dark", QColor(51, 51, 51)}, {"light", QColor(149, 148, 144)}, {"dark", QColor(51, 51, 51)}}) {
        SCOPED_TRACE(appearance);
        ::setenv("TACTIVO_APPEARANCE", appearance, 1);
        platform::AppearanceService::shared().refresh();
        const QImage image = panel.grab().toImage();
        // Beside the beat cells, and between an arrow and the texts.
        EXPECT_EQ(image.pixelColor(1, 4).rgb(), color.rgb());
        const QRect arrow = panel.previousButton()->geometry();
        // The point is three pixels right of the previous arrow and two below its top, in the gap
        // before the texts.
        EXPECT_EQ(image.pixelColor(arrow.right() + 3, arrow.top() + 2).rgb(), color.rgb());
    }
}

} // namespace
} // namespace tactivo

/*
 * Tests the metronome info sheet by building it straight from a Metronome and a dispatch function,
 * then finding its labels and buttons by object name. The title, tempo, time signature and
 * subdivision count labels are read as text. The load and share buttons are checked through the
 * action descriptions a Recorder collects from dispatch. The last two tests push the sheet onto a
 * NavigationController, where its back button pops to the page below; a sheet held only by the
 * stack survives its own click and is freed when the main queue runs its pending work.
 */
#include "app/shell/MetronomeInfoView.h"

#include "platform/ui/NavigationController.h"
#include "tests/support/MainQueueRunner.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tactivo {
namespace {

// Collects the description of each dispatched action, in order; the returned function captures
// this, so the Recorder must outlive any sheet that calls it.
struct Recorder {
    std::vector<std::string> actions;
    DispatchFunction dispatch()
    {
        return [this](const TactivoActions& action) { actions.push_back(action.description()); };
    }
};

// Text of the label with that object name, or "<missing>" so that a lost label fails the
// comparison with a readable value instead of a null dereference.
QString shown(platform::ViewController& sheet, const char* name)
{
    auto* label = sheet.view()->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

TEST(MetronomeInfoViewTest, RowsShowTempoWithOneDecimalTheTimeSignatureAndTheSubdivisionCount)
{
    struct Case {
        float tempo;
        bool withoutSubdivisions;
        QString tempoText;
        QString count;
    };
    // 60.04 shows as 60.0 because the tempo is printed with one decimal; clearing the default
    // metronome's subdivisions turns its count of 2 into 0.
    const std::vector<Case> cases{
        {92.5f, false, "92.5", "2"},
        {120.0f, false, "120.0", "2"},
        {60.04f, true, "60.0", "0"},
    };
    for (const Case& test : cases) {
        Metronome metronome = Metronome::defaultMetronome();
        metronome.metronomeName = "Groove";
        metronome.setTempo(test.tempo);
        if (test.withoutSubdivisions)
            metronome.subdivisions.clear();
        // An empty dispatch function is enough, since these rows are only read and nothing is
        // pressed.
        MetronomeInfoView sheet(metronome, {});
        EXPECT_EQ(shown(sheet, "tempo"), test.tempoText);
        EXPECT_EQ(shown(sheet, "timeSignature"), QStringLiteral("4/4"));
        EXPECT_EQ(shown(sheet, "subdivisionCount"), test.count);
        EXPECT_EQ(shown(sheet, "title"), QStringLiteral("Groove"));
    }
}

TEST(MetronomeInfoViewTest, LoadingTwiceLoadsAndTellsTwiceAndSharingHandsTheMetronomeOn)
{
    Metronome metronome = Metronome::defaultMetronome();
    metronome.metronomeName = "Groove";
    Recorder recorder;
    MetronomeInfoView sheet(metronome, recorder.dispatch());
    auto* load = sheet.view()->findChild<QPushButton*>("load");
    ASSERT_TRUE(load);
    load->click();
    load->click();
    // Each click dispatches three actions (location, metronome, alert), so two clicks give six,
    // with the second group starting at index 3.
    ASSERT_EQ(recorder.actions.size(), 6u);
    for (std::size_t index : {0u, 3u}) {
        // A metronome of no file leaves no file marked as the loaded one.
        EXPECT_EQ(recorder.actions[index], TactivoActions::setCurrentMetronomeLocation(std::nullopt).description());
        EXPECT_EQ(recorder.actions[index + 1].rfind("setMetronome(metronome: Metronome(metronomeName: \"Groove\"", 0),
                  0u);
        EXPECT_EQ(recorder.actions[index + 2],
                  "route(type: showAlert(title: \"Loaded\", message: \"The metronome has been loaded\"))");
    }
    EXPECT_EQ(shown(sheet, "tempo"), QStringLiteral("120.0")) << "loading changes nothing on the sheet";

    recorder.actions.clear();
    sheet.view()->findChild<QPushButton*>("share")->click();
    ASSERT_EQ(recorder.actions.size(), 1u);
    // Sharing dispatches only the export request, whose description carries the metronome's name.
    EXPECT_EQ(recorder.actions[0].rfind("buttonPressed(type: exportMetronomeItemData(", 0), 0u);
    EXPECT_NE(recorder.actions[0].find("Groove"), std::string::npos);
}

TEST(MetronomeInfoViewTest, LoadingAMetronomeOfAFileMakesThatFileTheCurrentLocationFirst)
{
    Recorder recorder;
    const std::filesystem::path file = "/store/metronomes/Rock/Song.metronome";
    // The third argument is the file the metronome came from; loading names it as the current
    // location before setting the metronome.
    MetronomeInfoView sheet(Metronome::defaultMetronome(), recorder.dispatch(), file);
    sheet.view()->findChild<QPushButton*>("load")->click();
    ASSERT_EQ(recorder.actions.size(), 3u);
    EXPECT_EQ(recorder.actions[0], TactivoActions::setCurrentMetronomeLocation(file).description());
    EXPECT_EQ(recorder.actions[1].rfind("setMetronome(", 0), 0u);
}

TEST(MetronomeInfoViewTest, PushedOntoATabsStackItGoesBackToThePageBelow)
{
    auto page = std::make_shared<platform::ViewController>(new QWidget);
    platform::NavigationController stack(page);
    // No dispatch function is needed because only navigation is exercised.
    auto sheet = std::make_shared<MetronomeInfoView>(Metronome::defaultMetronome(), DispatchFunction{});
    ASSERT_TRUE(stack.pushViewController(sheet, true));
    auto* back = sheet->view()->findChild<QPushButton*>("back");
    ASSERT_TRUE(back);
    // The back button is shown once the sheet sits above another page in a stack.
    EXPECT_FALSE(back->isHidden());
    back->click();
    EXPECT_EQ(stack.topViewController(), page);
}

TEST(MetronomeInfoViewTest, BackFreesASheetOnlyTheStackHeldAfterItsClickHasReturned)
{
    // Holds queued main-queue work until runPending, so a deferred release can be seen before and
    // after it runs.
    testing::MainQueueRunner main;
    auto page = std::make_shared<platform::ViewController>(new QWidget);
    platform::NavigationController stack(page);
    auto sheet = std::make_shared<MetronomeInfoView>(Metronome::defaultMetronome(), DispatchFunction{});
    ASSERT_TRUE(stack.pushViewController(sheet, true));
    QPointer<QPushButton> back = sheet->view()->findChild<QPushButton*>("back");
    // Dropping the test's pointer leaves the stack as the sheet's only owner.
    sheet.reset();
    ASSERT_TRUE(back);
    back->click();
    EXPECT_EQ(stack.topViewController(), page);
    // QPointer turns null once the button is destroyed, so a live pointer here shows the sheet
    // outlived the pop made inside the button's own clicked signal.
    EXPECT_TRUE(back) << "freed inside its own clicked signal";
    main->runPending();
    EXPECT_FALSE(back);
}

} // namespace
} // namespace tactivo

/*
 * Drives SaveDialogView through its widgets, which the tests find by object name, while an
 * ActionRecorder captures every action the dialog dispatches. The fixture builds each dialog from
 * a metronome name, an optional preselected folder and a list of folder names. Helpers turn names
 * into directory items, read the visible folder rows with their "chosen" property, and flatten a
 * routed alert into "title / message". The tests cover name validation on save, folder sorting and
 * choosing, new-folder validation through the text-input alert's completion block, and the
 * dialog's lifetime when its own cancel button dismisses it.
 */
#include "app/documents/SaveDialogView.h"

#include "app/store/ControlType.h"
#include "app/store/RouteTypes.h"
#include "tests/app/documents/SavedTestSupport.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

using Kind = TactivoActions::Kind;

// Builds a directory item that carries only a name: the optional fields stay empty and the flag is
// false.
FileSystemItem folder(const std::string& name)
{
    return FileSystemItem(FileSystemItemType::directory(name), std::nullopt, std::nullopt, false, std::nullopt);
}

std::vector<FileSystemItem> folders(const std::vector<std::string>& names)
{
    std::vector<FileSystemItem> result;
    for (const auto& name : names)
        result.push_back(folder(name));
    return result;
}

// The folder rows as shown: name and whether it carries the checkmark.
std::vector<std::pair<std::string, bool>> shownRows(SaveDialogView& dialog)
{
    std::vector<std::pair<std::string, bool>> rows;
    // Hidden rows are skipped, so only rows the dialog currently shows count. The expected vectors
    // below treat findChildren order as display order.
    for (auto* row : dialog.view()->findChildren<QAbstractButton*>("folderChoiceRow")) {
        if (!row->isHidden())
            rows.emplace_back(row->text().toStdString(), row->property("chosen").toBool());
    }
    return rows;
}

// Returns the first visible row with exactly this text, or nullptr. With duplicate names only the
// first match is reachable.
QAbstractButton* rowNamed(SaveDialogView& dialog, const QString& name)
{
    for (auto* row : dialog.view()->findChildren<QAbstractButton*>("folderChoiceRow"))
        if (!row->isHidden() && row->text() == name)
            return row;
    return nullptr;
}

// Yields "<no alert>" when the action is not a route or the route is not a plain alert. A wrong
// kind then fails the string comparison instead of dereferencing null.
std::string alertMessage(const TactivoActions& action)
{
    const auto* route = action.as<TactivoActions::Route>();
    const auto* alert = route ? route->type.as<RouteTypes::ShowAlert>() : nullptr;
    return alert ? alert->title + " / " + alert->message : "<no alert>";
}

class SaveDialogViewTest : public ::testing::Test {
protected:
    // By default there is no preselected folder and the only existing folder is "Rock".
    std::shared_ptr<SaveDialogView> dialog(std::string name, std::optional<std::string> subdirectory = std::nullopt,
                                           std::vector<std::string> names = {"Rock"})
    {
        auto made = std::make_shared<SaveDialogView>(std::move(name), std::move(subdirectory), folders(names),
                                                     recorder.dispatch());
        // Calling view() here makes the widgets exist before a test looks them up with findChild.
        made->view();
        return made;
    }

    // Lets a test run work queued on the main queue on demand, as the dismissal test does with
    // runPending.
    testing::MainQueueRunner main;
    testing::ActionRecorder recorder;
};

// The limit is 100 user-perceived characters, not bytes. 100 'a' pass and 101 fail. The 100 emoji
// clusters pass although they take many more bytes, and one extra "x" makes 101. A lone space is
// saved untrimmed. Only names whose file name would start with a dot are refused for that reason,
// since "a?" passes.
TEST_F(SaveDialogViewTest, SaveCountsUserPerceivedCharactersTrimsNothingAndRefusesNamesWithoutAFileName)
{
    QString emoji;
    for (int index = 0; index < 100; ++index)
        emoji += QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // thumbs up, skin tone: one character
    struct Case {
        std::string name;
        bool saved;
    };
    const std::vector<Case> cases{
        {std::string(100, 'a'), true},
        {std::string(101, 'a'), false},
        {emoji.toStdString(), true},
        {(emoji + "x").toStdString(), false},
        {" ", true},
        {"", false},
        // Their file names would be ".metronome" and ".notes.metronome": hidden, never listed.
        {"???", false},
        {".notes", false},
        {"a?", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The recorder is shared across iterations, so it is cleared so that the one-action
        // assertion counts only this case.
        recorder.actions.clear();
        // The dialog starts with an empty name and "Rock" preselected, so a successful save must
        // carry that subdirectory.
        auto shown = dialog("", std::string("Rock"));
        shown->view()->findChild<QLineEdit*>("metronomeNameField")->setText(QString::fromStdString(test.name));
        shown->view()->findChild<QPushButton*>("save")->click();
        // Either way exactly one action results: a save button press or an error alert, never
        // both.
        ASSERT_EQ(recorder.actions.size(), 1u);
        if (test.saved) {
            const auto* save =
                recorder.actions[0].as<TactivoActions::ButtonPressed>()->type.as<ControlType::SaveMetronome>();
            ASSERT_NE(save, nullptr);
            EXPECT_EQ(save->title, test.name);
            EXPECT_EQ(save->subdirectory, std::optional<std::string>("Rock"));
        } else {
            EXPECT_EQ(alertMessage(recorder.actions[0]), "Error / Please enter a name between 1 and 100 characters");
        }
    }
}

// The expected order Alpha, alpha, beta, beta shows a code-unit comparison that puts uppercase
// first and keeps duplicates. The chosen folder is matched case-sensitively, so only "alpha"
// carries the checkmark.
TEST_F(SaveDialogViewTest, FoldersSortByCodeUnitsKeepDuplicatesAndShowTheChosenOne)
{
    auto shown = dialog("Groove", std::string("alpha"), {"beta", "Alpha", "alpha", "beta"});
    EXPECT_EQ(shownRows(*shown), (std::vector<std::pair<std::string, bool>>{
                                     {"Alpha", false}, {"alpha", true}, {"beta", false}, {"beta", false}}));
    QAbstractButton* row = rowNamed(*shown, "Alpha");
    ASSERT_NE(row, nullptr);
    // Choosing a row only changes the dialog's own subdirectory and checkmark. It dispatches
    // nothing and keeps the same row objects.
    row->click();
    EXPECT_EQ(shown->subdirectory(), std::optional<std::string>("Alpha"));
    EXPECT_TRUE(rowNamed(*shown, "Alpha")->property("chosen").toBool());
    EXPECT_EQ(rowNamed(*shown, "Alpha"), row) << "choosing keeps the rows";
    EXPECT_TRUE(recorder.actions.empty());
}

// "New folder" dispatches a text-input alert. The test keeps its completion block and calls it
// directly with each candidate name, as if the user had typed it.
TEST_F(SaveDialogViewTest, NewFolderAsksForANameAndTakesOnlyAFreePlainOne)
{
    auto shown = dialog("Groove", std::nullopt, {"Rock"});
    EXPECT_EQ(shownRows(*shown), (std::vector<std::pair<std::string, bool>>{{"Rock", false}}));
    shown->view()->findChild<QPushButton*>("newFolder")->click();
    ASSERT_EQ(recorder.actions.size(), 1u);
    const auto* ask = recorder.actions[0].as<TactivoActions::Route>()->type.as<RouteTypes::ShowTextInputAlert>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->title, "Folder name");
    EXPECT_EQ(ask->message, "Enter a name for the new folder");
    EXPECT_EQ(ask->defaultText, std::optional<std::string>(""));
    EXPECT_EQ(ask->keyboardType, std::nullopt);
    EXPECT_EQ(ask->buttonTitle, "Save");
    const auto addFolder = ask->completionBlock;

    struct Case {
        std::string name;
        std::string alert; // empty: accepted
    };
    // Refused names: an exact duplicate, empty, the dot entries, either path separator, an
    // embedded NUL, a leading dot and 256 characters. Each refusal raises exactly one alert and
    // leaves the folders and the selection unchanged.
    const std::vector<Case> refused{
        {"Rock", "Error / That folder name is already taken"},
        {"", "Error / Please enter a valid folder name"},
        {".", "Error / Please enter a valid folder name"},
        {"..", "Error / Please enter a valid folder name"},
        {"../Elsewhere", "Error / Please enter a valid folder name"},
        {"a/b", "Error / Please enter a valid folder name"},
        {"a\\b", "Error / Please enter a valid folder name"},
        {std::string("a\0b", 3), "Error / Please enter a valid folder name"},
        {".hidden", "Error / Please enter a valid folder name"},
        {std::string(256, 'f'), "Error / Please enter a valid folder name"},
    };
    for (const Case& test : refused) {
        SCOPED_TRACE(test.name);
        recorder.actions.clear();
        addFolder(test.name);
        ASSERT_EQ(recorder.actions.size(), 1u);
        EXPECT_EQ(alertMessage(recorder.actions[0]), test.alert);
        EXPECT_EQ(shown->directories().size(), 1u);
        EXPECT_EQ(shown->subdirectory(), std::nullopt);
    }

    recorder.actions.clear();
    // "rock" is accepted beside "Rock", so the duplicate check is case-sensitive. 255 characters
    // is still accepted. Accepted names dispatch nothing, and the last one added becomes the
    // chosen folder.
    addFolder("rock");
    addFolder(std::string(255, 'f'));
    EXPECT_TRUE(recorder.actions.empty());
    // Rows are re-sorted by code unit: 'R' (0x52) < 'f' (0x66) < 'r' (0x72).
    EXPECT_EQ(shownRows(*shown), (std::vector<std::pair<std::string, bool>>{
                                     {"Rock", false}, {std::string(255, 'f'), true}, {"rock", false}}));
    ASSERT_EQ(shown->directories().size(), 3u);
    // directories() keeps insertion order (Rock, rock, then the long name), unlike the sorted
    // rows. That is why index 1 is "rock" and not the long name.
    EXPECT_EQ(shown->directories()[1].directory(), Directory::metronomes);
    EXPECT_EQ(shown->directories()[1].subdirectory(), std::optional<std::string>("rock"));
    // Save uses the newly created folder because adding it made it the chosen one.
    shown->view()->findChild<QPushButton*>("save")->click();
    const auto* save =
        recorder.actions.back().as<TactivoActions::ButtonPressed>()->type.as<ControlType::SaveMetronome>();
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->subdirectory, std::optional<std::string>(std::string(255, 'f')));
}

// The store's dismissal runs synchronously inside the cancel click. The dialog must survive until
// that click's signal has returned and be released only afterwards.
TEST_F(SaveDialogViewTest, CancelDismissesAndADialogDismissedByItsOwnButtonLivesUntilTheTapHasReturned)
{
    auto presenter = std::make_shared<platform::ViewController>();
    presenter->view()->resize(400, 600);
    std::weak_ptr<SaveDialogView> watched;
    {
        // The test's own shared_ptr ends with this block, so only references held elsewhere keep
        // the dialog alive.
        auto shown = std::make_shared<SaveDialogView>("Groove", std::nullopt, folders({}),
                                                      [&recorder = recorder, &presenter](const TactivoActions& action) {
                                                          recorder.actions.push_back(action);
                                                          // The store dismisses at once, inside the tap.
                                                          if (action.as<TactivoActions::Route>())
                                                              presenter->dismiss(true);
                                                      });
        watched = shown;
        ASSERT_TRUE(presenter->present(shown, true));
    }
    QPushButton* cancel = watched.lock()->view()->findChild<QPushButton*>("cancel");
    cancel->click();
    ASSERT_EQ(recorder.actions.size(), 1u);
    EXPECT_EQ(recorder.actions[0].as<TactivoActions::Route>()->type.kind(), RouteTypes::Kind::dismiss);
    // Although it is no longer presented, the dialog is still alive. Its last reference goes only
    // when the queued main-queue work runs.
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    EXPECT_FALSE(watched.expired()) << "kept while its button's signal runs";
    main->runPending();
    EXPECT_TRUE(watched.expired());
}

} // namespace
} // namespace tactivo

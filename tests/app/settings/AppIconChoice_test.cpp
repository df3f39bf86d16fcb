/*
 * Tests the app icon choice at three levels: the selection binding that maps an alternate icon
 * name to a picker index, the file-backed store that keeps the name and updates the window icon,
 * and the section widget that shows and changes the choice. RecordingIconStore keeps the current
 * name and logs every set call. Each test can therefore see exactly which names were requested.
 */
#include "app/settings/AppIconChoice.h"

#include "app/editors/FormControls.h"
#include "tests/platform/ui/UserEvents.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tactivo {
namespace {

// Counts the requests the choice makes.
class RecordingIconStore : public AlternateIconStore {
public:
    // Reports whatever name was last set, or the one a test seeded directly into name.
    std::optional<std::string> alternateIconName() const override { return name; }
    void setAlternateIconName(const std::optional<std::string>& value) override
    {
        // Every call is logged, even one that repeats the current name, so a test can tell a
        // redundant request from no request.
        requests.push_back(value);
        name = value;
    }
    std::optional<std::string> name;
    std::vector<std::optional<std::string>> requests;
};

TEST(AppIconChoice, TheBindingReadsAnyAlternateAsVintageAndAsksOnlyForAChange)
{
    struct Case {
        std::optional<std::string> current;
        std::int64_t shown;
        std::int64_t chosen;
        std::vector<std::optional<std::string>> requests;
    };
    // Index 0 is the default icon and 1 is the HD icon, and any alternate name, Old-Icon included,
    // reads as 1. Choosing 1 while on HD-Icon asks nothing, but from Old-Icon it asks for HD-Icon.
    // Choosing 0 requests nullopt whenever any alternate is set.
    const std::vector<Case> cases{
        {std::nullopt, 0, 1, {std::string("HD-Icon")}},
        {std::nullopt, 0, 0, {}},
        {std::string("HD-Icon"), 1, 1, {}},
        {std::string("HD-Icon"), 1, 0, {std::nullopt}},
        {std::string("Old-Icon"), 1, 1, {std::string("HD-Icon")}},
        {std::string("Old-Icon"), 1, 0, {std::nullopt}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.current.value_or("none") + " -> " + std::to_string(test.chosen));
        // A fresh store for each case keeps the request logs of one case out of the next.
        auto store = std::make_shared<RecordingIconStore>();
        store->name = test.current;
        const Binding<std::int64_t> binding = appIcon::selectionBinding(store);
        EXPECT_EQ(binding.get(), test.shown);
        binding.set(test.chosen);
        EXPECT_EQ(store->requests, test.requests);
    }
}

TEST(AppIconChoice, TheRecordKeepsTheNameAndSetsTheWindowIcon)
{
    QTemporaryDir folder;
    // The record sits under a subfolder that the temporary directory does not contain, so the
    // first write has to succeed without that folder existing beforehand.
    FileAlternateIconStore store(std::filesystem::path(folder.path().toStdString()) / "sub" / "alternate-icon");
    EXPECT_EQ(store.alternateIconName(), std::nullopt);
    store.setAlternateIconName(std::string("HD-Icon"));
    EXPECT_EQ(store.alternateIconName(), std::optional<std::string>("HD-Icon"));
    // The window icon is captured while HD-Icon is in force. Clearing the name must then change
    // the window icon to something different.
    const QImage vintage = QApplication::windowIcon().pixmap(32, 32).toImage();
    store.setAlternateIconName(std::nullopt);
    EXPECT_EQ(store.alternateIconName(), std::nullopt);
    EXPECT_NE(QApplication::windowIcon().pixmap(32, 32).toImage(), vintage);
}

TEST(AppIconChoice, TheSectionsPickerChoosesAndShowsWhatIsInForce)
{
    auto store = std::make_shared<RecordingIconStore>();
    AppIconSection section(store);
    // apply() reads the store before the picker is checked. With no name set, segment 0 is the one
    // selected.
    section.apply();
    EXPECT_TRUE(section.picker()->segment(0)->isChecked());
    EXPECT_EQ(section.picker()->segment(1)->text(), "Vintage HD");
    platform::user::click(section.picker()->segment(1));
    // Queued events run before the segment is checked, so whatever the click scheduled has taken
    // effect.
    QApplication::processEvents();
    EXPECT_EQ(store->requests, (std::vector<std::optional<std::string>>{std::string("HD-Icon")}));
    EXPECT_TRUE(section.picker()->segment(1)->isChecked());
}

} // namespace
} // namespace tactivo

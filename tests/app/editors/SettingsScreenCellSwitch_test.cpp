/*
 * Tests the settings row with a title, an optional caption and a switch bound to a Binding<bool>.
 * apply sets the caption, the binding and whether the switch is disabled, and a disabled switch
 * still shows the bound value but writes nothing.
 */
#include "app/editors/SettingsScreenCellSwitch.h"

#include "app/editors/FormControls.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace tactivo {
namespace {

TEST(SettingsScreenCellSwitch, CaptionShowsOnlyWhenGivenAndReadsFromTheLeadingEdge)
{
    SettingsScreenCellSwitch cell(QStringLiteral("Swing"));
    cell.resize(320, 120);
    // std::nullopt hides the caption label; a caption given later shows it, aligned to the leading
    // edge.
    cell.apply(std::nullopt, Binding<bool>::constant(false), false);
    EXPECT_TRUE(cell.captionLabel()->isHidden());
    EXPECT_EQ(cell.titleLabel()->text(), "Swing");

    cell.apply(QStringLiteral("Only for even numerators"), Binding<bool>::constant(false), false);
    EXPECT_FALSE(cell.captionLabel()->isHidden());
    EXPECT_EQ(cell.captionLabel()->text(), "Only for even numerators");
    EXPECT_TRUE(cell.captionLabel()->alignment() & Qt::AlignLeading);
}

TEST(SettingsScreenCellSwitch, ADisabledCellShowsItsValueAndIgnoresATap)
{
    bool stored = true;
    int writes = 0;
    const Binding<bool> binding{[&] { return stored; },
                                [&](const bool& value) {
                                    stored = value;
                                    ++writes;
                                }};
    SettingsScreenCellSwitch cell(QStringLiteral("MIDI sequencer"));
    // The third argument disables the control: the switch shows the getter's true, yet a click
    // neither calls the setter nor unchecks it, while the title stays enabled.
    cell.apply(std::nullopt, binding, true);
    EXPECT_TRUE(cell.switchControl()->isChecked());
    cell.switchControl()->click();
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(cell.switchControl()->isChecked());
    EXPECT_TRUE(cell.titleLabel()->isEnabled());

    // Re-enabling lets the same click reach the setter once, with the flipped value false.
    cell.apply(std::nullopt, binding, false);
    cell.switchControl()->click();
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(stored);
}

} // namespace
} // namespace tactivo

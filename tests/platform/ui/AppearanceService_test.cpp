/*
 * Tests AppearanceService. The static paletteIsDark judges a palette by its window and text
 * colours. The shared service follows application palette changes without being refreshed, and
 * emits appearanceChanged with each new value. The TACTIVO_APPEARANCE environment variable forces
 * dark or light, taking effect on refresh().
 */
#include "platform/ui/AppearanceService.h"

#include <QApplication>
#include <QPalette>

#include <cstdlib>

#include <gtest/gtest.h>

namespace tactivo::platform {
namespace {

// Only Window and WindowText are set; every other role keeps its default.
QPalette paletteWith(QColor window, QColor text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

class AppearanceServiceTest : public ::testing::Test {
protected:
    // The service is a shared singleton, so each test leaves it light with no override, so that
    // the next test starts from a known state.
    void TearDown() override
    {
        ::unsetenv("TACTIVO_APPEARANCE");
        QApplication::setPalette(paletteWith(Qt::white, Qt::black));
        AppearanceService::shared().refresh();
    }
};

TEST_F(AppearanceServiceTest, ThePaletteDecidesWhenNothingIsForced)
{
    EXPECT_TRUE(AppearanceService::paletteIsDark(paletteWith(QColor(30, 30, 30), QColor(230, 230, 230))));
    EXPECT_FALSE(AppearanceService::paletteIsDark(paletteWith(QColor(240, 240, 240), QColor(20, 20, 20))));

    ::unsetenv("TACTIVO_APPEARANCE");
    auto& service = AppearanceService::shared();
    std::vector<bool> changes;
    auto connection =
        QObject::connect(&service, &AppearanceService::appearanceChanged, [&](bool dark) { changes.push_back(dark); });
    // Sets a light starting point and clears the recorded changes, so only the two palette
    // switches below are counted.
    QApplication::setPalette(paletteWith(Qt::white, Qt::black));
    service.refresh();
    changes.clear();

    // A palette change is noticed without being asked.
    QApplication::setPalette(paletteWith(QColor(20, 20, 20), QColor(220, 220, 220)));
    EXPECT_TRUE(service.isDark());
    QApplication::setPalette(paletteWith(Qt::white, Qt::black));
    EXPECT_FALSE(service.isDark());
    // One signal for each change, in order: dark, then light.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    QObject::disconnect(connection);
}

TEST_F(AppearanceServiceTest, TheEnvironmentOverridesThePalette)
{
    auto& service = AppearanceService::shared();
    QApplication::setPalette(paletteWith(Qt::white, Qt::black));
    ::setenv("TACTIVO_APPEARANCE", "dark", 1);
    service.refresh();
    EXPECT_TRUE(service.isDark());

    QApplication::setPalette(paletteWith(QColor(10, 10, 10), QColor(250, 250, 250)));
    ::setenv("TACTIVO_APPEARANCE", "light", 1);
    service.refresh();
    EXPECT_FALSE(service.isDark());

    ::setenv("TACTIVO_APPEARANCE", "sepia", 1);
    service.refresh();
    // The palette still has a 10,10,10 window, so an unrecognised value falls back to it and the
    // service reports dark.
    EXPECT_TRUE(service.isDark()) << "an unknown value leaves it to the palette";
}

} // namespace
} // namespace tactivo::platform

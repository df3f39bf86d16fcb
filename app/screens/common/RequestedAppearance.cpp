/*
 * Reads the requested appearance from the environment and, when it differs from what the current
 * palette shows, installs the Fusion style with either a hand-set dark palette or that style's
 * standard palette.
 */
#include "app/screens/common/RequestedAppearance.h"

#include "platform/ui/AppearanceService.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>

#include <cstdlib>
#include <cstring>

namespace tactivo {

void applyRequestedAppearance()
{
    const char* requested = std::getenv("TACTIVO_APPEARANCE");
    if (!requested)
        return;
    // Matching is exact and case-sensitive, so "Dark" or "DARK" leaves everything unchanged.
    const bool dark = std::strcmp(requested, "dark") == 0;
    if (!dark && std::strcmp(requested, "light") != 0)
        return;
    // When the palette already has the requested kind, the desktop's style and palette stay
    // untouched.
    if (platform::AppearanceService::paletteIsDark(QApplication::palette()) == dark)
        return;
    // The style must be set first: the light branch takes its standard palette from
    // QApplication::style().
    QApplication::setStyle(QStringLiteral("Fusion"));
    QPalette palette;
    if (dark) {
        const QColor window(0x1c, 0x1c, 0x1e), base(0x2c, 0x2c, 0x2e), text(0xf2, 0xf2, 0xf7);
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::AlternateBase, window);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Button, base);
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::ToolTipBase, base);
        palette.setColor(QPalette::ToolTipText, text);
        palette.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
        palette.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
        palette.setColor(QPalette::HighlightedText, Qt::white);
        // These come after the all-group settings above, since setColor without a group overwrites
        // every group, disabled included.
        palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x63, 0x63, 0x66));
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x63, 0x63, 0x66));
        palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x63, 0x63, 0x66));
    } else {
        palette = QApplication::style()->standardPalette();
    }
    QApplication::setPalette(palette);
}

} // namespace tactivo

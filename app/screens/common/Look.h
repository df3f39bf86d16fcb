#pragma once

#include "app/screens/common/Color.h"
#include "app/screens/common/DynamicColor.h"

#include <QFont>
#include <QImage>

#include <cstdint>
#include <optional>
#include <string>

namespace tactivo {

// The program-wide look: layout measures, fonts, fixed and light/dark
// colours, the dark-appearance flag and the note-value picture choice.
// Values are made once, on first use.
class Look {
public:
    // Layout measures, in points (1 point = 1 device-independent pixel).
    static constexpr double upDownButtonInset = 6.0;
    static constexpr double subdivisionColumnWidth = 40.0;
    static constexpr double subdivisionViewWidth = 28.0;
    static constexpr double compactRowHeight = 26.0;
    static constexpr double beatIndicatorMetric = 3.0;
    static constexpr double tallRowHeight = 70.0;
    static constexpr double standardCornerRadius = 8.0;
    static constexpr double thinRowHeight = 16.0;
    static constexpr double pageControlPadding = 6.0;
    static constexpr double sequencerEditorHeight = 200.0;
    // Text that shrinks to fit stops here, however long: it is cut instead.
    static constexpr int minimumTextPixelSize = 11;
    static constexpr double sequencerCellWidth = 60.0;
    static constexpr double usageChartMetric = 40.0;
    static constexpr double usageChartSpacing = 2.0;

    // The system font at 14 and 24 pixels.
    static const QFont& smallSystemFont();
    static const QFont& largeSystemFont();

    static const Color& accentBlue();
    static const Color& warmGrey();
    static const Color& paleGrey();
    // The accent as the colour value the program's views draw with.
    static QColor accentBlueColor();

    static const DynamicColor& mutedGreyDynamic();
    static const DynamicColor& panelBackgroundDynamic();
    static const DynamicColor& currentPageDotDynamic();
    static const DynamicColor& pageDotDynamic();
    static const DynamicColor& tabTintDynamic();
    static const DynamicColor& knobDynamic();
    static const DynamicColor& labelTextDynamic();
    static const DynamicColor& linkBlueDynamic();
    static const DynamicColor& arrowGreyDynamic();
    static const DynamicColor& infoButtonDynamic();
    static const DynamicColor& gridRowBackgroundDynamic();
    static const DynamicColor& sliderBackgroundDynamic();

    // Program-wide; false at start. Set by the tab shell and the settings.
    static bool isDarkAppearance();
    static void setDarkAppearance(bool dark);

    struct NoteValueImage {
        std::optional<QImage> image;
        double inset = -1.0;
    };
    // A preset's own image (inset 10) when it loads from the resources, else
    // the drawing kit's note glyph for the ratio (inset 3), else nothing
    // (inset -1). A name that would reach outside the resources is not loaded.
    static NoteValueImage noteValueImage(std::int64_t numerator, std::int64_t denominator,
                                         const std::optional<std::string>& imageName);
};

} // namespace tactivo

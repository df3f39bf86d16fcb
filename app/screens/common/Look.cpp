/*
 * Holds the program-wide look: fonts, fixed colours and light/dark colour pairs built once in
 * function-local statics, an atomic dark-appearance flag, and the choice of a note-value picture.
 * Note pictures come first from a named resource image, checked so the name stays inside the
 * resources folder, and otherwise from the drawing kit by an exact numerator and denominator pair.
 */
#include "app/screens/common/Look.h"

#include "app/screens/common/TactivoStyleKit.h"
#include "platform/foundation/Folders.h"

#include <QFontDatabase>
#include <QRectF>

#include <atomic>
#include <filesystem>

namespace tactivo {

namespace {

// Atomic so any thread may read or set it; it is separate from the appearance service that
// DynamicColor::resolved() consults.
std::atomic<bool> darkAppearance{false};

QFont systemFont(int pixelSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Only the pixel size is changed; family and other traits come from the platform's general
    // font.
    font.setPixelSize(pixelSize);
    return font;
}

// The platform's named colours, resolved the way each table entry uses them.
const Color white = Color::grey(1.0);
const Color black = Color::grey(0.0);
const Color lightGray = Color::grey(2.0 / 3.0);
const Color darkGray = Color::grey(1.0 / 3.0);
const Color systemBackgroundDark = Color::grey(0.0);
const Color systemBlueDark = Color::rgb255(10, 132, 255);

// Empty names, names with a slash, backslash or NUL byte, and names starting with a dot are
// refused; the character set is built with length 3 because a plain literal would stop at the NUL.
std::optional<QImage> loadResourceImage(const std::string& name)
{
    // Preset files name the image: keep the look-up inside the resources,
    // whichever separator the file was written with.
    if (name.empty() || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos || name.front() == '.')
        return std::nullopt;
    const std::filesystem::path folder = platform::Folders::resources();
    // Tries the name as given, then with .png appended: "quarter" tries quarter, then quarter.png.
    for (const std::string& candidate : {name, name + ".png"}) {
        QImage image(QString::fromStdString((folder / candidate).string()));
        // A missing or unreadable file gives a null image, so the next candidate is tried.
        if (!image.isNull())
            return image;
    }
    return std::nullopt;
}

} // namespace

const QFont& Look::smallSystemFont()
{
    // Built on the first call; C++ makes this initialisation run once even with concurrent
    // callers.
    static const QFont font = systemFont(14);
    return font;
}

const QFont& Look::largeSystemFont()
{
    static const QFont font = systemFont(24);
    return font;
}

const Color& Look::accentBlue()
{
    static const Color color = Color::rgb255(26, 73, 152);
    return color;
}

const Color& Look::warmGrey()
{
    static const Color color = Color::rgb255(149, 148, 144);
    return color;
}

const Color& Look::paleGrey()
{
    static const Color color = Color::rgb255(230, 232, 230);
    return color;
}

QColor Look::accentBlueColor()
{
    return accentBlue().toQColor();
}

// Each use defines an accessor whose pair is built on its first call, so values from other
// accessors, such as accentBlue(), already exist when read.
#define TACTIVO_DYNAMIC_COLOR(name, lightValue, darkValue)                                                             \
    const DynamicColor& Look::name()                                                                                   \
    {                                                                                                                  \
        static const DynamicColor color(lightValue, darkValue);                                                        \
        return color;                                                                                                  \
    }

// Later entries reuse earlier pairs: the grid row's light value resolves to paleGrey and the
// slider's dark value to systemBackgroundDark.
TACTIVO_DYNAMIC_COLOR(mutedGreyDynamic, warmGrey(), Color::grey(0.2))
TACTIVO_DYNAMIC_COLOR(panelBackgroundDynamic, paleGrey(), systemBackgroundDark)
TACTIVO_DYNAMIC_COLOR(currentPageDotDynamic, white, lightGray)
TACTIVO_DYNAMIC_COLOR(pageDotDynamic, black, darkGray)
TACTIVO_DYNAMIC_COLOR(tabTintDynamic, accentBlue(), white)
TACTIVO_DYNAMIC_COLOR(knobDynamic, accentBlue(), lightGray)
TACTIVO_DYNAMIC_COLOR(labelTextDynamic, black, lightGray)
TACTIVO_DYNAMIC_COLOR(linkBlueDynamic, accentBlue(), systemBlueDark)
TACTIVO_DYNAMIC_COLOR(arrowGreyDynamic, Color::grey(0.71), lightGray)
TACTIVO_DYNAMIC_COLOR(infoButtonDynamic, Color::grey(0.2), white)
TACTIVO_DYNAMIC_COLOR(gridRowBackgroundDynamic, panelBackgroundDynamic().resolved(false), Color::grey(0.2))
TACTIVO_DYNAMIC_COLOR(sliderBackgroundDynamic, white, panelBackgroundDynamic().resolved(true))

#undef TACTIVO_DYNAMIC_COLOR

bool Look::isDarkAppearance()
{
    return darkAppearance.load();
}

void Look::setDarkAppearance(bool dark)
{
    darkAppearance.store(dark);
}

Look::NoteValueImage Look::noteValueImage(std::int64_t numerator, std::int64_t denominator,
                                          const std::optional<std::string>& imageName)
{
    if (imageName) {
        // A name that is refused or fails to load falls through to the drawn glyph.
        if (auto image = loadResourceImage(*imageName))
            return {std::move(image), 10.0};
    }
    const QRectF frame(0, 0, 300, 200);
    using Kit = TactivoStyleKit;
    QImage (*draw)(const QRectF&, qreal) = nullptr;
    // Pairs are matched as given, not reduced: 2/2 or 2/4 match nothing and return no image.
    if (numerator == 1 && denominator == 1)
        draw = Kit::imageOfQuarterNote;
    else if (numerator == 2 && denominator == 1)
        draw = Kit::imageOfEighthNote;
    else if (numerator == 4 && denominator == 1)
        draw = Kit::imageOfSixteenthNote;
    else if (numerator == 3 && denominator == 1)
        draw = Kit::imageOfEighthTriplet;
    else if (numerator == 3 && denominator == 2)
        draw = Kit::imageOfQuarterTriplet;
    else if (numerator == 1 && denominator == 2)
        draw = Kit::imageOfHalfNote;
    else if (numerator == 1 && denominator == 3)
        draw = Kit::imageOfDottedHalf;
    else if (numerator == 1 && denominator == 4)
        draw = Kit::imageOfWholeNote;
    else if (numerator == 2 && denominator == 3)
        draw = Kit::imageOfDottedQuarter;
    else if (numerator == 4 && denominator == 3)
        draw = Kit::imageOfDottedEighth;
    if (!draw)
        return {std::nullopt, -1.0};
    // The glyph is drawn into the fixed 300 by 200 frame at scale 1.0.
    return {draw(frame, 1.0), 3.0};
}

} // namespace tactivo

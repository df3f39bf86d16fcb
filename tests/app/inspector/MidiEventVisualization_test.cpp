/*
 * Checks how MIDI notes are drawn on the inspector timeline, each test painting a list of notes
 * alone on white and reading pixels at known places. The helper builds notes that differ only in
 * start and length, and the fixture always paints samples 100000 to 104000 with 44100 as the last
 * argument, which the second test shows bounds how long before the range a note may begin and
 * still be drawn.
 */
#include "app/inspector/MidiEventVisualization.h"

#include "app/inspector/InspectorLook.h"
#include "tests/app/inspector/TimelineProbe.h"

#include <gtest/gtest.h>

#include <vector>

namespace tactivo {
namespace {

using namespace timeline_probe;

MIDIInputEvent note(double position, double length)
{
    // The fields before position and length are held fixed, so only where a note starts and how
    // long it lasts vary between tests.
    return MIDIInputEvent{60, 1, 100, position, length};
}

// 400 points over samples 100000...104000 (10 samples a point), 100 high.
class MidiLayer : public ::testing::Test {
protected:
    void SetUp() override { useAppearance("light"); }

    QImage draw(std::vector<MIDIInputEvent> events)
    {
        const TimelineEvents<MIDIInputEvent> list(std::move(events));
        return paintOnWhite(400, 100, [&](QPainter& painter) {
            // At 10 samples a point, sample 101000 maps to x 100 and a 1000-sample note ends at x
            // 200.
            MidiEventVisualization::paint(painter, QSizeF(400, 100), list, 100000.0, 104000.0, 44100.0);
        });
    }
};

TEST_F(MidiLayer, ANoteIsAWedgeOverTheUpperHalfPointingRightByItsLength)
{
    // From x 100 over 0...50, its tip at (200, 25).
    const QImage image = draw({note(101000.0, 1000.0)});
    const QColor wedge = overWhite(InspectorLook::red(0.5));
    EXPECT_TRUE(near(image.pixelColor(102, 3), wedge));
    EXPECT_TRUE(near(image.pixelColor(102, 47), wedge));
    EXPECT_TRUE(near(image.pixelColor(195, 25), wedge));
    EXPECT_TRUE(isWhite(image.pixelColor(195, 5))) << "above the slope";
    EXPECT_TRUE(isWhite(image.pixelColor(98, 25))) << "left of the start";
    EXPECT_FALSE(hasInk(image, 0, 52, 400, 100)) << "the lower half stays free";
}

TEST_F(MidiLayer, NotesThatBeganJustInsideTheLeadAreDrawnAndOnesOutsideAreNot)
{
    // Both reach into the range; only the one that began less than 44100
    // samples before it is drawn.
    EXPECT_TRUE(near(draw({note(70000.0, 40000.0)}).pixelColor(5, 25), overWhite(InspectorLook::red(0.5))));
    // Starts 50000 samples before the range, past the 44100 lead, so nothing is drawn even though
    // the note lasts until 110000.
    EXPECT_FALSE(hasInk(draw({note(50000.0, 60000.0)}), 0, 0, 400, 100));
    // 100000 minus 44100 is 55900, so this note sits exactly on the lead boundary, and it is still
    // drawn.
    EXPECT_TRUE(hasInk(draw({note(55900.0, 45200.0)}), 0, 0, 400, 100)) << "44100 before: still in";
    // One sample past the end of the range.
    EXPECT_FALSE(hasInk(draw({note(104001.0, 10.0)}), 0, 0, 400, 100)) << "after the range";
}

} // namespace
} // namespace tactivo

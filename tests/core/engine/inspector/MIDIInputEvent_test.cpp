/*
 * Checks that equal MIDIInputEvent values hash alike and compare equal, and that changing a field,
 * or swapping the first two, gives a distinct event.
 */
#include "core/engine/inspector/MIDIInputEvent.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tactivo {
namespace {

TEST(MIDIInputEvent, EqualEventsHashAlikeSoASetKeepsOneOfThem)
{
    std::unordered_set<MIDIInputEvent> notes;
    notes.insert(MIDIInputEvent{60, 9, 100, 4800.0, 0.0});
    notes.insert(MIDIInputEvent{60, 9, 100, 4800.0, 0.0});
    notes.insert(MIDIInputEvent{60, 9, 101, 4800.0, 0.0});
    notes.insert(MIDIInputEvent{60, 9, 100, 4801.0, 0.0});
    notes.insert(MIDIInputEvent{9, 60, 100, 4800.0, 0.0});

    // Only the two identical inserts collapse, leaving four.
    EXPECT_EQ(notes.size(), 4u);
    EXPECT_EQ(std::hash<MIDIInputEvent>{}(MIDIInputEvent{1, 2, 3, 4.0, 5.0}),
              std::hash<MIDIInputEvent>{}(MIDIInputEvent{1, 2, 3, 4.0, 5.0}));
    EXPECT_NE(std::hash<MIDIInputEvent>{}(MIDIInputEvent{1, 2, 3, 4.0, 5.0}),
              std::hash<MIDIInputEvent>{}(MIDIInputEvent{2, 1, 3, 4.0, 5.0}));
}

} // namespace
} // namespace tactivo

/*
 * Checks two kinds of equality. Each MetronomeEvent gets a 36-character identifier when it is
 * built, so two events made from the same arguments differ, while a copy equals its source until
 * one field changes. MetronomeEventType equality tells apart both the factory used and each
 * argument passed to it.
 */
#include "core/engine/inspector/MetronomeEvent.h"

#include <gtest/gtest.h>

#include <vector>

namespace tactivo {
namespace {

TEST(MetronomeEvent, EveryEventGetsItsOwnIdentifierWhichEqualityCompares)
{
    const MetronomeEvent first(MetronomeEventType::beat(0, 0, 0, false), 100.0, 50.0);
    const MetronomeEvent second(MetronomeEventType::beat(0, 0, 0, false), 100.0, 50.0);

    EXPECT_EQ(first.id.size(), 36u);
    EXPECT_NE(first.id, second.id);
    // Identical constructor arguments still compare unequal, so event equality takes the
    // identifier into account.
    EXPECT_NE(first, second);

    MetronomeEvent copy = second;
    EXPECT_EQ(copy, second);
    // Changing lengthInSamples alone breaks equality with the copied-from event, so the comparison
    // covers that field as well as the identifier.
    copy.lengthInSamples = 51.0;
    EXPECT_NE(copy, second);
}

TEST(MetronomeEventType, EqualityComparesTheCaseAndEveryPayloadField)
{
    // Each entry differs from the others by its factory or by one argument; the nested loop
    // expects equality only where i equals j, and names the index pair of any mismatch.
    const std::vector<MetronomeEventType> distinct = {
        MetronomeEventType::subdivision("A", 0, 2, -1),
        MetronomeEventType::subdivision("B", 0, 2, -1),
        MetronomeEventType::subdivision("A", 1, 2, -1),
        MetronomeEventType::subdivision("A", 0, 3, -1),
        MetronomeEventType::subdivision("A", 0, 2, 5),
        MetronomeEventType::beat(1, 1, 1, false),
        MetronomeEventType::beat(1, 1, 1, true),
        MetronomeEventType::beat(2, 1, 1, false),
        MetronomeEventType::peak(-1, -1, -1),
        MetronomeEventType::peak(-1, 0, -1),
        MetronomeEventType::measure(1),
        MetronomeEventType::measure(2),
        MetronomeEventType::placeholder(),
    };
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        for (std::size_t j = 0; j < distinct.size(); ++j) {
            EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << " vs " << j;
        }
    }
    EXPECT_EQ(MetronomeEventType::measure(1).kind(), MetronomeEventType::Kind::measure);
    EXPECT_EQ(MetronomeEventType::measure(1), MetronomeEventType::measure(1));
}

} // namespace
} // namespace tactivo

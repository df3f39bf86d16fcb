/*
 * Checks arrayBinding, which presents an integer binding as a one-column row list: get wraps the
 * integer in a one-element vector, and set writes back only the first element and skips an empty
 * vector.
 */
#include "app/editors/Binding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tactivo {
namespace {

TEST(ArrayBinding, ReadsTheIntegerAsOneRowAndWritesTheFirstRowBack)
{
    std::int64_t stored = 7;
    int writes = 0;
    const Binding<std::int64_t> integer{[&] { return stored; },
                                        [&](const std::int64_t& value) {
                                            stored = value;
                                            ++writes;
                                        }};
    const Binding<std::vector<int>> rows = arrayBinding(integer);

    EXPECT_EQ(rows.get(), std::vector<int>{7});
    rows.set({3});
    EXPECT_EQ(stored, 3);
    EXPECT_EQ(rows.get(), std::vector<int>{3});
    rows.set({5, 9}); // only the first column is the integer's
    EXPECT_EQ(stored, 5);
    rows.set({});
    EXPECT_EQ(stored, 5);
    // Two, not three: set({}) never reached the setter.
    EXPECT_EQ(writes, 2);
}

} // namespace
} // namespace tactivo

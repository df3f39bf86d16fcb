#include "core/engine/render/ZeroedArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "core/engine/render/ClickTrack.h"
#include "core/engine/render/MixPlan.h"

namespace tactivo {
namespace {

// The tables taken from calloc are only right while their defaults are zero
// bytes: a member given another default would start wrong, silently.
template <class T> bool defaultIsZeroBytes()
{
    auto value = std::make_unique<T>();
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.get());
    return std::all_of(bytes, bytes + sizeof(T), [](unsigned char byte) { return byte == 0; });
}

TEST(ZeroedArray, TheTablesItHoldsDefaultToZeroBytes)
{
    EXPECT_TRUE(defaultIsZeroBytes<ClickTrack>());
    EXPECT_TRUE(defaultIsZeroBytes<MixPlan>());
}

TEST(ZeroedArray, ATableTakenFromItIsInItsDefaultState)
{
    auto tracks = makeZeroedArray<ClickTrack>(4);
    EXPECT_FALSE(tracks[3].inUse);
    EXPECT_EQ(tracks[3].clickCount, 0u);
    EXPECT_EQ(tracks[3].clicks[511].position, 0.0);
    auto plans = makeZeroedArray<MixPlan>(2);
    EXPECT_EQ(plans[1].stepCount, 0u);
    EXPECT_EQ(plans[1].steps[0].samples, nullptr);
    EXPECT_EQ(plans[1].steps[0].kind, MixPlan::Kind::silence);
}

} // namespace
} // namespace tactivo

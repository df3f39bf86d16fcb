#pragma once

#include <concepts>
#include <cstdint>
#include <string>

namespace tactivo::platform {

// Numbers in console lines print the way the system always has, whatever the
// locale: the shortest text that reads back to the same value, a float with a
// whole value keeps ".0" (80 -> "80.0"), exponent form for magnitudes below
// 1e-4 ("1e-05") or above 2^24 (float) / 2^53 (double) ("1e+16"),
// "inf", "-inf", "nan".
std::string formatNumber(float value);
std::string formatNumber(double value);
std::string formatNumber(std::int64_t value);
std::string formatNumberUnsigned(std::uint64_t value);

// Every other integer type prints as its decimal value; bool is not a number.
template <std::integral Integer>
requires(!std::same_as<Integer, bool> && !std::same_as<Integer, std::int64_t>) std::string formatNumber(Integer value)
{
    if constexpr (std::is_signed_v<Integer>)
        return formatNumber(static_cast<std::int64_t>(value));
    else
        return formatNumberUnsigned(static_cast<std::uint64_t>(value));
}

} // namespace tactivo::platform

/*
 * Formats numbers for console lines independently of the locale. std::to_chars gives the shortest
 * round-trip digits, and formatFloating rearranges them into plain decimal or exponent form. The
 * float and double overloads differ only in the largest magnitude still printed plainly, and
 * integers go straight through to_chars.
 */
#include "platform/foundation/NumberFormatting.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace tactivo::platform {

namespace {

// Lays out the shortest round-trip digits of a finite value the way the
// system's number descriptions do: plain decimal with at least one digit after
// the point, or d.ddde±XX outside the plain range.
template <typename Floating> std::string formatFloating(Floating value, Floating largestPlain)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";

    std::string result;
    if (std::signbit(value))
        result += '-';
    const Floating magnitude = std::fabs(value);
    // Zero keeps its sign, so -0.0 prints "-0.0".
    if (magnitude == 0)
        return result + "0.0";

    // Shortest digits, in scientific form: "d[.ddd]e±XX".
    char buffer[64];
    // A 64-byte buffer is ample for any scientific float or double, so the error is not checked.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    (void)error;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t exponentAt = text.find('e');
    std::string digits;
    // Drops the point and keeps only the significant digits: "1.25e+02" gives digits "125" and
    // exponent 2.
    for (char c : text.substr(0, exponentAt))
        if (c != '.')
            digits += c;
    int exponent = 0;
    std::string_view exponentText = text.substr(exponentAt + 1);
    if (!exponentText.empty() && exponentText.front() == '+')
        exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    // value = d.ddd × 10^exponent; the plain range starts at 1e-4.
    if (exponent < -4 || magnitude > largestPlain) {
        result += digits.front();
        if (digits.size() > 1) {
            result += '.';
            result.append(digits, 1);
        }
        result += 'e';
        result += exponent < 0 ? '-' : '+';
        const int exponentMagnitude = std::abs(exponent);
        // The exponent is padded to at least two digits.
        if (exponentMagnitude < 10)
            result += '0';
        result += std::to_string(exponentMagnitude);
        return result;
    }

    const int digitCount = static_cast<int>(digits.size());
    // 0.00125 (digits 125, exponent -3) gets "0." and two zeros before the digits: "0.00125".
    if (exponent < 0) {
        result += "0.";
        result.append(static_cast<std::size_t>(-exponent - 1), '0');
        result += digits;
    } else if (exponent + 1 >= digitCount) {
        result += digits;
        result.append(static_cast<std::size_t>(exponent + 1 - digitCount), '0');
        result += ".0";
    } else {
        result.append(digits, 0, static_cast<std::size_t>(exponent + 1));
        result += '.';
        result.append(digits, static_cast<std::size_t>(exponent + 1));
    }
    return result;
}

} // namespace

std::string formatNumber(float value)
{
    return formatFloating(value, 16777216.0f); // 2^24
}

std::string formatNumber(double value)
{
    return formatFloating(value, 9007199254740992.0); // 2^53
}

std::string formatNumber(std::int64_t value)
{
    // 24 bytes hold the 20 characters of the longest int64 or uint64 text.
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    return std::string(buffer, end);
}

std::string formatNumberUnsigned(std::uint64_t value)
{
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    return std::string(buffer, end);
}

} // namespace tactivo::platform

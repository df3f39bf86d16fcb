/*
 * Sends console text to a test sink when one is set and to standard output otherwise, with one
 * mutex around both, and formats numbers for those lines. The double formatter takes the shortest
 * digits that read back to the same value. It writes plain decimals with at least one fractional
 * digit from 1e-4 up to 2^53, and the form d.ddde±XX outside that range. The integer formatter
 * writes plain digits.
 */
#include "widget/WidgetConsole.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tactivo::glintpad {

namespace {

// Guards both the sink and the writes, so swapping the sink cannot meet a write halfway, and lines
// from two threads do not interleave.
std::mutex sinkMutex;
std::function<void(std::string_view)> testSink;

} // namespace

void WidgetConsole::write(std::string_view text)
{
    std::lock_guard lock(sinkMutex);
    if (testSink) {
        testSink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Lines reach a pipe at once, so a watching process sees each read.
    if (!text.empty() && text.back() == '\n')
        std::fflush(stdout);
}

void WidgetConsole::printLine(std::string_view text)
{
    // The newline goes out in the same single call, so a sink receives the whole line at once and
    // stdout is flushed.
    write(std::string(text) + "\n");
}

void WidgetConsole::setSinkForTesting(std::function<void(std::string_view)> sink)
{
    std::lock_guard lock(sinkMutex);
    testSink = std::move(sink);
}

std::string WidgetConsole::formatNumber(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    std::string result;
    // signbit also catches -0.0, which therefore prints as "-0.0".
    if (std::signbit(value))
        result += '-';
    const double magnitude = std::fabs(value);
    if (magnitude == 0)
        return result + "0.0";

    // Shortest round-trip digits in scientific form "d[.ddd]e±XX"; to_chars
    // ignores the C locale, which a Qt program sets from the user's.
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    (void)error;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    // Example: 1234.5 comes out as "1.2345e+03", giving digits "12345" and exponent 3.
    const std::size_t exponentAt = text.find('e');
    std::string digits;
    for (char c : text.substr(0, exponentAt))
        if (c != '.')
            digits += c;
    std::string_view exponentText = text.substr(exponentAt + 1);
    // from_chars does not accept a leading plus sign on an integer, so it is stripped first.
    if (!exponentText.empty() && exponentText.front() == '+')
        exponentText.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    // Plain decimals from 1e-4 up to 2^53, exponent form outside.
    if (exponent < -4 || magnitude > 9007199254740992.0) {
        result += digits.front();
        if (digits.size() > 1) {
            result += '.';
            result.append(digits, 1);
        }
        result += 'e';
        result += exponent < 0 ? '-' : '+';
        const int exponentMagnitude = std::abs(exponent);
        if (exponentMagnitude < 10)
            result += '0';
        result += std::to_string(exponentMagnitude);
        return result;
    }
    const int digitCount = static_cast<int>(digits.size());
    // Examples: 0.00012 (digits 12, exponent -4) gives "0.00012"; 1200 (digits 12, exponent 3)
    // gives "1200.0"; 12.5 (digits 125, exponent 1) gives "12.5".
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

std::string WidgetConsole::formatNumber(std::int64_t value)
{
    // 24 bytes hold the 20 characters of the most negative int64_t.
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    return std::string(buffer, end);
}

} // namespace tactivo::glintpad

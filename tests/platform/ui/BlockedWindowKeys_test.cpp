#include "platform/ui/BlockedWindowKeys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tactivo::platform {
namespace {

// Four keys of a PC keyboard, by keycode: where us has q, x, z and y.
constexpr int keyQ = 24;
constexpr int keyX = 53;
constexpr int keyZ = 52;
constexpr int keyY = 29;

// Each layout's unshifted symbols on those keys.
const std::map<std::string, std::map<int, std::uint32_t>> layouts = {
    {"us", {{keyQ, 'q'}, {keyX, 'x'}, {keyZ, 'z'}, {keyY, 'y'}}},
    {"de", {{keyQ, 'q'}, {keyX, 'x'}, {keyZ, 'y'}, {keyY, 'z'}}},
    {"dvorak", {{keyQ, '\''}, {keyX, 'q'}, {keyZ, ';'}, {keyY, 'f'}}},
    // Cyrillic_shorti, Cyrillic_che, Cyrillic_ya, Cyrillic_en.
    {"ru", {{keyQ, 0x6ca}, {keyX, 0x6de}, {keyZ, 0x6d1}, {keyY, 0x6ee}}},
    // Non-Latin, but q on another key.
    {"mixed", {{keyQ, 0x6ca}, {keyX, 'q'}, {keyZ, 0x6d1}, {keyY, 0x6ee}}},
};

std::uint32_t shifted(std::uint32_t symbol)
{
    if (symbol >= 'a' && symbol <= 'z')
        return symbol - 0x20;
    if (symbol >= 0x6c0 && symbol <= 0x6df)
        return symbol + 0x20;
    return symbol;
}

// The core mapping the X server makes of one or two layouts: two levels
// of each group, keycodes 8 to 255; a key of one group has its symbols
// in the second group's place too.
std::vector<std::uint32_t> coreMapping(const std::vector<std::string>& groups)
{
    constexpr int perKey = 4;
    std::vector<std::uint32_t> symbols(248 * perKey, 0);
    for (const auto& [code, symbol] : layouts.at(groups.front())) {
        for (std::size_t group = 0; group < 2; ++group) {
            const std::uint32_t own = group < groups.size() ? layouts.at(groups[group]).at(code) : symbol;
            symbols[static_cast<std::size_t>((code - 8) * perKey) + group * 2] = own;
            symbols[static_cast<std::size_t>((code - 8) * perKey) + group * 2 + 1] = shifted(own);
        }
    }
    return symbols;
}

struct Case {
    const char* what;
    std::vector<std::string> groups;
    int active;
    int keycode;
    bool control;
    int expected;
};

TEST(BlockedWindowKeys, readsTheLetterAShortcutMeans)
{
    const std::vector<Case> cases = {
        {"us", {"us"}, 0, keyQ, true, Qt::Key_Q},
        {"us without Control", {"us"}, 0, keyQ, false, Qt::Key_Q},
        {"de: z and y swapped", {"de"}, 0, keyY, true, Qt::Key_Z},
        {"de: y", {"de"}, 0, keyZ, true, Qt::Key_Y},
        {"dvorak: q where us has x", {"dvorak"}, 0, keyX, true, Qt::Key_Q},
        {"dvorak: no letter where us has q", {"dvorak"}, 0, keyQ, true, 0},
        {"ru active, us second", {"ru", "us"}, 0, keyQ, true, Qt::Key_Q},
        {"ru active, us second, without Control", {"ru", "us"}, 0, keyQ, false, 0},
        {"us and ru, ru active", {"us", "ru"}, 1, keyQ, true, Qt::Key_Q},
        {"us and ru, ru active, without Control", {"us", "ru"}, 1, keyQ, false, 0},
        {"us and ru, us active", {"us", "ru"}, 0, keyQ, true, Qt::Key_Q},
        {"us and ru, us active, without Control", {"us", "ru"}, 0, keyX, false, Qt::Key_X},
        // Qt takes the other group's first Latin symbol, here no letter.
        {"dvorak and ru, ru active", {"dvorak", "ru"}, 1, keyQ, true, 0},
        {"dvorak and ru, ru active: q where us has x", {"dvorak", "ru"}, 1, keyX, true, Qt::Key_Q},
        {"de and ru, ru active", {"de", "ru"}, 1, keyY, true, Qt::Key_Z},
        // The active group has a q of its own: one key makes Ctrl+Q, not two.
        {"a q in the active group elsewhere", {"mixed", "us"}, 0, keyQ, true, 0},
        {"a q in the active group", {"mixed", "us"}, 0, keyX, true, Qt::Key_Q},
        {"a key beyond the mapping", {"us"}, 0, 7, true, 0},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint32_t> symbols = coreMapping(c.groups);
        const CoreKeyMap map{symbols, 4, 8};
        EXPECT_EQ(shortcutLetter(map, c.keycode, c.active, c.control), c.expected) << c.what;
    }
}

} // namespace
} // namespace tactivo::platform

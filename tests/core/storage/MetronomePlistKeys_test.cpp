/*
 * Checks that each MetronomePlistKeys case has its stored text, hashes the same as that text, and
 * is found again by fromRawValue. It then checks that texts which are not stored keys find no
 * case.
 */
#include "core/storage/MetronomePlistKeys.h"

#include <gtest/gtest.h>

#include <string>

namespace tactivo {
namespace {

// The key texts are what older settings stores and metronome packages hold.
TEST(MetronomePlistKeys, EveryCaseHasItsStoredTextAndIsFoundByIt)
{
    const std::pair<MetronomePlistKeys, std::string_view> table[] = {
        {MetronomePlistKeys::metronomes, "metronomes"},
        {MetronomePlistKeys::fileType, "file_type"},
        {MetronomePlistKeys::currentMetronome, "current_metronome"},
        {MetronomePlistKeys::savedMetronomes, "saved_metronomes"},
        {MetronomePlistKeys::presetSubdivisions, "preset_subdivisions"},
        {MetronomePlistKeys::metronomeName, "metronome_name"},
        {MetronomePlistKeys::presetName, "preset_name"},
        {MetronomePlistKeys::presetImage, "preset_image_name"},
        {MetronomePlistKeys::playlists, "playlists"},
        {MetronomePlistKeys::playlist_name, "playlist_name"},
        {MetronomePlistKeys::songs, "songs"},
    };
    // Tying the table size to count makes a case added without a row here fail the test.
    ASSERT_EQ(std::size(table), MetronomePlistKeys::count);
    for (const auto& [key, text] : table) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(key.rawValue(), text);
        // A key and its text must hash alike, so either can be used to look up the same entry.
        EXPECT_EQ(std::hash<MetronomePlistKeys>{}(key), std::hash<std::string_view>{}(text));
        auto found = MetronomePlistKeys::fromRawValue(text);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->value(), key.value());
    }
}

TEST(MetronomePlistKeys, TextsThatAreNoKeyFindNothing)
{
    // Case names are not the stored texts; "masterVolume" is a settings key.
    for (std::string_view text : {"", "fileType", "presetImage", "Songs", "songs ", "masterVolume"}) {
        SCOPED_TRACE(std::string(text));
        EXPECT_FALSE(MetronomePlistKeys::fromRawValue(text).has_value());
    }
}

} // namespace
} // namespace tactivo

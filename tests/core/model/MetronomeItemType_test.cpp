#include "core/model/MetronomeItemType.h"

#include <unordered_set>

#include <gtest/gtest.h>

#include "core/model/Playlist.h"

namespace tactivo {
namespace {

TEST(MetronomeItemType, FileNames)
{
    struct Case {
        MetronomeItemType type;
        const char* name;
        const char* filename;
    };
    // In Ballad: 3/4 <slow> the colon, slash and angle brackets go and the spaces stay, giving
    // Ballad 34 slow. A name made only of removed characters, like the empty name, leaves just the
    // extension.
    for (const Case& c : std::vector<Case>{
             {MetronomeItemType::metronome, "Ballad: 3/4 <slow>", "Ballad 34 slow.metronome"},
             {MetronomeItemType::subdivision, "Ballad: 3/4 <slow>", "Ballad 34 slow.preset"},
             {MetronomeItemType::playlist, "Ballad: 3/4 <slow>", "Ballad 34 slow.playlist"},
             {MetronomeItemType::metronome, "/\\:?%*|\"<>", ".metronome"},
             {MetronomeItemType::metronome, "", ".metronome"},
             {MetronomeItemType::playlist, "Take 2.5", "Take 2.5.playlist"},
             // Everything outside the ten characters stays, untrimmed.
             {MetronomeItemType::metronome, " Étude #1; ~x's & (y) [z]! ", " Étude #1; ~x's & (y) [z]! .metronome"},
         }) {
        EXPECT_EQ(c.type.filenameForName(c.name), c.filename) << c.name;
    }
}

TEST(MetronomeItemType, CasesAreDistinctAndHashable)
{
    std::unordered_set<MetronomeItemType> types = {MetronomeItemType::metronome, MetronomeItemType::subdivision,
                                                   MetronomeItemType::playlist};
    EXPECT_EQ(types.size(), 3u);
    EXPECT_TRUE(MetronomeItemType(MetronomeItemType::playlist) == MetronomeItemType::playlist);
}

TEST(MetronomeItem, FilenameUsesTheItemsNameAndKind)
{
    Playlist playlist("Gig: Friday", {});
    EXPECT_EQ(playlist.filename(), "Gig Friday.playlist");
    playlist.setName("Set*2");
    EXPECT_EQ(playlist.playlistName, "Set*2");
    EXPECT_EQ(playlist.filename(), "Set2.playlist");
}

} // namespace
} // namespace tactivo

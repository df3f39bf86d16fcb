/*
 * Unit tests for how FileSystemItem derives display names, URLs, equality, hashing and sort order
 * from its type, optional metronome item, optional directory and optional sub-folder. The helpers
 * file and folder wrap the constructor's argument order (type, item, directory, inCloud,
 * subdirectory), so each test varies only what it checks. Every test runs inside the
 * TemporaryStore fixture, and URLs are expected under its local path. The URL tests also check the
 * disk, because asking for a file's URL creates its folders while asking for a folder's URL
 * creates nothing.
 */
#include "core/storage/FileSystemItem.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/storage/TemporaryStore.h"

namespace tactivo {
namespace {

namespace fs = std::filesystem;
using Directory = MetronomeFileSystemInterface::Directory;

// Only metronomeName is set, so any name the entry reports can come only from this argument.
Metronome namedMetronome(const std::string& name)
{
    Metronome metronome;
    metronome.metronomeName = name;
    return metronome;
}

// Defaults to the metronomes directory, no sub-folder and the local store. Passing std::nullopt as
// the item gives an entry that has no metronome item at all.
FileSystemItem file(std::optional<AnyMetronomeItem> item, std::optional<Directory> directory = Directory::metronomes,
                    std::optional<std::string> subdirectory = std::nullopt, bool inCloud = false)
{
    return FileSystemItem(FileSystemItemType::file(), std::move(item), directory, inCloud, std::move(subdirectory));
}

// A folder entry carries no item: its name lives inside FileSystemItemType::directory. The
// sub-folder is passed through so tests can show that a folder's name and URL ignore it.
FileSystemItem folder(const std::string& name, std::optional<Directory> directory = Directory::metronomes,
                      std::optional<std::string> subdirectory = std::nullopt)
{
    return FileSystemItem(FileSystemItemType::directory(name), std::nullopt, directory, false, std::move(subdirectory));
}

class FileSystemItemTest : public testing::TemporaryStore { };

TEST_F(FileSystemItemTest, NamesOfFoldersAndFiles)
{
    // A file's name gets its sub-folder and a slash in front. The next line shows that a folder
    // answers only its own name, even when a sub-folder is set.
    EXPECT_EQ(file(namedMetronome("Swing"), Directory::metronomes, "Jazz").nameWithSubdirectory(), "Jazz/Swing");
    EXPECT_EQ(folder("Jazz", Directory::metronomes, "Standards").nameWithSubdirectory(), "Jazz");
    EXPECT_EQ(file(std::nullopt).name(), "");

    FileSystemItem renamedFolder = folder("Jazz");
    // setName on a folder rewrites the directory type itself, since a folder has no item to hold
    // the name.
    renamedFolder.setName("Latin");
    EXPECT_EQ(renamedFolder.type, FileSystemItemType::directory("Latin"));

    Subdivision layer;
    layer.presetName = "Shuffle";
    FileSystemItem preset = file(layer, Directory::presets);
    // For a Subdivision not yet marked as a preset, setName writes subdivisionID. Once
    // isFromPreset is true, name() reads presetName, so the two sides of that flag use different
    // fields.
    preset.setName("Not a preset yet");
    EXPECT_EQ(std::get<Subdivision>(*preset.metronomeItem).subdivisionID, "Not a preset yet");
    std::get<Subdivision>(*preset.metronomeItem).isFromPreset = true;
    EXPECT_EQ(preset.name(), "Shuffle");

    // With no item, name() is empty and setName has nowhere to store the new name.
    FileSystemItem empty = file(std::nullopt);
    empty.setName("Ignored");
    EXPECT_EQ(empty.name(), "");
}

TEST_F(FileSystemItemTest, URLsOfFoldersAndFiles)
{
    // Without a directory there is no URL. With one, a folder's URL is directory/name and the
    // sub-folder argument is dropped.
    EXPECT_EQ(folder("Jazz", std::nullopt).url(), std::nullopt);
    EXPECT_EQ(folder("Jazz", Directory::metronomes, "ignored").url(), local / "metronomes" / "Jazz");
    EXPECT_FALSE(fs::exists(local / "metronomes" / "Jazz")) << "a folder's URL creates nothing";
    EXPECT_EQ(file(std::nullopt).url(), std::nullopt);

    // The colon is removed from "Gig: Friday". A playlist with no directory still lands under
    // playlists with the .playlist extension, so the item's kind chooses the folder.
    Playlist playlist("Gig: Friday", {});
    EXPECT_EQ(file(playlist, std::nullopt).url(), local / "playlists" / "Gig Friday.playlist");
    EXPECT_EQ(file(namedMetronome("Swing"), Directory::metronomes, "Jazz").url(),
              local / "metronomes" / "Jazz" / "Swing.metronome");
    EXPECT_TRUE(fs::is_directory(local / "metronomes" / "Jazz")) << "a file's URL creates its folders";
}

TEST_F(FileSystemItemTest, ExactURLIsAbsentWhereTheStoreRootStandsInForAFolder)
{
    // A 10000-character sub-folder cannot be created, so url() falls back to the store root plus
    // the file name. exactURL() refuses to answer for that entry.
    const FileSystemItem unmakeable = file(namedMetronome("Safe"), Directory::metronomes, std::string(10000, 'x'));
    EXPECT_EQ(unmakeable.url(), local / "Safe.metronome");
    EXPECT_EQ(unmakeable.exactURL(), std::nullopt);

    // Where the folder can be made, exactURL() gives the same path as url().
    const FileSystemItem swing = file(namedMetronome("Swing"), Directory::metronomes, "Jazz");
    EXPECT_EQ(swing.exactURL(), local / "metronomes" / "Jazz" / "Swing.metronome");
    EXPECT_EQ(folder("Jazz").exactURL(), local / "metronomes" / "Jazz");
}

TEST_F(FileSystemItemTest, Equality)
{
    // Equality ignores inCloud but compares sub-folder, directory and name; the following lines
    // add item kind and item presence.
    const FileSystemItem localGroove = file(namedMetronome("Groove"), Directory::metronomes, "Jazz", false);
    EXPECT_TRUE(localGroove == file(namedMetronome("Groove"), Directory::metronomes, "Jazz", true));
    EXPECT_FALSE(localGroove == file(namedMetronome("Groove"), Directory::metronomes, std::nullopt));
    EXPECT_FALSE(localGroove == file(namedMetronome("Groove"), std::nullopt, "Jazz"));
    EXPECT_FALSE(localGroove == file(namedMetronome("Grooves"), Directory::metronomes, "Jazz"));

    Playlist playlist("Groove", {});
    EXPECT_FALSE(localGroove == file(playlist, Directory::metronomes, "Jazz"));
    EXPECT_FALSE(localGroove == file(std::nullopt, Directory::metronomes, "Jazz"));
    // Items count only when the left side holds one.
    EXPECT_TRUE(folder("Groove", Directory::metronomes, "Jazz") == localGroove);
    // The reverse of the line above: with the file on the left its item is compared and the check
    // fails, so operand order changes the result for file–folder pairs.
    EXPECT_FALSE(localGroove == folder("Groove", Directory::metronomes, "Jazz"));
}

TEST_F(FileSystemItemTest, EqualEntriesHashAlikeAndTheSubFolderTellsEntriesApart)
{
    // These two compare equal and differ only in inCloud, so they must hash alike for unordered
    // containers to treat them as one entry.
    const FileSystemItem groove = file(namedMetronome("Groove"));
    const FileSystemItem cloudGroove = file(namedMetronome("Groove"), Directory::metronomes, std::nullopt, true);
    ASSERT_TRUE(groove == cloudGroove);
    EXPECT_EQ(std::hash<FileSystemItem>{}(groove), std::hash<FileSystemItem>{}(cloudGroove));
    // An empty sub-folder is not the absence of one.
    EXPECT_NE(std::hash<FileSystemItem>{}(groove),
              std::hash<FileSystemItem>{}(file(namedMetronome("Groove"), Directory::metronomes, "")));

    // groove and cloudGroove collapse into one element. The Jazz file and the Latin folder stay
    // separate, giving 3.
    const std::unordered_set<FileSystemItem> entries{
        groove, cloudGroove, file(namedMetronome("Groove"), Directory::metronomes, "Jazz"), folder("Latin")};
    EXPECT_EQ(entries.size(), 3u);
}

TEST_F(FileSystemItemTest, EntriesSortByNameInPlainTextOrder)
{
    // Two names start upper-case and two lower-case, to expose how case affects the order.
    std::vector<FileSystemItem> presets;
    for (const char* name : {"shuffle", "Swing", "Backbeat", "ballad"}) {
        Subdivision layer;
        layer.presetName = name;
        layer.isFromPreset = true;
        presets.push_back(file(layer, Directory::presets));
    }
    presets.push_back(folder("Latin", Directory::presets));
    // std::sort uses FileSystemItem's operator<. The expected result shows names compared byte by
    // byte: upper-case letters sort before lower-case ones, and the folder falls between files by
    // its name rather than being grouped first.
    std::sort(presets.begin(), presets.end());
    std::vector<std::string> names;
    for (const FileSystemItem& preset : presets)
        names.push_back(preset.name());
    EXPECT_EQ(names, (std::vector<std::string>{"Backbeat", "Latin", "Swing", "ballad", "shuffle"}));
}

} // namespace
} // namespace tactivo

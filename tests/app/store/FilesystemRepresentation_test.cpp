/*
 * Tests DownloadStatus conversion to and from its case-name text and its hash, and that
 * FilesystemRepresentation equality and hashing use all six fields. It also tests that StoredPath
 * reports the same parts, text and comparisons as the std::filesystem::path it was built from, for
 * plain, doubled-separator, relative, root, empty and trailing-slash spellings.
 */
#include "app/store/FilesystemRepresentation.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tactivo {
namespace {

TEST(FilesystemRepresentation, DownloadStatusesGoByTheirCaseNames)
{
    const std::vector<std::pair<DownloadStatus, std::string>> cases{
        {DownloadStatus::notDownloaded, "notDownloaded"},
        {DownloadStatus::downloaded, "downloaded"},
        {DownloadStatus::downloadedCouldUpdate, "downloadedCouldUpdate"},
        {DownloadStatus::downloading, "downloading"},
    };
    for (const auto& [status, text] : cases) {
        EXPECT_EQ(rawValue(status), text);
        EXPECT_EQ(downloadStatusFromRawValue(text), status);
        // A status hashes the same as its case-name text, so it hashes exactly like its raw value.
        EXPECT_EQ(std::hash<DownloadStatus>{}(status), std::hash<std::string_view>{}(text));
    }
    // Conversion from text is case-sensitive, so "Downloaded" matches no status.
    EXPECT_EQ(downloadStatusFromRawValue("Downloaded"), std::nullopt);
}

TEST(FilesystemRepresentation, EveryFieldCountsForEqualityAndHashing)
{
    const FilesystemRepresentation base{FilesystemRepresentation::FileType::file,
                                        "a.metronome",
                                        "/store/metronomes/a.metronome",
                                        "/store",
                                        {"metronomes"},
                                        DownloadStatus::downloaded};
    // Each of the six copies changes exactly one field, so any field left out of equality or
    // hashing fails here.
    std::vector<FilesystemRepresentation> variants(6, base);
    variants[0].filetype = FilesystemRepresentation::FileType::directory;
    variants[1].filename = "b.metronome";
    variants[2].url = "/store/metronomes/b.metronome";
    variants[3].baseURL = "/other";
    variants[4].subdirectories = {"metronomes", "Live"};
    variants[5].downloaded = DownloadStatus::downloading;

    // The two copies of base collapse to one element, and the six variants add six more, giving 7.
    std::unordered_set<FilesystemRepresentation> set{base, base};
    for (const FilesystemRepresentation& variant : variants) {
        EXPECT_FALSE(variant == base);
        set.insert(variant);
    }
    EXPECT_EQ(set.size(), 7u);
    FilesystemRepresentation copy = base;
    EXPECT_EQ(std::hash<FilesystemRepresentation>{}(copy), std::hash<FilesystemRepresentation>{}(base));
}

// A stored path answers as the path it was made from, whatever its spelling.
TEST(StoredPath, AnswersAsThePathItWasMadeFrom)
{
    // text is a copy per step because the list mixes literals; the spellings cover doubled
    // separators, ".", relative, root, empty and trailing slash.
    for (const std::string text : {"/store/metronomes/Live/Set 2/Encore.metronome", "/store//metronomes/./a.preset",
                                   "relative/b", "/", "", "/store/metronomes/Live/"}) {
        SCOPED_TRACE(text);
        const std::filesystem::path path(text);
        const StoredPath stored(path);
        EXPECT_EQ(stored.path(), path);
        // The native text is kept exactly as given, with no normalising of "//" or ".".
        EXPECT_EQ(std::filesystem::path(stored).native(), text);
        EXPECT_EQ(stored.string(), text);
        EXPECT_STREQ(stored.c_str(), text.c_str());
        EXPECT_EQ(stored.empty(), path.empty());
        EXPECT_EQ(stored.is_absolute(), path.is_absolute());
        EXPECT_EQ(stored.filename(), path.filename());
        EXPECT_EQ(stored.stem(), path.stem());
        EXPECT_EQ(stored.parent_path(), path.parent_path());
        EXPECT_TRUE(stored == path);
        EXPECT_TRUE(stored == StoredPath(text));
    }
    // Compared with a path it goes by the path's rules; between stored paths, by the text.
    EXPECT_TRUE(StoredPath("/store//a.metronome") == std::filesystem::path("/store/a.metronome"));
    EXPECT_FALSE(StoredPath("/store/a.metronome") == std::filesystem::path("/store/b.metronome"));
    EXPECT_FALSE(StoredPath("/store/a.metronome") == StoredPath("/store/b.metronome"));
    const StoredPath original("/store/a.metronome");
    const StoredPath copy = original;
    // A copy shares its text with the original, while a StoredPath built separately from equal
    // text does not.
    EXPECT_TRUE(copy.sharesTextWith(original));
    EXPECT_FALSE(StoredPath("/store/a.metronome").sharesTextWith(original));
}

} // namespace
} // namespace tactivo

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
        EXPECT_EQ(std::hash<DownloadStatus>{}(status), std::hash<std::string_view>{}(text));
    }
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
    std::vector<FilesystemRepresentation> variants(6, base);
    variants[0].filetype = FilesystemRepresentation::FileType::directory;
    variants[1].filename = "b.metronome";
    variants[2].url = "/store/metronomes/b.metronome";
    variants[3].baseURL = "/other";
    variants[4].subdirectories = {"metronomes", "Live"};
    variants[5].downloaded = DownloadStatus::downloading;

    std::unordered_set<FilesystemRepresentation> set{base, base};
    for (const FilesystemRepresentation& variant : variants) {
        EXPECT_FALSE(variant == base);
        set.insert(variant);
    }
    EXPECT_EQ(set.size(), 7u);
    FilesystemRepresentation copy = base;
    EXPECT_EQ(std::hash<FilesystemRepresentation>{}(copy), std::hash<FilesystemRepresentation>{}(base));
}

} // namespace
} // namespace tactivo

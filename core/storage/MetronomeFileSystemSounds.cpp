// Sound and export files: imported sounds, export URLs and names, removal.
#include <algorithm>
#include <memory>
#include <system_error>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/StorageFiles.h"
#include "core/storage/StoreFolders.h"
#include "platform/foundation/Console.h"

namespace tactivo {

namespace fs = std::filesystem;

namespace {

// Returns the top-level entries of a store folder without hidden names. Gives nullopt when the
// folder URL or its listing is unavailable; a listing failure is also printed.
std::optional<std::vector<fs::path>> visibleFileURLs(Directory directory, bool inCloud)
{
    std::optional<fs::path> folder =
        MetronomeFileSystemInterface::urlForDirectory(directory, inCloud, std::nullopt, true);
    if (!folder)
        return std::nullopt;
    std::error_code error;
    std::optional<std::vector<fs::path>> contents = StoreFolders::contents(*folder, error);
    if (!contents) {
        platform::Console::printLine("Error while enumerating files " + folder->string() + ": " + error.message());
        return std::nullopt;
    }
    std::erase_if(*contents, StoreFolders::isHiddenName);
    return contents;
}

// Always the local exports folder, never the cloud one.
std::optional<fs::path> exportsFileURL(const std::string& filename)
{
    std::optional<fs::path> folder =
        MetronomeFileSystemInterface::urlForDirectory(Directory::exports, false, std::nullopt, true);
    if (!folder)
        return std::nullopt;
    return *folder / filename;
}

// What stands in the exports folder is the user's, a folder of that name
// included: the first of "stem", "stem (2)", ... that is free.
std::optional<fs::path> firstFreeExportURL(std::string stem, const std::string& extension)
{
    // Ends with nullopt if the exports folder cannot be had. Otherwise each pass runs the stem
    // through duplicateName: "Tactivo MIDI.mid", then "Tactivo MIDI (2).mid", "Tactivo MIDI
    // (3).mid".
    std::optional<fs::path> url = exportsFileURL(stem + extension);
    while (url && StorageFiles::entryExists(*url)) {
        stem = MetronomeFileSystemInterface::duplicateName(stem);
        url = exportsFileURL(stem + extension);
    }
    return url;
}

} // namespace

// Sound names are file names, ordered by canonical form with ties kept in folder order. An
// unreadable folder gives an empty list.
std::vector<std::string> MetronomeFileSystemInterface::customSounds(bool inCloud)
{
    std::optional<std::vector<fs::path>> urls = visibleFileURLs(Directory::sounds, inCloud);
    if (!urls)
        return {};
    std::vector<std::pair<std::string, std::string>> names;
    for (const fs::path& url : *urls) {
        std::string name = url.filename().string();
        names.emplace_back(StoreFolders::canonicalForm(name), name);
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& lhs, const auto& rhs) { return lhs.first < rhs.first; });
    std::vector<std::string> result;
    for (auto& name : names)
        result.push_back(std::move(name.second));
    return result;
}

// Copies into the sounds folder under the source's own file name. Throws filesystem_error when
// that name is not a plain component, when there is no sounds folder, or when the copy reports
// failure.
void MetronomeFileSystemInterface::copySample(const fs::path& fromURL, bool inCloud)
{
    const std::string name = fromURL.filename().string();
    if (!StorageFiles::isPlainPathComponent(name))
        throw fs::filesystem_error("Not a sound file name", fromURL, std::make_error_code(std::errc::invalid_argument));
    std::optional<fs::path> folder = urlForDirectory(Directory::sounds, inCloud, std::nullopt, true);
    if (!folder)
        throw fs::filesystem_error("No sounds folder", fromURL,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    const fs::path destination = *folder / name;
    std::error_code error;
    if (!StorageFiles::copyWithoutReplacing(fromURL, destination, error))
        throw fs::filesystem_error("Couldn't copy the sound", fromURL, destination, error);
}

// Unlike the other exports, no free name is searched for, so every call gives the same file.
std::optional<fs::path> MetronomeFileSystemInterface::urlForExport()
{
    return exportsFileURL("Tactivo Export.caf");
}

std::optional<fs::path> MetronomeFileSystemInterface::urlForMIDIExport()
{
    return firstFreeExportURL("Tactivo MIDI", ".mid");
}

std::optional<fs::path> MetronomeFileSystemInterface::urlForCompressedExport()
{
    return firstFreeExportURL(compressedExportFileName(), ".m4a");
}

void MetronomeFileSystemInterface::removeOldCompressedFile()
{
    // Nothing: every compressed export has a name of its own
    // (urlForCompressedExport), and one that is there is the user's.
}

// Takes the current time, the default locale and the default time zone from ICU and passes them to
// the overload below.
std::string MetronomeFileSystemInterface::compressedExportFileName()
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString zoneID;
    zone->getID(zoneID);
    std::string zoneName;
    zoneID.toUTF8String(zoneName);
    return compressedExportFileName(std::chrono::system_clock::now(), icu::Locale::getDefault().getName(), zoneName);
}

// The pattern gives a four-digit year, month and day joined by dashes, then the 12-hour hour and
// minutes run together, then the locale's AM/PM marker. If the formatter cannot be built, the date
// part stays empty and only the prefix with a trailing space remains.
std::string MetronomeFileSystemInterface::compressedExportFileName(std::chrono::system_clock::time_point date,
                                                                   const char* locale, std::string_view timeZone)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(icu::UnicodeString("yyyy-MM-dd hhmm a"), icu::Locale(locale), status);
    std::string text;
    if (U_SUCCESS(status)) {
        // adoptTimeZone takes ownership of the zone created here.
        formatter.adoptTimeZone(icu::TimeZone::createTimeZone(
            icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size())))));
        // ICU dates count milliseconds since the Unix epoch, the same origin system_clock uses.
        const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
        icu::UnicodeString formatted;
        formatter.format(static_cast<UDate>(milliseconds.count()), formatted);
        formatted.toUTF8String(text);
    }
    // A marker or digits with a slash would otherwise name a sub-folder.
    std::replace(text.begin(), text.end(), '/', '-');
    return "Tactivo Export " + text;
}

// remove_all deletes a folder along with its contents. Errors go to the console and are not
// thrown.
void MetronomeFileSystemInterface::removeFileIfExists(const fs::path& url)
{
    if (!StorageFiles::entryExists(url))
        return;
    std::error_code error;
    fs::remove_all(url, error);
    if (error)
        platform::Console::printLine(error.message());
}

} // namespace tactivo

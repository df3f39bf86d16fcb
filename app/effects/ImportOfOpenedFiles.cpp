// FileSystemMiddleware::importFile: an opened file brought into the library
// by its extension, through the library's readers, never over an existing item.
#include "app/effects/FileSystemGuards.h"
#include "app/effects/FileSystemMiddleware.h"
#include "app/effects/ImportNameReservation.h"
#include "app/store/SettingsKey.h"
#include "app/store/SharedDefaults.h"
#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/MetronomeMigrationAssistant.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

namespace tactivo {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 7> soundExtensions{"wav", "mp3", "aif", "aiff", "caf", "mp4", "m4a"};

const std::string importedFolder = "Imported";

std::string importedMessage(bool plural)
{
    return std::string("Your metronome") + (plural ? "s" : "") + " file has been imported into Tactivo in the \"" +
           importedFolder + "\" folder";
}

// Errors name the private copy; the user opened the original.
std::string describeError(const std::exception& error, const fs::path& copy, const fs::path& original)
{
    if (const auto* decode = dynamic_cast<const DecodeError*>(&error)) {
        switch (decode->kind()) {
        case DecodeError::Kind::badData:
            return DecodeError::badData(original).what();
        case DecodeError::Kind::noData:
            return DecodeError::noData(original).what();
        case DecodeError::Kind::noFile:
            return DecodeError::noFile(original).what();
        }
    }
    std::string text = error.what();
    const std::string from = copy.string();
    const std::string to = original.string();
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class PrivateCopy {
public:
    explicit PrivateCopy(fs::path file) : file_(std::move(file)) { }
    ~PrivateCopy()
    {
        std::error_code ignored;
        fs::remove_all(file_.parent_path(), ignored);
    }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;
    const fs::path& file() const { return file_; }

private:
    fs::path file_;
};

} // namespace

void FileSystemMiddleware::importFile(const fs::path& url, const DispatchFunction& dispatch)
{
    auto alert = [&dispatch](std::string title, std::string message) {
        dispatch(TactivoActions::route(RouteTypes::showAlert(std::move(title), std::move(message))));
    };
    auto errorAlert = [&alert](const std::string& description) {
        alert("Error", "There was an error importing this file: " + description);
    };

    std::string extension = url.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    const bool isSound = std::find(soundExtensions.begin(), soundExtensions.end(), extension) != soundExtensions.end();
    if (extension != "metronome" && extension != "metronomes" && extension != "preset" && extension != "playlist" &&
        !isSound) {
        alert("Error", "Unsure of file type -- please check the extension");
        return;
    }

    // Read once, from a private copy: the file may be a pipe, huge, or
    // replaced while it is read.
    std::string copyError;
    std::optional<fs::path> copied = FileSystemGuards::privateCopyOfOpenedFile(
        url, isSound ? FileSystemGuards::maximumSoundFileSize : FileSystemGuards::maximumItemFileSize, copyError);
    if (!copied) {
        errorAlert(copyError);
        return;
    }
    PrivateCopy copy(*copied);

    auto defaults = sharedDefaults();
    const bool useCloud = defaults && defaults->boolForKey(SettingsKey(SettingsKey::useCloud).rawValue());

    // Items of earlier imports reach the disk first, so the names chosen
    // here see them.
    waitForLibraryWork();
    ImportNameReservation names;
    auto store = [&](AnyMetronomeItem item, Directory directory, std::optional<std::string> subdirectory) {
        FileSystemItem entry(FileSystemItemType::file(), std::move(item), directory, useCloud, std::move(subdirectory));
        dispatch(TactivoActions::duplicateMetronomeItem(names.reserve(std::move(entry))));
    };
    auto storeMetronomes = [&](const std::vector<Metronome>& metronomes) {
        for (const Metronome& metronome : metronomes)
            store(metronome, Directory::metronomes, importedFolder);
    };

    try {
        if (extension == "metronome" || extension == "metronomes") {
            std::optional<std::vector<Metronome>> package;
            try {
                package = MetronomeFileSystemInterface::convertFileToMetronomePackage(copy.file());
            } catch (const std::exception&) {
                if (extension == "metronomes")
                    throw;
            }
            if (package) {
                storeMetronomes(*package);
                dispatch(TactivoActions::route(RouteTypes::savedScreen()));
                const bool plural = package->size() >= 2;
                alert(std::string("Metronome") + (plural ? "s" : "") + " imported", importedMessage(plural));
                return;
            }
            if (auto older = MetronomeMigrationAssistant::attemptToReadMetronomePackage(copy.file())) {
                storeMetronomes(*older);
            } else {
                store(MetronomeFileSystemInterface::convertFileToMetronome(copy.file()), Directory::metronomes,
                      importedFolder);
            }
            dispatch(TactivoActions::route(RouteTypes::savedScreen()));
            alert("Metronome imported", importedMessage(false));
        } else if (extension == "preset") {
            store(MetronomeFileSystemInterface::convertFileToSubdivision(copy.file()), Directory::presets,
                  std::nullopt);
        } else if (extension == "playlist") {
            store(MetronomeFileSystemInterface::convertFileToPlaylist(copy.file()), Directory::playlists, std::nullopt);
            dispatch(TactivoActions::route(RouteTypes::savedScreen()));
        } else {
            MetronomeFileSystemInterface::copySample(copy.file(), useCloud);
            alert("Sound imported", "Your sound file has been imported into Tactivo.");
        }
    } catch (const std::exception& error) {
        errorAlert(describeError(error, copy.file(), url));
    }
}

} // namespace tactivo

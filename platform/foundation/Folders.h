#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace tactivo::platform {

// Where the platform's standard folders live on Linux (XDG). The environment
// is read on every call; folders we create get mode 0700.
class Folders {
public:
    // The app-group container, root of the local store and of the usage
    // database: $TACTIVO_GROUP_CONTAINER, else
    // $XDG_DATA_HOME/tactivo/group.com.quorbel.tactivo. Created on use.
    static std::filesystem::path groupContainer();
    // The cloud store: $TACTIVO_CLOUD_CONTAINER/Documents; absent when the
    // variable is unset or empty or the container folder does not exist.
    static std::optional<std::filesystem::path> cloudDocuments();
    // $XDG_CACHE_HOME/tactivo. Created on use.
    static std::filesystem::path caches();
    // A private folder made with mkdtemp under $TMPDIR (else /tmp), once per
    // process for each such base; made again if it was removed or is no
    // longer ours (a link, another owner, a mode other than 0700). Each folder
    // made is removed with what it holds when the process exits, if still ours.
    // Throws std::filesystem::filesystem_error when none can be made.
    static std::filesystem::path temporaryDirectory();
    // The same, absent with the reason when none can be made (a read-only
    // or full file system).
    static std::optional<std::filesystem::path> temporaryDirectory(std::error_code& error);
    // Built-in resources: $TACTIVO_RESOURCES, else <prefix>/share/tactivo
    // (prefix = the running binary's folder's parent) when present, else
    // "resources" next to the running binary, else next to its folder.
    static std::filesystem::path resources();
    // $XDG_CONFIG_HOME/tactivo/<storeName>.plist. The folder is not created.
    // Throws std::invalid_argument for a name that is empty, ".", ".." or
    // holds '/' (it must stay inside the folder).
    static std::filesystem::path settingsFile(const std::string& storeName);

    // Creates the folder and any missing parents, each with mode 0700; a
    // failure is logged.
    static void createFolder(const std::filesystem::path& folder);

    // The XDG base folders, with their defaults under $HOME.
    static std::filesystem::path dataHome();
    static std::filesystem::path configHome();
    static std::filesystem::path cacheHome();
};

} // namespace tactivo::platform

#pragma once

#include "widget/UsageDataPoint.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace tactivo::glintpad {

// The usage database the program writes, read by the widget only.
class UsageReader {
public:
    static constexpr const char* databaseFileName = "statsDB.sqlite3";
    // How long a read waits for the program's write to finish.
    static constexpr int busyTimeoutMilliseconds = 2000;

    // The app-group container: $TACTIVO_GROUP_CONTAINER, else
    // $XDG_DATA_HOME/tactivo/group.com.quorbel.tactivo; absent when that
    // folder does not exist (the widget never makes it).
    static std::optional<std::filesystem::path> groupContainer();
    // Where that container is, whether or not it exists.
    static std::filesystem::path groupContainerPath();
    // "statsDB.sqlite3" in the container; absent without a container.
    static std::optional<std::filesystem::path> usageDatabaseURL();

    // Every row of the usage table as the day series, ascending by date.
    // Never fails: an open or prepare that fails gives an empty list, a read
    // that stops early the rows before it, each reported on the console.
    // Opens the file read-only: never creates or changes it.
    static std::vector<UsageDataPoint> readUsage();
};

} // namespace tactivo::glintpad

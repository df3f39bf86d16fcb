#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tactivo {

class Metronome;

// Moves what older releases kept in the standard settings store (saved
// metronomes, presets, playlists and three settings) into item files and the
// app-group store. Class-level operations only.
class MetronomeMigrationAssistant {
public:
    MetronomeMigrationAssistant() = delete;

    // Metronomes named in `defaultMetronomeNames` go to the "Built-in"
    // sub-folder. Item files that already exist are left as they are, so a
    // second run never overwrites what the user changed since.
    static void doMigration(const std::vector<std::string>& defaultMetronomeNames, bool inCloud);
    // Reads two package files from the imports folder and prints what it found.
    static void testPackageImport();
    // The metronomes of a package file; absent when it cannot be read.
    static std::optional<std::vector<Metronome>> attemptToReadMetronomePackage(const std::filesystem::path& fromURL);

    // Sub-folder of migrated metronomes that are not built in (none: top level).
    static const std::optional<std::string>& migrationDirectoryName();
    static const std::string& builtInDirectoryName();
};

} // namespace tactivo

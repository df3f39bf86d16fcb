#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tactivo {

// What one launch asks of the program: files to open, a quick action, a
// continued activity. Later launches hand theirs to the running instance as
// text lines of these three kinds only; nothing received is executed.
struct LaunchRequest {
    std::vector<std::filesystem::path> files;
    std::optional<std::string> shortcut;
    std::optional<std::string> activity;

    // At most this many messages and bytes per message are read from one
    // connection; the rest is dropped.
    static constexpr int maximumMessages = 1024;
    static constexpr int maximumLineLength = 16384;

    // "tactivo [--shortcut TYPE] [--activity TYPE] [FILE|file:URL ...]";
    // relative paths are made absolute against `workingDirectory`. Unknown
    // options are reported in `error`.
    static LaunchRequest fromArguments(const QStringList& arguments, const QString& workingDirectory,
                                       QString* error = nullptr);

    // One line per message: the kind, a blank, the percent-encoded value.
    QByteArray encode() const;
    // Lines of other kinds, values that are no text and over-long lines are
    // skipped; relative paths are refused.
    static LaunchRequest decode(const QByteArray& data);

    bool empty() const { return files.empty() && !shortcut && !activity; }
    friend bool operator==(const LaunchRequest&, const LaunchRequest&) = default;
};

} // namespace tactivo

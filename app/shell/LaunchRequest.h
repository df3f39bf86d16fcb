#pragma once

#include <QByteArray>
#include <QByteArrayView>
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
    // A request too big for one connection goes over in parts: each part
    // carries the same `launch`, and all but the last `more`, so the running
    // instance takes them as the one launch they are.
    std::optional<std::string> launch;
    bool more = false;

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

    // Nothing to open or do (what says how it travelled does not count).
    bool empty() const { return files.empty() && !shortcut && !activity; }
    friend bool operator==(const LaunchRequest&, const LaunchRequest&) = default;
};

// What a launch that could not hand its request over tells the user in a
// dialog: the files it was given that were not opened (a few named in the
// text, all in the details) and why (`why`, as the launch says it).
struct LaunchFailureText {
    QString text;
    QString informativeText;
    QString detailedText;
};
LaunchFailureText describeLaunchFailure(const std::string& why, const std::vector<std::filesystem::path>& notOpened);

// Decodes a request as its bytes arrive, the way `LaunchRequest::decode`
// does all at once: each byte is looked at once, and only the line in hand
// is kept (an over-long one is dropped as it comes).
class LaunchRequestReader {
public:
    void append(QByteArrayView data);
    // Ends an unterminated last line and hands the request over; the reader
    // is spent afterwards.
    LaunchRequest finish();

    // Bytes looked at so far.
    qint64 scannedBytes() const { return scanned_; }
    // Bytes kept for the line in hand.
    qsizetype heldBytes() const { return line_.size(); }

private:
    void endLine();

    LaunchRequest request_;
    QByteArray line_;
    bool overLong_ = false;
    bool full_ = false; // the most messages were read; the rest is ignored
    int messages_ = 0;
    qint64 scanned_ = 0;
};

} // namespace tactivo

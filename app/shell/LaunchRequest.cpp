/*
 * Turns a launch's command-line arguments into a LaunchRequest, writes it as percent-encoded "kind
 * value" lines for the running instance, and reads those lines back, either all at once through
 * decode or piece by piece through LaunchRequestReader. The reader scans each chunk for newlines,
 * keeps only the line in hand, and passes each finished line to takeLine, which takes five kinds
 * and drops any other. The line-length and message-count limits are applied as bytes arrive, so
 * the held line never grows past maximumLineLength. describeLaunchFailure builds the dialog texts
 * for a request that could not be handed over.
 */
#include "app/shell/LaunchRequest.h"

#include <QDir>
#include <QList>
#include <QStringDecoder>
#include <QUrl>

#include <cstring>

namespace tactivo {

namespace {

// Percent-decodes first, then demands strict UTF-8: a decoding error, an empty result or an
// embedded NUL gives no value, so "%FF" and "a%00b" are both refused and their lines dropped.
std::optional<std::string> decodeText(const QByteArray& encoded)
{
    const QByteArray raw = QByteArray::fromPercentEncoding(encoded);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(raw);
    if (utf8.hasError() || text.isEmpty() || text.contains(QChar(0)))
        return std::nullopt;
    return text.toStdString();
}

void takeLine(const QByteArray& line, LaunchRequest& request)
{
    const qsizetype blank = line.indexOf(' ');
    // A blank at index 0 means an empty kind, and -1 means there is no blank at all; both lines
    // are ignored.
    if (blank <= 0)
        return;
    const QByteArray kind = line.left(blank);
    const std::optional<std::string> value = decodeText(line.mid(blank + 1));
    if (!value)
        return;
    if (kind == "file") {
        const std::filesystem::path path(*value);
        // Only absolute paths are taken, because fromArguments has already resolved relative ones
        // against the sender's working directory.
        if (path.is_absolute())
            request.files.push_back(path);
    } else if (kind == "shortcut") {
        // A later line of the same kind overwrites an earlier one; only "file" lines add up.
        request.shortcut = *value;
    } else if (kind == "activity") {
        request.activity = *value;
    } else if (kind == "launch") {
        request.launch = *value;
    } else if (kind == "more") {
        // Any valid value sets the flag; encode sends "1".
        request.more = true;
    }
}

} // namespace

// A "--" ends option parsing only once, so after it "--x" is a file. Parsing goes on past every
// error, and `error` keeps only the last message. Anything that is not an option is a path: a
// file: URL that is not local is skipped, and a relative path is joined to `workingDirectory` and
// cleaned, e.g. "../a.txt" in "/home/u/docs" becomes "/home/u/a.txt".
LaunchRequest LaunchRequest::fromArguments(const QStringList& arguments, const QString& workingDirectory,
                                           QString* error)
{
    LaunchRequest request;
    const QDir base(workingDirectory);
    bool optionsEnded = false;
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && (argument == QLatin1String("--shortcut") || argument == QLatin1String("--activity"))) {
            if (index + 1 >= arguments.size()) {
                if (error)
                    *error = argument + QStringLiteral(" needs a type");
                // A trailing --shortcut or --activity with no value leaves the field unset.
                continue;
            }
            // The next argument is taken as the value even when it starts with "--".
            const std::string value = arguments[++index].toStdString();
            (argument == QLatin1String("--shortcut") ? request.shortcut : request.activity) = value;
            continue;
        }
        if (!optionsEnded && argument.startsWith(QLatin1String("--"))) {
            if (error)
                *error = QStringLiteral("unknown option ") + argument;
            continue;
        }
        QString path = argument;
        if (argument.startsWith(QLatin1String("file:"))) {
            const QUrl url(argument);
            if (!url.isLocalFile())
                continue;
            path = url.toLocalFile();
        }
        request.files.emplace_back(QDir::cleanPath(base.absoluteFilePath(path)).toStdString());
    }
    return request;
}

QByteArray LaunchRequest::encode() const
{
    QByteArray data;
    auto line = [&data](const char* kind, const std::string& value) {
        data += kind;
        data += ' ';
        // Percent-encoding turns blanks and newlines inside a value into escapes, so every message
        // stays on a single line with exactly one separating blank.
        data += QByteArray::fromStdString(value).toPercentEncoding();
        data += '\n';
    };
    // First, so that no cap on the messages read drops them.
    if (launch)
        line("launch", *launch);
    if (more)
        line("more", "1");
    for (const auto& file : files)
        line("file", file.string());
    if (shortcut)
        line("shortcut", *shortcut);
    if (activity)
        line("activity", *activity);
    return data;
}

// For 7 paths the text reads "These 7 files were not opened: a, b, c, d, e and 2 more." and the
// details list all 7 full paths. With no paths the text is generic and no details are set.
LaunchFailureText describeLaunchFailure(const std::string& why, const std::vector<std::filesystem::path>& notOpened)
{
    // Enough names to recognise the launch; the details list every path.
    constexpr std::size_t namedFiles = 5;
    LaunchFailureText result;
    if (notOpened.empty()) {
        result.text = QStringLiteral("Tactivo did not take this launch.");
    } else {
        QStringList names;
        for (std::size_t index = 0; index < notOpened.size() && index < namedFiles; ++index)
            names << QString::fromStdString(notOpened[index].filename().string());
        QString list = names.join(QStringLiteral(", "));
        if (notOpened.size() > namedFiles)
            list += QStringLiteral(" and %1 more").arg(notOpened.size() - namedFiles);
        result.text =
            (notOpened.size() == 1 ? QStringLiteral("This file was not opened: ")
                                   : QStringLiteral("These %1 files were not opened: ").arg(notOpened.size())) +
            list + QLatin1Char('.');
        QStringList paths;
        for (const auto& path : notOpened)
            paths << QString::fromStdString(path.string());
        result.detailedText = paths.join(QLatin1Char('\n'));
    }
    QString reason = QString::fromStdString(why);
    if (!reason.isEmpty()) {
        // Only the first UTF-16 unit is upper-cased, and a period is added when missing: "socket
        // closed" becomes "Socket closed.".
        reason[0] = reason[0].toUpper();
        if (!reason.endsWith(QLatin1Char('.')))
            reason += QLatin1Char('.');
    }
    result.informativeText = reason;
    return result;
}

// Feeding the whole buffer to a reader means both paths apply the same limits and skipping rules.
LaunchRequest LaunchRequest::decode(const QByteArray& data)
{
    LaunchRequestReader reader;
    reader.append(data);
    return reader.finish();
}

void LaunchRequestReader::append(QByteArrayView data)
{
    const char* next = data.data();
    qsizetype left = data.size();
    // Once full_ is set scanning stops, and the bytes left after that are not counted in scanned_.
    while (left > 0 && !full_) {
        const auto* newline = static_cast<const char*>(std::memchr(next, '\n', std::size_t(left)));
        const qsizetype length = newline ? newline - next : left;
        // The newline counts as scanned but is never stored.
        scanned_ += newline ? length + 1 : length;
        if (!overLong_) {
            // A line exactly maximumLineLength bytes long is kept. For example, 16000 bytes held
            // plus 500 more before the newline makes 16500 > 16384, so the line is dropped and its
            // remaining bytes are counted but not held.
            if (line_.size() + length > LaunchRequest::maximumLineLength) {
                overLong_ = true;
                line_.clear();
            } else {
                line_.append(next, length);
            }
        }
        // A chunk that ends mid-line leaves the partial line in line_ until the next append.
        if (!newline)
            return;
        endLine();
        next = newline + 1;
        left -= length + 1;
    }
}

LaunchRequest LaunchRequestReader::finish()
{
    // Once full, the line in hand is past the cap and must not be taken.
    if (!full_)
        endLine();
    line_.clear();
    return std::move(request_);
}

void LaunchRequestReader::endLine()
{
    // Empty lines such as "\n\n" are not messages. Over-long lines are counted even though their
    // content is discarded.
    if (line_.isEmpty() && !overLong_)
        return;
    // The 1025th counted message sets full_ and is dropped, so at most maximumMessages lines are
    // ever taken.
    if (++messages_ > LaunchRequest::maximumMessages) {
        full_ = true;
        line_.clear();
        return;
    }
    if (!overLong_)
        takeLine(line_, request_);
    line_.resize(0);
    overLong_ = false;
}

} // namespace tactivo

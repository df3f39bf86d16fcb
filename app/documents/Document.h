#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tactivo {

// A file-backed document: opening reads the whole file on a background queue
// and hands the bytes to load(); saving asks contents() for the bytes and
// replaces the file atomically. A folder is no data: opening it succeeds and
// loads nothing. Completions report success and run on the queue that did the
// work; callers hop to the main queue themselves.
//
// Held by shared_ptr: the queued work keeps the document alive until it is done.
class Document : public std::enable_shared_from_this<Document> {
public:
    using Completion = std::function<void(bool success)>;

    explicit Document(std::filesystem::path url);
    virtual ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const std::filesystem::path& fileURL() const { return url_; }

    void open(Completion completion);
    void save(Completion completion);
    // Nothing is kept open between reads; the completion reports success.
    void close(Completion completion);

    // The same steps on the calling thread.
    bool openNow();
    bool saveNow();

    // Files larger than this are not read (the property-list reader's limit).
    static constexpr std::uintmax_t maximumFileSize = 64u * 1024u * 1024u;

protected:
    // The bytes to store; nullopt fails the save.
    virtual std::optional<std::string> contents() const = 0;
    // Takes the stored bytes; false fails the open and must leave the document as it was.
    virtual bool load(std::string_view bytes) = 0;

private:
    std::filesystem::path url_;
};

} // namespace tactivo

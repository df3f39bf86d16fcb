#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tactivo::platform {

// Compresses an uncompressed audio file (CAF, WAV, AIFF: anything
// libsndfile reads) into AAC in an MPEG-4 audio file (.m4a, brand "M4A ").
// The encoder's priming is covered by an edit list, so decoders start at the
// first real frame. The file is written beside the destination and renamed
// into place only when complete: a failure leaves no file under that name.
class M4AFileWriter {
public:
    static constexpr std::int64_t bitRate = 256000;

    // `stop`, when given and set, ends the compression early as a failure.
    static bool write(const std::filesystem::path& source, const std::filesystem::path& destination, std::string& error,
                      const std::atomic<bool>* stop = nullptr);
};

// The same compression of PCM handed over while it is being made: the
// encoder runs on a thread of its own while the producer makes the next
// blocks. The hand-off is a few blocks of fixed size made up front; a
// producer ahead of the encoder waits for one to be free, so memory stays
// flat whatever the length. For the same samples the file is byte for byte
// the one M4AFileWriter::write makes.
class M4AStreamWriter {
public:
    using Finished = std::function<void(bool written, const std::string& error)>;
    static constexpr std::uint32_t blockCount = 4;
    // A whole number of AAC frames.
    static constexpr std::uint32_t framesPerBlock = 16 * 1024;

    // Makes the hidden file beside `destination`, writes the header and
    // starts the encoder's thread; nullptr with `error` when any of it fails.
    // `stop`, when given and set, ends the compression early as a failure.
    static std::unique_ptr<M4AStreamWriter> start(const std::filesystem::path& destination, double sampleRate,
                                                  std::uint32_t channelCount, std::string& error,
                                                  const std::atomic<bool>* stop = nullptr);
    // Without finish(): the encoder stops, its thread is joined and the
    // hidden file removed; nothing is called back.
    ~M4AStreamWriter();
    M4AStreamWriter(const M4AStreamWriter&) = delete;
    M4AStreamWriter& operator=(const M4AStreamWriter&) = delete;

    double sampleRate() const { return rate_; }
    std::uint32_t channelCount() const { return channels_; }

    // Producer: copies `frames` of each non-interleaved channel. False with
    // `error` once the encoder has failed or was stopped.
    bool write(const float* const* channels, std::uint32_t frames, std::string& error);
    // Producer, once: no more PCM. The encoder compresses what is left,
    // moves the file into place (never over another file) and calls
    // `finished` on its own thread, after its hidden file is gone on a failure.
    void finish(Finished finished);

private:
    struct Shared;
    M4AStreamWriter() = default;
    bool publish(std::string& error);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    double rate_ = 0.0;
    std::uint32_t channels_ = 0;
    // Producer only: blocks handed over and frames in the one being filled.
    std::uint64_t published_ = 0;
    std::uint32_t pending_ = 0;
    bool finished_ = false;
};

} // namespace tactivo::platform

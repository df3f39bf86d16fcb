#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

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

} // namespace tactivo::platform

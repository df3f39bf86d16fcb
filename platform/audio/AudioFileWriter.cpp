#include "platform/audio/AudioFileWriter.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TACTIVO_WRITER_X86 1
#endif

namespace tactivo::platform {

namespace {

#ifdef TACTIVO_WRITER_X86
// Sixteen stereo frames a step where the processor has AVX-512: the SSE
// unpacks below took twice as long, a good part of a plain export's own
// work. Answers the frames it did.
[[gnu::target("avx512f")]] std::uint32_t interleaveAVX512(float* target, const float* left, const float* right,
                                                          std::uint32_t count)
{
    const __m512i low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i high = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    std::uint32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512 l = _mm512_loadu_ps(left + i);
        const __m512 r = _mm512_loadu_ps(right + i);
        _mm512_storeu_ps(target + 2 * std::size_t{i}, _mm512_permutex2var_ps(l, low, r));
        _mm512_storeu_ps(target + 2 * std::size_t{i} + 16, _mm512_permutex2var_ps(l, high, r));
    }
    _mm256_zeroupper();
    return i;
}

bool findAVX512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

const bool hasAVX512 = findAVX512();
#endif

} // namespace

int createTemporaryBeside(const std::filesystem::path& destination, std::filesystem::path& temporary,
                          std::string& error)
{
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty())
        folder = ".";
    std::string pattern = (folder / ("." + destination.filename().string() + ".XXXXXX")).string();
    int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0) {
        error = "Cannot create a file in " + folder.string() + ": " + std::strerror(errno);
        return -1;
    }
    ::fchmod(descriptor, 0600);
    temporary = pattern;
    return descriptor;
}

std::unique_ptr<AudioFileWriter> AudioFileWriter::create(const std::filesystem::path& path, Container container,
                                                         double sampleRate, std::uint32_t channelCount,
                                                         std::string& error)
{
    if (!(sampleRate >= 1.0 && sampleRate <= 1e6) || channelCount == 0 || channelCount > 64) {
        error = "Unsupported audio file format";
        return nullptr;
    }
    std::unique_ptr<AudioFileWriter> writer(new AudioFileWriter());
    writer->path_ = path;
    writer->channels_ = channelCount;
    writer->rate_ = sampleRate;
    // Made here, so a write allocates nothing (an export writes from within its render).
    writer->interleaved_.resize(std::size_t{pendingCapacity} * channelCount);
    int descriptor = createTemporaryBeside(path, writer->temporary_, error);
    if (descriptor < 0)
        return nullptr;
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(sampleRate));
    info.channels = static_cast<int>(channelCount);
    // Little-endian float is this machine's own: libsndfile then writes the
    // samples as they are instead of swapping each one.
    info.format = (container == Container::caf ? SF_FORMAT_CAF : SF_FORMAT_WAV) | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
    // The writer keeps the descriptor: a reservation is trimmed after the
    // file is closed.
    writer->descriptor_ = descriptor;
    writer->file_ = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (!writer->file_) {
        error = std::string("Cannot write the audio file: ") + sf_strerror(nullptr);
        return nullptr; // the destructor closes and removes the temporary file
    }
    // A PEAK chunk costs a scan of every sample written; nothing reads it.
    sf_command(writer->file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return writer;
}

AudioFileWriter::~AudioFileWriter()
{
    if (file_)
        sf_close(file_);
    if (descriptor_ >= 0)
        ::close(descriptor_);
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
}

bool AudioFileWriter::write(const float* const* channels, std::uint32_t channelCount, std::uint32_t frames,
                            std::string& error)
{
    if (!file_) {
        error = "The audio file is closed";
        return false;
    }
    // Frames gather in one large block before they reach the file: small
    // writes (an export appends 1024 frames at a time) cost a call each.
    // The block is written from this thread, while it is still in this
    // core's cache: handing blocks to a writer thread made a 20-minute
    // export slower, the kernel's copy then reading them from another core.
    for (std::uint32_t done = 0; done < frames;) {
        std::uint32_t count = std::min(pendingCapacity - pending_, frames - done);
        float* target = interleaved_.data() + std::size_t{pending_} * channels_;
        const auto channel = [&](std::uint32_t c) -> const float* {
            return (channels && c < channelCount && channels[c]) ? channels[c] + done : nullptr;
        };
        if (channels_ == 2 && channel(0) && channel(1)) {
            // An export's stereo, four frames at a time where the machine can.
            const float* left = channel(0);
            const float* right = channel(1);
            std::uint32_t i = 0;
#ifdef TACTIVO_WRITER_X86
            if (hasAVX512)
                i = interleaveAVX512(target, left, right, count);
#endif
#ifdef __SSE2__
            for (; i + 4 <= count; i += 4) {
                const __m128 l = _mm_loadu_ps(left + i);
                const __m128 r = _mm_loadu_ps(right + i);
                _mm_storeu_ps(target + 2 * std::size_t{i}, _mm_unpacklo_ps(l, r));
                _mm_storeu_ps(target + 2 * std::size_t{i} + 4, _mm_unpackhi_ps(l, r));
            }
#endif
            for (; i < count; ++i) {
                target[2 * std::size_t{i}] = left[i];
                target[2 * std::size_t{i} + 1] = right[i];
            }
        } else {
            for (std::uint32_t c = 0; c < channels_; ++c) {
                const float* source = channel(c);
                for (std::uint32_t i = 0; i < count; ++i)
                    target[std::size_t{i} * channels_ + c] = source ? source[i] : 0.0f;
            }
        }
        pending_ += count;
        frames_ += count;
        done += count;
        if (pending_ == pendingCapacity && !flush(error))
            return false;
    }
    return true;
}

bool AudioFileWriter::flush(std::string& error)
{
    if (pending_ == 0)
        return true;
    sf_count_t written = sf_writef_float(file_, interleaved_.data(), pending_);
    if (written != static_cast<sf_count_t>(pending_)) {
        error = std::string("Cannot write the audio file: ") + sf_strerror(file_);
        return false;
    }
    pending_ = 0;
    return true;
}

void AudioFileWriter::reserve(std::int64_t frames)
{
    const std::int64_t inFile = frames_ - pending_;
    if (!file_ || frames <= inFile)
        return;
    const off_t here = ::lseek(descriptor_, 0, SEEK_CUR);
    const auto bytes = static_cast<off_t>(frames - inFile) * static_cast<off_t>(channels_ * sizeof(float));
    // The file's length stays what was written, so one that ends early
    // holds nothing past its samples. finish() trims after any attempt: a
    // reservation the disk could not hold whole may still have taken part.
    reserved_ = here >= 0;
    if (reserved_)
        (void)::fallocate(descriptor_, FALLOC_FL_KEEP_SIZE, here, bytes);
}

bool AudioFileWriter::write(const PCMBuffer& buffer, std::string& error)
{
    const float* const* channels = buffer.floatChannelData();
    if (!channels) {
        error = "Only float buffers can be written";
        return false;
    }
    return write(channels, buffer.format().channelCount(), buffer.frameLength(), error);
}

bool AudioFileWriter::finish(std::string& error)
{
    if (!file_) {
        error = "The audio file is closed";
        return false;
    }
    if (!flush(error))
        return false;
    int status = sf_close(file_);
    file_ = nullptr;
    if (status != 0) {
        error = std::string("Cannot finish the audio file: ") + sf_error_number(status);
        return false;
    }
    // Truncating to its own length frees what was reserved past its end; a
    // file that keeps it is still whole, so a failure here is not the export's.
    struct stat written { };
    if (reserved_ && ::fstat(descriptor_, &written) == 0)
        (void)::ftruncate(descriptor_, written.st_size);
    const int closed = ::close(descriptor_);
    descriptor_ = -1;
    if (closed != 0) {
        error = "Cannot finish the audio file: " + std::string(std::strerror(errno));
        return false;
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = "Cannot move the audio file into place: " + std::string(std::strerror(errno));
        return false;
    }
    temporary_.clear();
    return true;
}

} // namespace tactivo::platform

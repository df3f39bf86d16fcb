/*
 * Tests AudioFile::open and AudioFile::read on sounds made by writeAudioFixture, by libsndfile
 * directly, by raw byte writes, and on the built-in sounds folder. A typical test opens a path and
 * checks processingFormat and length. It then reads into a PCMBuffer shaped by processingFormat
 * and compares the result with the source samples, exactly or within a small tolerance for
 * lossless kinds and by RMS level for lossy ones. Other tests require open to return null with a
 * non-empty error for non-audio, truncated, oversized or overlong input. One test checks that
 * successive reads continue from framePosition.
 */
#include "platform/audio/AudioFile.h"

#include "tests/platform/audio/AudioFixtureWriter.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tactivo::platform {
namespace {

using tactivo::testing::AudioFixtureKind;
using tactivo::testing::fixtureKind;
using tactivo::testing::importKinds;
using tactivo::testing::TemporaryFolder;
using tactivo::testing::writeAudioFixture;

constexpr double piRadians = 3.14159265358979323846;

// Each sample is amplitude × sin(2π × frequency × i / rate), computed in double and rounded to
// float.
std::vector<float> sine(double frequency, double amplitude, std::size_t frames, int rate)
{
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] =
            static_cast<float>(amplitude * std::sin(2.0 * piRadians * frequency * static_cast<double>(i) / rate));
    return samples;
}

// Root of the mean square. For a sine of amplitude A this approaches A/√2, so 0.5 gives about
// 0.354 and 0.25 about 0.177.
double rms(const float* samples, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(count));
}

std::shared_ptr<PCMBuffer> readWhole(AudioFile& file)
{
    // The buffer is sized to the whole file, so a single read from the start takes every frame.
    auto buffer = PCMBuffer::make(file.processingFormat(), static_cast<std::uint32_t>(file.length()));
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT cannot return early from a helper that returns a
    // value.
    EXPECT_TRUE(file.read(*buffer, error)) << error;
    return buffer;
}

TEST(AudioFile, ReadsEveryImportFormat)
{
    TemporaryFolder folder;
    const int rate = 44100;
    const std::size_t frames = 11025;
    const std::vector<std::vector<float>> source = {sine(440.0, 0.5, frames, rate), sine(660.0, 0.25, frames, rate)};
    for (const AudioFixtureKind& kind : importKinds()) {
        SCOPED_TRACE(kind.name);
        // File names contain a space, so every kind is also opened through a path with a space in
        // it.
        const auto path = folder / (std::string("sound ") + kind.name + kind.extension);
        writeAudioFixture(path, kind, source, rate);
        std::string error;
        auto file = AudioFile::open(path, error);
        ASSERT_NE(file, nullptr) << error;
        EXPECT_EQ(file->processingFormat(), AudioFormat::standard(rate, 2));
        auto buffer = readWhole(*file);
        const float* left = buffer->floatChannelData()[0];
        const float* right = buffer->floatChannelData()[1];
        if (kind.lossless) {
            ASSERT_EQ(file->length(), static_cast<std::int64_t>(frames));
            for (std::size_t i = 0; i < frames; ++i) {
                // A tolerance of 2^-14 is two steps of 16-bit quantization.
                ASSERT_NEAR(left[i], source[0][i], 1.0 / 16384) << i;
                ASSERT_NEAR(right[i], source[1][i], 1.0 / 16384) << i;
            }
        } else {
            // Encoders pad; the decoded length stays within a couple of codec frames.
            EXPECT_NEAR(static_cast<double>(file->length()), static_cast<double>(frames), 2400.0);
            // middle is half the shorter of the source and decoded lengths; 11025 frames gives
            // 5512.
            std::size_t middle = std::min<std::size_t>(frames, buffer->frameLength()) / 2;
            // The RMS is taken over frames 2756 to 8267, away from encoder padding and fades at
            // both ends; the 0.03 allowance also covers the window not holding whole periods.
            EXPECT_NEAR(rms(left + middle / 2, middle), 0.5 / std::sqrt(2.0), 0.03);
            EXPECT_NEAR(rms(right + middle / 2, middle), 0.25 / std::sqrt(2.0), 0.03);
        }
    }
}

// The 16-bit samples of a plain WAV file, read from its bytes: channel by
// channel, each over 32768 as the decoders have always given them.
std::vector<std::vector<float>> samplesOfWav(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The whole file is read into memory, and the chunks are then walked in the byte layout of a
    // RIFF file.
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Reads size bytes starting at at as a little-endian unsigned number; bytes.at throws instead
    // of reading past the end.
    auto number = [&bytes](std::size_t at, int size) {
        std::uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + static_cast<std::size_t>(i)));
        return value;
    };
    std::uint32_t channels = 0;
    // Chunks start after the 12-byte RIFF header, and each begins with a four-byte ID and a
    // four-byte size.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.data() + at, 4);
        const std::uint32_t size = number(at + 4, 4);
        if (id == "fmt ") {
            // In the fmt chunk, the format tag sits at payload offset 0, the channel count at 2
            // and the bits per sample at 14; with the 8-byte chunk header these become 8, 10 and
            // 22.
            EXPECT_EQ(number(at + 8, 2), 1u) << "integer PCM";
            EXPECT_EQ(number(at + 22, 2), 16u) << "16 bits";
            channels = number(at + 10, 2);
        } else if (id == "data") {
            std::vector<std::vector<float>> samples(channels);
            // Samples are interleaved, so 16-bit sample i / 2 goes to channel (i / 2) % channels.
            // The loop stops at either the declared size or the real end of the file, whichever
            // comes first.
            for (std::size_t i = 0; i + 1 < size && at + 8 + i + 1 < bytes.size(); i += 2) {
                const auto value = static_cast<std::int16_t>(number(at + 8 + i, 2));
                samples[i / 2 % channels].push_back(static_cast<float>(value) / 32768.0f);
            }
            return samples;
        }
        // Odd-sized chunks carry one pad byte, so a 15-byte chunk advances the position by 8 + 15
        // + 1 = 24.
        at += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "no data chunk in " << path;
    return {};
}

TEST(AudioFile, EveryBuiltInSoundDecodesToItsStoredSamples)
{
    const std::filesystem::path folder = std::filesystem::path(TACTIVO_BUILD_RESOURCES_DIR) / "sounds";
    std::size_t sounds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Only .wav files are checked, because samplesOfWav parses only that layout.
        if (entry.path().extension() != ".wav")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++sounds;
        std::string error;
        auto file = AudioFile::open(entry.path(), error);
        ASSERT_NE(file, nullptr) << error;
        const auto expected = samplesOfWav(entry.path());
        ASSERT_EQ(file->processingFormat().channelCount(), expected.size());
        ASSERT_EQ(file->length(), static_cast<std::int64_t>(expected[0].size()));
        auto buffer = readWhole(*file);
        for (std::size_t c = 0; c < expected.size(); ++c)
            ASSERT_EQ(std::vector<float>(buffer->floatChannelData()[c],
                                         buffer->floatChannelData()[c] + buffer->frameLength()),
                      expected[c]);
    }
    // Requiring more than 40 sounds stops an empty or wrong folder from passing because it has
    // nothing to check.
    EXPECT_GT(sounds, 40u) << "built-in sounds in " << folder;
}

TEST(AudioFile, IntegerAndFloatSamplesOfEveryContainerComeOutExact)
{
    struct Case {
        const char* name;
        int format;
        int bits; // 0: floating point
    };
    TemporaryFolder folder;
    for (const Case& check :
         {Case{"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8}, Case{"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},
          Case{"s24.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 24},
          Case{"s32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32}, Case{"f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0},
          Case{"f64.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 0}, Case{"s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 8},
          Case{"s24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24},
          Case{"f32.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0}, Case{"s16.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 16},
          Case{"s32.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_32, 32}}) {
        SCOPED_TRACE(check.name);
        constexpr int channels = 2;
        constexpr sf_count_t frames = 5000;
        // Full scale both ways, then values that use every bit of the format.
        std::vector<std::int32_t> integers;
        std::vector<double> floats;
        for (sf_count_t i = 0; i < frames * channels; ++i) {
            // step is 2^(32 - bits), so only the top bits that the format stores are set; 8-bit
            // formats get a step of 2^24, and float cases get 1.
            const std::int64_t step = check.bits ? std::int64_t{1} << (32 - check.bits) : 1;
            // The first two samples are full scale both ways. The rest multiply the index by a
            // large odd constant, wrap it modulo 2^32 and shift it into the signed range.
            const std::int64_t raw = i < 2 ? (i == 0 ? INT32_MIN : INT32_MAX)
                                           : static_cast<std::int64_t>((i * 2654435761u) % 4294967296u) - 2147483648;
            // Division rounds toward zero to a multiple of step; with 16 bits, INT32_MAX becomes
            // 32767 × 65536 = 2147418112.
            integers.push_back(static_cast<std::int32_t>(raw / step * step));
            // The tiny per-index factor gives the doubles more precision than a float holds, so
            // the f64 file shows whether the value is rounded to float only once.
            floats.push_back(std::sin(static_cast<double>(i) * 0.37) * (1.0 + 1e-9 * static_cast<double>(i)));
        }
        const auto path = folder / check.name;
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = channels;
        info.format = check.format;
        SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
        // libsndfile takes 32-bit integers and keeps their top bits for the file's depth, which
        // the step above makes lossless.
        if (check.bits)
            sf_writef_int(out, integers.data(), frames);
        else
            sf_writef_double(out, floats.data(), frames);
        sf_close(out);

        std::string error;
        auto file = AudioFile::open(path, error);
        ASSERT_NE(file, nullptr) << error;
        ASSERT_EQ(file->length(), frames);
        auto buffer = readWhole(*file);
        for (sf_count_t i = 0; i < frames * channels; ++i) {
            const std::size_t index = static_cast<std::size_t>(i);
            // Integers over 2^(bits-1) (exact for the bits the format keeps); floats rounded once.
            const float expected = check.bits ? static_cast<float>(static_cast<double>(integers[index]) / 2147483648.0)
                                              : static_cast<float>(floats[index]);
            // The buffer is planar, so interleaved index i maps to channel i % 2 and frame i / 2.
            ASSERT_EQ(buffer->floatChannelData()[i % channels][i / channels], expected) << "sample " << i;
        }
    }
}

TEST(AudioFile, MonoAndOtherRatesKeepTheirShape)
{
    TemporaryFolder folder;
    const auto path = folder / "mono.wav";
    writeAudioFixture(path, fixtureKind("wav"), {sine(300.0, 0.7, 1000, 22050)}, 22050);
    std::string error;
    auto file = AudioFile::open(path, error);
    ASSERT_NE(file, nullptr) << error;
    // A mono file at 22050 Hz must keep one channel and its own rate, not be converted to a
    // standard stereo or rate.
    EXPECT_EQ(file->processingFormat(), AudioFormat::standard(22050.0, 1));
    EXPECT_EQ(file->length(), 1000);
}

TEST(AudioFile, ReadsInPiecesFromItsPosition)
{
    TemporaryFolder folder;
    const auto path = folder / "ramp.wav";
    std::vector<float> ramp(1000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 1000.0f;
    writeAudioFixture(path, fixtureKind("wav float"), {ramp}, 48000);
    std::string error;
    auto file = AudioFile::open(path, error);
    ASSERT_NE(file, nullptr) << error;
    auto piece = PCMBuffer::make(file->processingFormat(), 600);
    // The first read fills all 600 frames of the buffer.
    ASSERT_TRUE(file->read(*piece, error));
    EXPECT_EQ(piece->frameLength(), 600u);
    ASSERT_TRUE(file->read(*piece, error));
    // The second read gets only the 400 remaining frames, starting at frame 600, whose ramp value
    // is 0.6.
    EXPECT_EQ(piece->frameLength(), 400u);
    EXPECT_EQ(piece->floatChannelData()[0][0], 0.6f);
    EXPECT_EQ(file->framePosition(), 1000);

    auto wrongFormat = PCMBuffer::make(AudioFormat::standard(48000.0, 2), 10);
    // A stereo buffer does not match this mono file's processing format, so read refuses it.
    EXPECT_FALSE(file->read(*wrongFormat, error));
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(AudioFile, RefusesWhatIsNotAnAudioFile)
{
    TemporaryFolder folder;
    writeBytes(folder / "text.wav", "This is not a sound, only some words.\n");
    // A picture FFmpeg could open, but not as audio.
    writeBytes(folder / "image.wav", std::string("P6\n2 2\n255\n") + std::string(12, '\x7f'));
    writeBytes(folder / "subtitles.mp3", "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n");
    writeBytes(folder / "empty.caf", "");
    // A list naming another file that is a sound: the list itself is no sound.
    writeAudioFixture(folder / "segment.wav", fixtureKind("wav"), {sine(440.0, 0.5, 500, 44100)}, 44100);
    // An ffconcat list pointing at a real sound; open must refuse the list itself rather than
    // follow it.
    writeBytes(folder / "list.wav", "ffconcat version 1.0\nfile segment.wav\n");
    // A folder with an audio extension, and missing.wav, which is never created, must also be
    // refused.
    std::filesystem::create_directory(folder / "folder.wav");
    for (const char* name :
         {"text.wav", "image.wav", "subtitles.mp3", "empty.caf", "list.wav", "folder.wav", "missing.wav"}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_EQ(AudioFile::open(folder / name, error), nullptr);
        // Every refusal must come with an error message, not just a null result.
        EXPECT_FALSE(error.empty());
    }
}

TEST(AudioFile, TruncatedFilesGiveErrors)
{
    TemporaryFolder folder;
    const std::vector<std::vector<float>> source = {sine(440.0, 0.5, 44100, 44100)};
    struct Case {
        const char* kind;
        std::uintmax_t keptBytes; // 0: half the file
    };
    // An MPEG-4 file keeps its index at the end; a WAV cut inside its header
    // has no audio description left.
    for (const Case& c : {Case{"m4a", 0}, Case{"wav", 30}, Case{"caf", 40}}) {
        SCOPED_TRACE(c.kind);
        const auto& kind = fixtureKind(c.kind);
        const auto path = folder / (std::string("cut") + kind.extension);
        writeAudioFixture(path, kind, source, 44100);
        std::uintmax_t size = std::filesystem::file_size(path);
        std::filesystem::resize_file(path, c.keptBytes == 0 ? size / 2 : c.keptBytes);
        std::string error;
        EXPECT_EQ(AudioFile::open(path, error), nullptr);
        EXPECT_FALSE(error.empty());
    }
}

TEST(AudioFile, AudioCutShortInItsDataKeepsWhatIsThere)
{
    TemporaryFolder folder;
    const auto path = folder / "short.wav";
    writeAudioFixture(path, fixtureKind("wav"), {sine(440.0, 0.5, 1000, 44100)}, 44100);
    // Removing the last 1000 bytes, at two bytes per mono frame, drops 500 of the 1000 frames;
    // open still succeeds and reports the 500 frames that are left.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1000);
    std::string error;
    auto file = AudioFile::open(path, error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(file->length(), 500);
}

TEST(AudioFile, RefusesOversizedFiles)
{
    TemporaryFolder folder;
    // Too many bytes: a sparse file, so nothing is really written.
    const auto large = folder / "large.wav";
    writeAudioFixture(large, fixtureKind("wav"), {sine(440.0, 0.5, 100, 44100)}, 44100);
    // Resizing past maxFileBytes makes a sparse file, and the size check refuses it with this
    // exact message.
    std::filesystem::resize_file(large, AudioFile::maxFileBytes + 1);
    std::string error;
    EXPECT_EQ(AudioFile::open(large, error), nullptr);
    EXPECT_EQ(error, "file too large");

    // Too long: a small file that decodes to more than the longest allowed sound.
    const auto longFile = folder / "long.wav";
    const int rate = 8000;
    // One second more than maxDurationSeconds at 8000 Hz keeps the file small while its decoded
    // length is over the limit.
    std::vector<float> silence(static_cast<std::size_t>(AudioFile::maxDurationSeconds * rate) + rate, 0.0f);
    writeAudioFixture(longFile, fixtureKind("wav"), {silence}, rate);
    EXPECT_EQ(AudioFile::open(longFile, error), nullptr);
    EXPECT_EQ(error, "audio too long");
}

TEST(AudioFile, NameWithAColonStaysALocalFile)
{
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "http:");
    const auto path = folder / "http:" / "beat.wav";
    writeAudioFixture(path, fixtureKind("wav"), {sine(440.0, 0.5, 500, 44100)}, 44100);
    const auto previous = std::filesystem::current_path();
    // The relative path "http:/beat.wav" is opened from inside the folder, so the colon must not
    // be taken as a URL scheme.
    std::filesystem::current_path(folder.path());
    std::string error;
    auto file = AudioFile::open(std::filesystem::path("http:") / "beat.wav", error);
    // The working directory is restored before the ASSERT, because a failing ASSERT returns early
    // and would leave it changed for later tests.
    std::filesystem::current_path(previous);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_EQ(file->length(), 500);
}

} // namespace
} // namespace tactivo::platform

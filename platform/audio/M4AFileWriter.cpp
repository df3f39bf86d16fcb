/*
 * Compresses float PCM into AAC inside an MPEG-4 audio container, either from a file that
 * libsndfile reads or from blocks a producer hands over while it records. Both paths share
 * Encoding. It creates a hidden file beside the destination, sets up the FFmpeg encoder and a
 * muxer that writes through that file's descriptor, and encodes planar frames. Its finish()
 * flushes, syncs and renames the file into place without replacing anything, and its destructor
 * unlinks the hidden file in every other case. M4AFileWriter::write reads interleaved chunks of
 * one AAC frame each and splits them into planes. M4AStreamWriter passes blocks through a ring of
 * blockCount slots, guarded by a mutex and condition variable, to a thread running Shared::run,
 * which reports through a Finished callback.
 */
#include "platform/audio/M4AFileWriter.h"

#include "platform/audio/AudioFileWriter.h"
#include "platform/audio/FFmpegLibrary.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace tactivo::platform {

namespace {

// Turns an FFmpeg error code into FFmpeg's message text through a fixed buffer of FFmpeg's maximum
// message size.
std::string describe(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    FFmpegLibrary::codecs().av_strerror(code, text, sizeof text);
    return text;
}

// The muxer writes through our own descriptor: the temporary file was made
// exclusively and is never opened again by name.
int writeToDescriptor(void* opaque, std::uint8_t* data, int size)
{
    // opaque is the address of Encoding::descriptor, as handed to avio_alloc_context in open().
    int descriptor = *static_cast<int*>(opaque);
    int done = 0;
    // Loops because write(2) may take fewer bytes than asked. An interrupted call is retried, any
    // other error goes back as a negative AVERROR code, and a full write returns size.
    while (done < size) {
        ssize_t written = ::write(descriptor, data + done, static_cast<std::size_t>(size - done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(written);
    }
    return size;
}

std::int64_t seekDescriptor(void* opaque, std::int64_t offset, int whence)
{
    int descriptor = *static_cast<int*>(opaque);
    // AVSEEK_SIZE asks only for the size: the end offset is taken and the old position restored,
    // so the next write lands where it would have.
    if (whence == AVSEEK_SIZE) {
        off_t here = ::lseek(descriptor, 0, SEEK_CUR);
        off_t end = ::lseek(descriptor, 0, SEEK_END);
        ::lseek(descriptor, here, SEEK_SET);
        return end;
    }
    // AVSEEK_FORCE is a flag, masked off so lseek gets a plain SEEK_SET, SEEK_CUR or SEEK_END.
    off_t position = ::lseek(descriptor, offset, whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : position;
}

// rename(2) that fails with EEXIST rather than replace; link(2) where the
// file system has no RENAME_NOREPLACE (it never replaces either).
bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only EINVAL and ENOSYS fall back to link; EEXIST and other errors return false with errno
    // left for the caller's message.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // link(2) fails when `to` exists. Once the new name is in place the hidden name is removed,
    // and true is returned whatever unlink does.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

// One .m4a being written: the encoder, the muxer and the hidden file beside
// the destination, removed unless finish() moved it into place.
struct Encoding {
    const FFmpegLibrary& ff = FFmpegLibrary::codecs();
    // -1 when no file is open or after finish() closed it, so the destructor closes only a live
    // descriptor.
    int descriptor = -1;
    std::filesystem::path temporary;
    AVFormatContext* output = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int channels = 0;
    // Presentation time of the next frame, counted in samples because the time base is
    // 1/sampleRate.
    std::int64_t position = 0;
    // Set only after the rename succeeds, so the destructor leaves the file alone.
    bool finished = false;

    Encoding() = default;
    Encoding(const Encoding&) = delete;
    Encoding& operator=(const Encoding&) = delete;

    ~Encoding()
    {
        if (ff.loaded()) {
            ff.av_packet_free(&packet);
            ff.av_frame_free(&frame);
            ff.avcodec_free_context(&encoder);
            if (output)
                ff.avformat_free_context(output);
            if (io) {
                // avio_context_free leaves the I/O buffer to the caller, so it is freed first
                // through io->buffer.
                ff.av_freep(&io->buffer);
                ff.avio_context_free(&io);
            }
        }
        if (descriptor >= 0)
            ::close(descriptor);
        if (!finished && !temporary.empty())
            ::unlink(temporary.c_str());
    }

    // Steps run in order: library, format limits, hidden file, muxer, custom I/O, stream and
    // encoder, header, then frame and packet. Any failure returns false with `error` set and
    // leaves the cleanup to the destructor.
    bool open(const std::filesystem::path& destination, int sampleRate, int channelCount, std::string& error)
    {
        if (!ff.loaded()) {
            error = ff.error();
            return false;
        }
        // FFmpeg's own notes (the encoder's statistics, muxer hints) are not the
        // program's output; errors reach the caller through `error`.
        static std::once_flag quietLog;
        // call_once makes concurrent writers set the log level once per process.
        std::call_once(quietLog, [this] { ff.av_log_set_level(AV_LOG_FATAL); });

        // Checked before any file is made; for example 2 channels at 192000 Hz is refused with
        // that text.
        if (channelCount < 1 || channelCount > 8 || sampleRate < 8000 || sampleRate > 96000) {
            error = "The AAC encoder cannot take " + std::to_string(channelCount) + " channels at " +
                    std::to_string(sampleRate) + " Hz";
            return false;
        }
        channels = channelCount;
        const AVCodec* codec = ff.avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) {
            error = "No AAC encoder";
            return false;
        }
        descriptor = createTemporaryBeside(destination, temporary, error);
        if (descriptor < 0)
            return false;

        int status = ff.avformat_alloc_output_context2(&output, nullptr, "ipod", nullptr);
        if (status < 0 || !output) {
            error = "No MPEG-4 audio muxer: " + describe(status);
            return false;
        }
        constexpr int ioBufferSize = 1 << 16;
        auto* ioBuffer = static_cast<unsigned char*>(ff.av_malloc(ioBufferSize));
        // Write flag 1 and no read callback. FFmpeg calls back with &descriptor, so this member
        // must not move; the deleted copies and the unique_ptr in Shared keep it at one address.
        io =
            ff.avio_alloc_context(ioBuffer, ioBufferSize, 1, &descriptor, nullptr, &writeToDescriptor, &seekDescriptor);
        if (!io) {
            // io never took the buffer when allocation failed, so it is freed here; afterwards the
            // destructor frees it through io.
            ff.av_free(ioBuffer);
            error = "Out of memory";
            return false;
        }
        output->pb = io;
        // The muxer checks the name's extension; the bytes go through our descriptor.
        output->url = ff.av_strdup(destination.c_str());
        // With custom I/O, avformat_free_context does not close pb; the destructor frees io
        // itself.
        output->flags |= AVFMT_FLAG_CUSTOM_IO;

        stream = ff.avformat_new_stream(output, nullptr);
        encoder = ff.avcodec_alloc_context3(codec);
        if (!stream || !encoder) {
            error = "Out of memory";
            return false;
        }
        encoder->sample_rate = sampleRate;
        ff.av_channel_layout_default(&encoder->ch_layout, channelCount);
        encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        // Capped at 128 kb/s per channel: mono gets 128000, stereo and 6 channels get 256000.
        encoder->bit_rate = std::min<std::int64_t>(M4AFileWriter::bitRate, 128000 * std::int64_t{channelCount});
        // With 1/sampleRate, pts counts samples: at 48000 Hz the second 1024-frame AAC frame has
        // pts 1024.
        encoder->time_base = AVRational{1, sampleRate};
        if (output->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* encoderOptions = nullptr;
        ff.av_dict_set(&encoderOptions, "aac_coder", "twoloop", 0);
        status = ff.avcodec_open2(encoder, codec, &encoderOptions);
        ff.av_dict_free(&encoderOptions);
        if (status < 0) {
            error = "Cannot start the AAC encoder: " + describe(status);
            return false;
        }
        // Copies the opened encoder's parameters, including any global header, so this must follow
        // avcodec_open2.
        ff.avcodec_parameters_from_context(stream->codecpar, encoder);
        // avformat_write_header may replace this time base, which is why encode() rescales every
        // packet.
        stream->time_base = encoder->time_base;
        // The edit list tells decoders to drop the encoder's priming frames.
        AVDictionary* muxerOptions = nullptr;
        ff.av_dict_set(&muxerOptions, "use_editlist", "1", 0);
        status = ff.avformat_write_header(output, &muxerOptions);
        ff.av_dict_free(&muxerOptions);
        if (status < 0) {
            error = "Cannot write the compressed file: " + describe(status);
            return false;
        }
        frame = ff.av_frame_alloc();
        packet = ff.av_packet_alloc();
        if (!frame || !packet) {
            error = "Out of memory";
            return false;
        }
        return true;
    }

    // Falls back to 1024 when the encoder reports no fixed frame size.
    int frameSize() const { return encoder->frame_size > 0 ? encoder->frame_size : 1024; }

    // `count` frames of each channel: frameSize() of them, fewer only in the last call.
    bool encodePlanar(const float* const* planes, std::size_t offset, int count, std::string& error)
    {
        // A new buffer each call after unref drops the previous one, so data the encoder may still
        // reference is not written over.
        ff.av_frame_unref(frame);
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = encoder->sample_rate;
        frame->nb_samples = count;
        ff.av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
        if (ff.av_frame_get_buffer(frame, 0) < 0) {
            error = "Out of memory";
            return false;
        }
        // planes must hold `channels` pointers, each with offset + count readable floats.
        for (int c = 0; c < channels; ++c)
            std::memcpy(frame->extended_data[c], planes[c] + offset, static_cast<std::size_t>(count) * sizeof(float));
        // pts continues across calls: chunks of 1024, 1024 and 300 frames get pts 0, 1024 and
        // 2048.
        frame->pts = position;
        position += count;
        return encode(frame, error);
    }

    // Flushes the encoder, completes the file and moves it into place.
    bool finish(const std::filesystem::path& destination, std::string& error)
    {
        // nullptr starts draining; encode() loops until AVERROR_EOF, so every buffered packet is
        // written before the trailer.
        if (!encode(nullptr, error))
            return false;
        int status = ff.av_write_trailer(output);
        // Flushed before io->error is checked, so a failed write of the last buffer is reported.
        ff.avio_flush(io);
        if (status < 0 || io->error < 0) {
            error = "Cannot finish the compressed file: " + describe(status < 0 ? status : io->error);
            return false;
        }
        // Synced before the rename, so the destination name never points at unwritten data.
        // descriptor becomes -1 either way so the destructor does not close it again.
        if (::fsync(descriptor) != 0 || ::close(descriptor) != 0) {
            descriptor = -1;
            error = "Cannot finish the compressed file: " + std::string(std::strerror(errno));
            return false;
        }
        descriptor = -1;
        // Never over another file: an earlier export of the same name stays.
        if (!renameWithoutReplacing(temporary, destination)) {
            error = "Cannot move the compressed file into place: " + std::string(std::strerror(errno));
            return false;
        }
        finished = true;
        return true;
    }

    // Sends input (nullptr flushes) and writes every packet that comes out.
    bool encode(AVFrame* input, std::string& error)
    {
        int status = ff.avcodec_send_frame(encoder, input);
        if (status < 0) {
            error = "AAC encoding failed: " + describe(status);
            return false;
        }
        for (;;) {
            status = ff.avcodec_receive_packet(encoder, packet);
            // EAGAIN means the encoder wants more input and EOF that flushing is done; both end
            // the loop with success.
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return true;
            if (status < 0) {
                error = "AAC encoding failed: " + describe(status);
                return false;
            }
            ff.av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            status = ff.av_interleaved_write_frame(output, packet);
            if (status < 0) {
                error = "Writing the compressed file failed: " + describe(status);
                return false;
            }
        }
    }
};

// One message for a stop request, used by both the file and the stream path.
constexpr const char* compressionStopped = "The compression was stopped";

} // namespace

// Reads frameSize frames per pass; a 2500-frame source at 1024 gives passes of 1024, 1024 and 452
// frames.
bool M4AFileWriter::write(const std::filesystem::path& source, const std::filesystem::path& destination,
                          std::string& error, const std::atomic<bool>* stop)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(source.c_str(), SFM_READ, &info);
    if (!file) {
        error = "Cannot open " + source.string() + ": " + sf_strerror(nullptr);
        return false;
    }
    // sf_close runs on every return path.
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closing(file, &sf_close);
    Encoding encoding;
    if (!encoding.open(destination, info.samplerate, info.channels, error))
        return false;
    const int frameSize = encoding.frameSize();
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> interleaved(static_cast<std::size_t>(frameSize) * channels);
    std::vector<std::vector<float>> planes(channels, std::vector<float>(static_cast<std::size_t>(frameSize)));
    // Pointers taken once; planes is never resized, so they stay valid.
    std::vector<const float*> planePointers;
    for (const auto& plane : planes)
        planePointers.push_back(plane.data());
    for (;;) {
        // Checked before each chunk; on a stop the Encoding destructor removes the hidden file.
        if (stop && stop->load(std::memory_order_relaxed)) {
            error = compressionStopped;
            return false;
        }
        sf_count_t count = sf_readf_float(file, interleaved.data(), frameSize);
        // 0 means either the end or a read error; sf_error below tells them apart.
        if (count <= 0)
            break;
        // Deinterleaves: frame i of channel c sits at i * channels + c.
        for (std::size_t c = 0; c < channels; ++c)
            for (sf_count_t i = 0; i < count; ++i)
                planes[c][static_cast<std::size_t>(i)] = interleaved[static_cast<std::size_t>(i) * channels + c];
        if (!encoding.encodePlanar(planePointers.data(), 0, static_cast<int>(count), error))
            return false;
    }
    if (sf_error(file) != SF_ERR_NO_ERROR) {
        error = "Reading " + source.string() + " failed: " + sf_strerror(file);
        return false;
    }
    return encoding.finish(destination, error);
}

// Held through shared_ptr by both the writer and its thread, so it outlives the writer after
// finish() detaches the thread.
struct M4AStreamWriter::Shared {
    // On the heap so the descriptor FFmpeg points at keeps its address, and run() can destroy it
    // before reporting.
    std::unique_ptr<Encoding> encoding = std::make_unique<Encoding>();
    std::filesystem::path destination;
    const std::atomic<bool>* stop = nullptr;
    std::uint32_t channels = 0;
    // blockCount blocks, each `channels` planes of framesPerBlock frames.
    std::vector<float> storage;
    // Frame count of the block in each slot, written by publish() and read by run() under the
    // mutex.
    std::array<std::uint32_t, blockCount> frames{};

    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t published = 0; // blocks handed to the encoder
    std::uint64_t encoded = 0;   // blocks it is done with
    bool ended = false;          // finish() was called
    bool cancelled = false;      // the producer gave up
    bool failed = false;
    std::string error;
    Finished finished;

    float* plane(std::uint64_t block, std::uint32_t channel)
    {
        // Slot is block % blockCount, laid out slot by slot, then channel. With 2 channels, block
        // 5 channel 1 starts at (1 * 2 + 1) * 16384 = 49152.
        return storage.data() + ((block % blockCount) * channels + channel) * std::size_t{framesPerBlock};
    }

    // The encoder's thread.
    void run()
    {
        bool written = false;
        std::string reason;
        {
            std::array<const float*, 8> planes{};
            const int frameSize = encoding->frameSize();
            for (;;) {
                std::unique_lock lock(mutex);
                // Wakes when a block is waiting, finish() was called or the writer was destroyed;
                // a cancel wins over the rest.
                changed.wait(lock, [&] { return encoded < published || ended || cancelled; });
                if (cancelled)
                    break;
                // ended with nothing pending: every block is encoded, so the file is completed.
                if (encoded == published) {
                    lock.unlock();
                    written = encoding->finish(destination, reason);
                    break;
                }
                // The count is read under the lock, the samples without it: write() does not
                // refill this slot until encoded moves past it.
                const std::uint64_t block = encoded;
                const std::uint32_t count = frames[block % blockCount];
                lock.unlock();
                bool encodedBlock = true;
                // Checked once per block; a stop takes the failure path below.
                if (stop && stop->load(std::memory_order_relaxed)) {
                    reason = compressionStopped;
                    encodedBlock = false;
                }
                for (std::uint32_t c = 0; c < channels; ++c)
                    planes[c] = plane(block, c);
                // A full block of 16384 frames with frameSize 1024 is 16 calls; a last block of
                // 5000 frames is four of 1024 and one of 904.
                for (std::uint32_t done = 0; encodedBlock && done < count;) {
                    const int chunk = static_cast<int>(std::min<std::uint32_t>(count - done, frameSize));
                    encodedBlock = encoding->encodePlanar(planes.data(), done, chunk, reason);
                    done += static_cast<std::uint32_t>(chunk);
                }
                lock.lock();
                // failed makes the producer's write() and publish() return the error; notify wakes
                // a producer waiting for a free slot.
                if (!encodedBlock) {
                    failed = true;
                    error = reason;
                    changed.notify_all();
                    break;
                }
                ++encoded;
                changed.notify_all();
            }
        }
        // The hidden file goes before anyone hears of a failure.
        encoding.reset();
        std::unique_lock lock(mutex);
        // After a failure the thread waits for finish() or the destructor; when cancelled, nothing
        // is called back.
        changed.wait(lock, [&] { return ended || cancelled; });
        if (cancelled)
            return;
        // Moved out so the callback runs without the lock.
        Finished call = std::move(finished);
        lock.unlock();
        if (call)
            call(written, written ? std::string() : reason);
    }
};

std::unique_ptr<M4AStreamWriter> M4AStreamWriter::start(const std::filesystem::path& destination, double sampleRate,
                                                        std::uint32_t channelCount, std::string& error,
                                                        const std::atomic<bool>* stop)
{
    std::unique_ptr<M4AStreamWriter> writer(new M4AStreamWriter());
    auto shared = std::make_shared<Shared>();
    // On failure Shared is destroyed with its Encoding, which removes any hidden file already
    // made.
    if (!shared->encoding->open(destination, static_cast<int>(sampleRate), static_cast<int>(channelCount), error))
        return nullptr;
    // The encoder takes whole AAC frames from each block but the last.
    if (framesPerBlock % static_cast<std::uint32_t>(shared->encoding->frameSize()) != 0) {
        error = "The AAC encoder's frame size does not divide a block";
        return nullptr;
    }
    shared->destination = destination;
    shared->stop = stop;
    shared->channels = channelCount;
    // Every slot is allocated once: stereo takes 4 * 2 * 16384 = 131072 floats.
    shared->storage.assign(std::size_t{blockCount} * channelCount * framesPerBlock, 0.0f);
    writer->rate_ = sampleRate;
    writer->channels_ = channelCount;
    writer->shared_ = shared;
    // The thread holds its own shared_ptr to the state.
    writer->thread_ = std::thread([shared] { shared->run(); });
    return writer;
}

M4AStreamWriter::~M4AStreamWriter()
{
    // Not joinable after finish() detached the thread, so nothing is done then.
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(shared_->mutex);
        // A cancel makes run() stop without finishing, drop the hidden file and call nothing back.
        shared_->cancelled = true;
    }
    shared_->changed.notify_all();
    thread_.join();
}

bool M4AStreamWriter::publish(std::string& error)
{
    Shared& shared = *shared_;
    std::lock_guard lock(shared.mutex);
    // After a failure the block is not handed over and the error is returned.
    if (shared.failed) {
        error = shared.error;
        return false;
    }
    // write() already waited for this slot to be free.
    shared.frames[published_ % blockCount] = pending_;
    shared.published = ++published_;
    pending_ = 0;
    shared.changed.notify_all();
    return true;
}

bool M4AStreamWriter::write(const float* const* channels, std::uint32_t frames, std::string& error)
{
    Shared& shared = *shared_;
    std::uint32_t done = 0;
    while (done < frames) {
        // Waits only when a new block begins; a block already being filled has its slot.
        if (pending_ == 0) {
            // The block about to be filled must be one the encoder is done with.
            std::unique_lock lock(shared.mutex);
            // published_ 6 and encoded 2 differ by 4, so the producer waits; once encoded is 3,
            // slot 6 % 4 = 2, which held block 2, is free.
            shared.changed.wait(lock, [&] { return shared.failed || published_ - shared.encoded < blockCount; });
            if (shared.failed) {
                error = shared.error;
                return false;
            }
        }
        // With pending_ 16000 and 1000 frames left, 384 fill the block, which is published, and
        // 616 start the next.
        const std::uint32_t count = std::min(frames - done, framesPerBlock - pending_);
        for (std::uint32_t c = 0; c < channels_; ++c)
            std::memcpy(shared.plane(published_, c) + pending_, channels[c] + done, count * sizeof(float));
        pending_ += count;
        done += count;
        if (pending_ == framesPerBlock && !publish(error))
            return false;
    }
    return true;
}

void M4AStreamWriter::finish(Finished finished)
{
    // Only the first call counts; later ones return at once.
    if (finished_)
        return;
    finished_ = true;
    std::string ignored;
    // A partial last block is handed over; its error is not needed because run() reports a failure
    // through `finished`.
    if (pending_ > 0)
        publish(ignored);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->finished = std::move(finished);
        shared_->ended = true;
    }
    shared_->changed.notify_all();
    // The thread holds what it needs and reports through `finished`.
    thread_.detach();
}

} // namespace tactivo::platform

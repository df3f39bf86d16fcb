#include "platform/audio/RtAudioDevice.h"

#include "platform/foundation/BoundedCall.h"
#include "platform/foundation/HostTime.h"

#include <RtAudio.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <set>

namespace tactivo::platform {

namespace {

std::mutex openDevicesMutex;
std::set<RtAudioDevice*> openDevices;

void ignoreAlsaDiagnostic(const char*, int, const char*, int, const char*, ...)
{ }

RtAudio::Api apiOf(AudioBackend backend)
{
    switch (backend) {
    case AudioBackend::pulse:
        return RtAudio::LINUX_PULSE;
    case AudioBackend::alsa:
        return RtAudio::LINUX_ALSA;
    case AudioBackend::jack:
        return RtAudio::UNIX_JACK;
    case AudioBackend::null:
        break;
    }
    return RtAudio::RTAUDIO_DUMMY;
}

// Lost JACK streams RtAudio had not closed yet, kept for the process's life:
// stopping or closing one ourselves waits on a server that may never answer,
// and RtAudio's own shutdown thread may be closing it at that moment.
struct LostStreams {
    std::mutex mutex;
    std::vector<std::pair<std::unique_ptr<RtAudio>, std::shared_ptr<void>>> kept;
};

LostStreams& lostStreams()
{
    static auto* streams = new LostStreams;
    return *streams;
}

void onStreamError(RtAudioError::Type type, const std::string&)
{
    if (type != RtAudioError::WARNING && type != RtAudioError::DEBUG_WARNING)
        RtAudioDevice::reportDisconnection();
}

} // namespace

void DeviceClockWatchdog::begin(std::uint64_t frames, std::uint64_t now)
{
    frames_ = frames;
    movedAt_ = now;
    reported_ = false;
}

bool DeviceClockWatchdog::stalled(std::uint64_t frames, std::uint64_t now)
{
    if (frames != frames_) {
        frames_ = frames;
        movedAt_ = now;
        return false;
    }
    if (reported_ || now < movedAt_ || now - movedAt_ < stallLimit_)
        return false;
    reported_ = true;
    return true;
}

void RtAudioDevice::silenceAlsaDiagnostics()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Looked up at run time: libasound comes in through RtAudio, not as
        // a library of ours.
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(::dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")))
            set(&ignoreAlsaDiagnostic);
    });
}

RtAudioDevice::RtAudioDevice(AudioBackend backend) : backend_(backend)
{ }

RtAudioDevice::~RtAudioDevice()
{
    close();
}

std::string RtAudioDevice::name() const
{
    std::string kind(audioBackendName(backend_));
    return deviceName_.empty() ? kind : kind + ": " + deviceName_;
}

// What an open made on its own thread leaves: the stream, or why not. Shared
// with that thread, which cleans up itself when nobody waits for it any more.
struct RtAudioDevice::Opening {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;

    std::unique_ptr<RtAudio> audio;
    std::unique_ptr<CallbackTarget> target;
    std::string error;
    std::string deviceName;
    double rate = 0.0;
    std::uint32_t frames = 0;
    std::uint32_t inputChannels = 0;
    long latency = 0;
};

void RtAudioDevice::openOn(Opening& opening, AudioBackend backend, int apiNumber, AudioDeviceSettings settings)
{
    const auto api = static_cast<RtAudio::Api>(apiNumber);
    try {
        opening.audio = std::make_unique<RtAudio>(api);
        RtAudio& audio = *opening.audio;
        audio.showWarnings(false);
        if (audio.getCurrentApi() != api || audio.getDeviceCount() == 0) {
            opening.error = "No " + std::string(audioBackendName(backend)) + " device";
            opening.audio.reset();
            return;
        }
        unsigned int outputDevice = audio.getDefaultOutputDevice();
        RtAudio::DeviceInfo info = audio.getDeviceInfo(outputDevice);
        if (!info.probed || info.outputChannels < settings.outputChannels) {
            opening.error = "The " + std::string(audioBackendName(backend)) + " output device cannot play";
            opening.audio.reset();
            return;
        }
        unsigned int rate = static_cast<unsigned int>(std::lround(settings.sampleRate));
        if (!info.sampleRates.empty() &&
            std::find(info.sampleRates.begin(), info.sampleRates.end(), rate) == info.sampleRates.end())
            rate = info.preferredSampleRate ? info.preferredSampleRate : info.sampleRates.back();

        RtAudio::StreamParameters output;
        output.deviceId = outputDevice;
        output.nChannels = settings.outputChannels;
        RtAudio::StreamParameters input;
        std::uint32_t inputChannels = 0;
        if (settings.inputChannels > 0) {
            input.deviceId = audio.getDefaultInputDevice();
            RtAudio::DeviceInfo inputInfo = audio.getDeviceInfo(input.deviceId);
            inputChannels = std::min(settings.inputChannels, inputInfo.inputChannels);
            input.nChannels = inputChannels;
        }
        RtAudio::StreamOptions options;
        options.flags = RTAUDIO_NONINTERLEAVED | RTAUDIO_SCHEDULE_REALTIME;
        options.streamName = clientName;
        options.priority = 70;
        unsigned int frames = settings.framesPerBuffer;
        // The device is named only once the open is taken: the stream does not
        // call back before it starts.
        opening.target = std::make_unique<CallbackTarget>();
        opening.target->outputChannels = settings.outputChannels;
        audio.openStream(settings.outputChannels ? &output : nullptr, inputChannels ? &input : nullptr, RTAUDIO_FLOAT32,
                         rate, &frames, &RtAudioDevice::callback, opening.target.get(), &options, &onStreamError);
        opening.rate = audio.getStreamSampleRate();
        opening.frames = frames;
        opening.inputChannels = inputChannels;
        opening.latency = audio.getStreamLatency();
        opening.deviceName = info.name;
    } catch (const std::exception& failure) {
        opening.error = failure.what();
        opening.audio.reset();
    }
}

bool RtAudioDevice::open(const AudioDeviceSettings& settings, std::string& error)
{
    close();
    lost_.store(false, std::memory_order_relaxed);
    keptForever_ = false;
    silenceAlsaDiagnostics();
    RtAudio::Api api = apiOf(backend_);
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    if (std::find(compiled.begin(), compiled.end(), api) == compiled.end()) {
        error = "RtAudio has no " + std::string(audioBackendName(backend_)) + " support";
        return false;
    }
    auto opening = std::make_shared<Opening>();
    std::thread([opening, backend = backend_, api, settings] {
        openOn(*opening, backend, static_cast<int>(api), settings);
        std::unique_lock lock(opening->mutex);
        opening->finished = true;
        if (!opening->abandoned) {
            opening->done.notify_all();
            return;
        }
        lock.unlock();
        // Nobody took it: the server answered too late.
        try {
            if (opening->audio && opening->audio->isStreamOpen())
                opening->audio->closeStream();
        } catch (const std::exception&) {
        }
        opening->audio.reset();
    }).detach();
    {
        std::unique_lock lock(opening->mutex);
        if (!opening->done.wait_for(lock, serverAnswerLimit, [&] { return opening->finished; })) {
            opening->abandoned = true;
            error = "The " + std::string(audioBackendName(backend_)) + " server did not answer";
            return false;
        }
    }
    if (!opening->audio) {
        error = opening->error;
        return false;
    }
    audio_ = std::move(opening->audio);
    target_ = std::move(opening->target);
    target_->device.store(this, std::memory_order_release);
    rate_ = opening->rate;
    frames_ = opening->frames;
    inputChannels_ = opening->inputChannels;
    outputChannels_ = settings.outputChannels;
    // RtAudio reports one figure for the stream; a duplex stream's input and
    // output share it.
    outputLatency_ = static_cast<std::uint32_t>(std::max(0L, opening->latency));
    inputLatency_ = inputChannels_ ? outputLatency_ : 0;
    deviceName_ = opening->deviceName;
    outputs_.assign(outputChannels_, nullptr);
    inputs_.assign(inputChannels_, nullptr);
    open_ = true;
    std::lock_guard lock(openDevicesMutex);
    openDevices.insert(this);
    return true;
}

bool RtAudioDevice::start(AudioDeviceClient& client, std::string& error)
{
    if (!open_) {
        error = "The audio device is not open";
        return false;
    }
    if (isRunning())
        return true;
    client_ = &client;
    sampleTime_ = 0;
    framesPlayed_.store(0, std::memory_order_relaxed);
    running_.store(true, std::memory_order_release);
    auto failure = std::make_shared<std::string>();
    RtAudio* audio = audio_.get();
    if (!finishedWithin(serverAnswerLimit, [audio, failure] {
            try {
                audio->startStream();
            } catch (const std::exception& thrown) {
                *failure = thrown.what();
                if (failure->empty())
                    *failure = "The stream did not start";
            }
        })) {
        // The start still waits on the server: the stream is lost to us.
        running_.store(false, std::memory_order_release);
        keepForever();
        error = "The " + std::string(audioBackendName(backend_)) + " server did not answer";
        return false;
    }
    if (!failure->empty()) {
        running_.store(false, std::memory_order_release);
        error = *failure;
        return false;
    }
    {
        std::lock_guard lock(watchMutex_);
        watchStop_ = false;
    }
    watchdog_ = std::thread([this] { watchClock(); });
    return true;
}

void RtAudioDevice::watchClock()
{
    DeviceClockWatchdog watchdog(static_cast<std::uint64_t>(std::chrono::nanoseconds(stallLimit).count()));
    watchdog.begin(framesPlayed_.load(std::memory_order_relaxed), HostTime::now());
    std::unique_lock lock(watchMutex_);
    while (!watchWake_.wait_for(lock, watchInterval, [this] { return watchStop_; })) {
        if (watchdog.stalled(framesPlayed_.load(std::memory_order_relaxed), HostTime::now())) {
            lock.unlock();
            lost_.store(true, std::memory_order_release);
            // Reported once per run; whoever owns the device closes it.
            deviceDisconnected();
            return;
        }
    }
}

void RtAudioDevice::stopWatching()
{
    if (!watchdog_.joinable())
        return;
    {
        std::lock_guard lock(watchMutex_);
        watchStop_ = true;
    }
    watchWake_.notify_all();
    watchdog_.join();
}

void RtAudioDevice::stop()
{
    stopWatching();
    if (!audio_ || !running_.load(std::memory_order_acquire))
        return;
    // A lost JACK stream never drains: its stop would wait for a cycle that
    // does not come.
    if (!lostJackStream()) {
        RtAudio* audio = audio_.get();
        // A server stopped before the watchdog saw it never drains the stream either.
        if (!finishedWithin(serverAnswerLimit, [audio] {
                try {
                    if (audio->isStreamRunning())
                        audio->stopStream();
                } catch (const std::exception&) {
                    // A stream that is already gone is stopped.
                }
            }))
            keepForever();
    }
    running_.store(false, std::memory_order_release);
}

bool RtAudioDevice::lostJackStream() const
{
    return keptForever_ || (backend_ == AudioBackend::jack && lost_.load(std::memory_order_acquire));
}

void RtAudioDevice::keepForever()
{
    lost_.store(true, std::memory_order_release);
    keptForever_ = true;
}

void RtAudioDevice::letLostStreamGo()
{
    target_->device.store(nullptr, std::memory_order_release);
    // When the server went away, RtAudio's shutdown thread closes the stream
    // at once; a frozen server's stream stays open, and is kept. So is one a
    // call of ours still waits inside.
    const auto until = std::chrono::steady_clock::now() + lostStreamCloseWait;
    while (!keptForever_ && audio_->isStreamOpen() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!keptForever_ && !audio_->isStreamOpen()) {
        audio_.reset();
        return;
    }
    LostStreams& streams = lostStreams();
    std::lock_guard lock(streams.mutex);
    streams.kept.emplace_back(std::move(audio_), std::shared_ptr<CallbackTarget>(std::move(target_)));
}

std::size_t RtAudioDevice::lostStreamsStillOpen()
{
    LostStreams& streams = lostStreams();
    std::lock_guard lock(streams.mutex);
    return static_cast<std::size_t>(std::count_if(streams.kept.begin(), streams.kept.end(),
                                                  [](const auto& kept) { return kept.first->isStreamOpen(); }));
}

void RtAudioDevice::close()
{
    stop();
    {
        std::lock_guard lock(openDevicesMutex);
        openDevices.erase(this);
    }
    if (audio_ && lostJackStream()) {
        letLostStreamGo();
    } else if (audio_) {
        try {
            if (audio_->isStreamOpen())
                audio_->closeStream();
        } catch (const std::exception&) {
        }
        audio_.reset();
    }
    target_.reset();
    open_ = false;
}

int RtAudioDevice::callback(void* output, void* input, unsigned int frames, double, unsigned int status, void* user)
{
    auto* target = static_cast<CallbackTarget*>(user);
    RtAudioDevice* device = target->device.load(std::memory_order_acquire);
    if (!device) {
        if (output)
            std::memset(output, 0, std::size_t{target->outputChannels} * frames * sizeof(float));
        return 0;
    }
    return device->render(static_cast<float*>(output), static_cast<const float*>(input), frames, status);
}

int RtAudioDevice::render(float* output, const float* input, unsigned int frames, unsigned int status)
{
    if (status)
        xruns_.fetch_add(1, std::memory_order_relaxed);
    // Non-interleaved: each channel is a block of `frames` samples.
    for (std::uint32_t c = 0; c < outputChannels_; ++c) {
        outputs_[c] = output ? output + std::size_t{c} * frames : nullptr;
        if (outputs_[c])
            std::memset(outputs_[c], 0, frames * sizeof(float));
    }
    for (std::uint32_t c = 0; c < inputChannels_; ++c)
        inputs_[c] = input ? input + std::size_t{c} * frames : nullptr;
    AudioDeviceCycle cycle;
    cycle.inputs = inputChannels_ && input ? inputs_.data() : nullptr;
    cycle.inputChannels = input ? inputChannels_ : 0;
    cycle.outputs = outputs_.data();
    cycle.outputChannels = output ? outputChannels_ : 0;
    cycle.frames = frames;
    cycle.sampleTime = static_cast<double>(sampleTime_);
    cycle.hostTime = HostTime::now();
    if (client_ && running_.load(std::memory_order_acquire))
        client_->renderCycle(cycle);
    sampleTime_ += frames;
    framesPlayed_.store(sampleTime_, std::memory_order_relaxed);
    return 0;
}

void RtAudioDevice::reportDisconnection()
{
    std::vector<RtAudioDevice*> devices;
    {
        std::lock_guard lock(openDevicesMutex);
        devices.assign(openDevices.begin(), openDevices.end());
    }
    for (RtAudioDevice* device : devices) {
        device->lost_.store(true, std::memory_order_release);
        device->deviceDisconnected();
    }
}

} // namespace tactivo::platform

#include "platform/audio/RtAudioDevice.h"

#include "platform/foundation/HostTime.h"

#include <RtAudio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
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

bool RtAudioDevice::open(const AudioDeviceSettings& settings, std::string& error)
{
    close();
    lost_.store(false, std::memory_order_relaxed);
    silenceAlsaDiagnostics();
    RtAudio::Api api = apiOf(backend_);
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    if (std::find(compiled.begin(), compiled.end(), api) == compiled.end()) {
        error = "RtAudio has no " + std::string(audioBackendName(backend_)) + " support";
        return false;
    }
    try {
        audio_ = std::make_unique<RtAudio>(api);
        audio_->showWarnings(false);
        if (audio_->getCurrentApi() != api || audio_->getDeviceCount() == 0) {
            error = "No " + std::string(audioBackendName(backend_)) + " device";
            audio_.reset();
            return false;
        }
        unsigned int outputDevice = audio_->getDefaultOutputDevice();
        RtAudio::DeviceInfo info = audio_->getDeviceInfo(outputDevice);
        if (!info.probed || info.outputChannels < settings.outputChannels) {
            error = "The " + std::string(audioBackendName(backend_)) + " output device cannot play";
            audio_.reset();
            return false;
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
            input.deviceId = audio_->getDefaultInputDevice();
            RtAudio::DeviceInfo inputInfo = audio_->getDeviceInfo(input.deviceId);
            inputChannels = std::min(settings.inputChannels, inputInfo.inputChannels);
            input.nChannels = inputChannels;
        }
        RtAudio::StreamOptions options;
        options.flags = RTAUDIO_NONINTERLEAVED | RTAUDIO_SCHEDULE_REALTIME;
        options.streamName = clientName;
        options.priority = 70;
        unsigned int frames = settings.framesPerBuffer;
        target_ = std::make_unique<CallbackTarget>();
        target_->device.store(this, std::memory_order_release);
        target_->outputChannels = settings.outputChannels;
        audio_->openStream(settings.outputChannels ? &output : nullptr, inputChannels ? &input : nullptr,
                           RTAUDIO_FLOAT32, rate, &frames, &RtAudioDevice::callback, target_.get(), &options,
                           &onStreamError);
        rate_ = audio_->getStreamSampleRate();
        frames_ = frames;
        inputChannels_ = inputChannels;
        outputChannels_ = settings.outputChannels;
        long latency = audio_->getStreamLatency();
        // RtAudio reports one figure for the stream; a duplex stream's
        // input and output share it.
        outputLatency_ = static_cast<std::uint32_t>(std::max(0L, latency));
        inputLatency_ = inputChannels ? outputLatency_ : 0;
        deviceName_ = info.name;
    } catch (const std::exception& failure) {
        error = failure.what();
        audio_.reset();
        return false;
    }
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
    try {
        running_.store(true, std::memory_order_release);
        audio_->startStream();
    } catch (const std::exception& failure) {
        running_.store(false, std::memory_order_release);
        error = failure.what();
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
        try {
            if (audio_->isStreamRunning())
                audio_->stopStream();
        } catch (const std::exception&) {
            // A stream that is already gone is stopped.
        }
    }
    running_.store(false, std::memory_order_release);
}

bool RtAudioDevice::lostJackStream() const
{
    return backend_ == AudioBackend::jack && lost_.load(std::memory_order_acquire);
}

void RtAudioDevice::letLostStreamGo()
{
    target_->device.store(nullptr, std::memory_order_release);
    // When the server went away, RtAudio's shutdown thread closes the stream
    // at once; a frozen server's stream stays open, and is kept.
    const auto until = std::chrono::steady_clock::now() + lostStreamCloseWait;
    while (audio_->isStreamOpen() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!audio_->isStreamOpen()) {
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

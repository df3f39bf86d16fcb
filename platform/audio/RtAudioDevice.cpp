#include "platform/audio/RtAudioDevice.h"

#include "platform/audio/RtAudioLibrary.h"
#include "platform/foundation/BoundedCall.h"
#include "platform/foundation/HostTime.h"

#include <jack/jack.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <forward_list>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <pthread.h>
#include <set>
#include <tuple>
#include <utility>

namespace tactivo::platform {

namespace {

std::mutex openDevicesMutex;
std::set<RtAudioDevice*> openDevices;

void ignoreAlsaDiagnostic(const char*, int, const char*, int, const char*, ...)
{ }

rtaudio_api_t apiOf(AudioBackend backend)
{
    switch (backend) {
    case AudioBackend::pulse:
        return RTAUDIO_API_LINUX_PULSE;
    case AudioBackend::alsa:
        return RTAUDIO_API_LINUX_ALSA;
    case AudioBackend::jack:
        return RTAUDIO_API_UNIX_JACK;
    case AudioBackend::null:
        break;
    }
    return RTAUDIO_API_DUMMY;
}

// Lost JACK streams RtAudio had not closed yet, kept for the process's life:
// stopping or closing one ourselves waits on a server that may never answer,
// and RtAudio's own shutdown thread may be closing it at that moment.
struct LostStreams {
    std::mutex mutex;
    std::vector<std::tuple<const RtAudioLibrary*, rtaudio_t, std::shared_ptr<void>>> kept;
};

LostStreams& lostStreams()
{
    static auto* streams = new LostStreams;
    return *streams;
}

// What the last call on `audio` failed with, or nothing. The C interface
// keeps only errors: RtAudio throws those and merely prints warnings, which
// it is told not to.
std::string failureOf(const RtAudioLibrary& rt, rtaudio_t audio)
{
    if (rt.rtaudio_error_type(audio) == RTAUDIO_NO_ERROR)
        return {};
    const char* text = rt.rtaudio_error(audio);
    return text && *text ? text : "RtAudio failed";
}

// Every stream call is wrapped: the C interface lets an error of a few calls
// (closing, counting devices) through as RtAudio's exception.
template <typename Work> std::string attempt(const RtAudioLibrary& rt, rtaudio_t audio, Work work)
{
    try {
        work();
        return failureOf(rt, audio);
    } catch (const std::exception& thrown) {
        return *thrown.what() ? thrown.what() : "RtAudio failed";
    }
}

void closeAndFree(const RtAudioLibrary& rt, rtaudio_t audio)
{
    try {
        if (rt.rtaudio_is_stream_open(audio))
            rt.rtaudio_close_stream(audio);
    } catch (const std::exception&) {
    }
    rt.destroy(audio);
}

// Calls into each backend's server still out past their wait, counted until
// they return. A stopped JACK server answers nothing, and libjack queues every
// client open and close behind the one that waits: while a call is out, the
// server is asked nothing more.
struct UnansweredCalls {
    std::mutex mutex;
    std::map<AudioBackend, int> out;
};

UnansweredCalls& unansweredCalls()
{
    static auto* calls = new UnansweredCalls;
    return *calls;
}

void callOutlivedItsWait(AudioBackend backend)
{
    UnansweredCalls& calls = unansweredCalls();
    std::lock_guard lock(calls.mutex);
    ++calls.out[backend];
}

void lateCallReturned(AudioBackend backend)
{
    UnansweredCalls& calls = unansweredCalls();
    std::lock_guard lock(calls.mutex);
    --calls.out[backend];
}

std::string notAnswered(AudioBackend backend)
{
    return "The " + std::string(audioBackendName(backend)) + " server did not answer";
}

// Runs `call`, which waits on the backend's server, for at most the answer
// limit; one still running then counts as unanswered until it returns.
bool answeredWithin(AudioBackend backend, std::function<void()> call)
{
    enum : int { running, returned, outlived };
    auto state = std::make_shared<std::atomic<int>>(running);
    if (finishedWithin(RtAudioDevice::serverAnswerLimit, [state, backend, call = std::move(call)] {
            call();
            if (state->exchange(returned) == outlived)
                lateCallReturned(backend);
        }))
        return true;
    int expected = running;
    if (state->compare_exchange_strong(expected, outlived))
        callOutlivedItsWait(backend);
    return false;
}

// A JACK stream that stalled with its stream still open belongs to a server
// that stopped (a killed one closes it): the next open would wait on it. It
// is asked for its devices on a thread of its own, and counts as unanswered
// until that returns.
void askStalledServer(const RtAudioLibrary* rt, AudioBackend backend)
{
    {
        UnansweredCalls& calls = unansweredCalls();
        std::lock_guard lock(calls.mutex);
        // A call already out tells the same when it returns.
        if (calls.out[backend]++ > 0) {
            --calls.out[backend];
            return;
        }
    }
    std::thread([rt, backend] {
        try {
            if (rtaudio_t audio = rt->rtaudio_create(apiOf(backend))) {
                if (failureOf(*rt, audio).empty()) {
                    rt->rtaudio_show_warnings(audio, 0);
                    rt->rtaudio_device_count(audio);
                }
                rt->destroy(audio);
            }
        } catch (const std::exception&) {
        }
        lateCallReturned(backend);
    }).detach();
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

void RtAudioDevice::silenceAlsaDiagnostics(const RtAudioLibrary& library)
{
    // libasound comes in with RtAudio, not as a library of ours: the handler
    // is set in the copy RtAudio loaded, once per process.
    static std::once_flag once;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(library.find("snd_lib_error_set_handler"));
    if (set)
        std::call_once(once, [set] { set(&ignoreAlsaDiagnostic); });
}

RtAudioDevice::RtAudioDevice(AudioBackend backend) : RtAudioDevice(backend, RtAudioLibrary::defaultName)
{ }

RtAudioDevice::RtAudioDevice(AudioBackend backend, std::string library)
    : backend_(backend), libraryName_(std::move(library))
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

    const RtAudioLibrary* library = nullptr;
    rtaudio_t audio = nullptr;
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
    const RtAudioLibrary& rt = *opening.library;
    const auto api = static_cast<rtaudio_api_t>(apiNumber);
    auto fail = [&](std::string error) {
        opening.error = std::move(error);
        if (opening.audio)
            closeAndFree(rt, opening.audio);
        opening.audio = nullptr;
    };
    try {
        opening.audio = rt.rtaudio_create(api);
        rtaudio_t audio = opening.audio;
        if (!audio) {
            opening.error = "RtAudio failed";
            return;
        }
        if (std::string failure = failureOf(rt, audio); !failure.empty())
            return fail(failure);
        rt.rtaudio_show_warnings(audio, 0);
        if (rt.rtaudio_current_api(audio) != api || rt.rtaudio_device_count(audio) <= 0)
            return fail("No " + std::string(audioBackendName(backend)) + " device");
        const unsigned int outputDevice = rt.rtaudio_get_default_output_device(audio);
        const rtaudio_device_info_t info = rt.rtaudio_get_device_info(audio, static_cast<int>(outputDevice));
        if (std::string failure = failureOf(rt, audio); !failure.empty())
            return fail(failure);
        if (!info.probed || info.output_channels < settings.outputChannels)
            return fail("The " + std::string(audioBackendName(backend)) + " output device cannot play");
        // The offered rates fill the front of the array; the rest are zero.
        const int* ratesEnd = std::find(std::begin(info.sample_rates), std::end(info.sample_rates), 0);
        const int* ratesBegin = std::begin(info.sample_rates);
        unsigned int rate = static_cast<unsigned int>(std::lround(settings.sampleRate));
        if (ratesBegin != ratesEnd && std::find(ratesBegin, ratesEnd, static_cast<int>(rate)) == ratesEnd)
            rate = info.preferred_sample_rate ? info.preferred_sample_rate : static_cast<unsigned int>(ratesEnd[-1]);

        rtaudio_stream_parameters_t output{};
        output.device_id = outputDevice;
        output.num_channels = settings.outputChannels;
        rtaudio_stream_parameters_t input{};
        std::uint32_t inputChannels = 0;
        if (settings.inputChannels > 0) {
            input.device_id = rt.rtaudio_get_default_input_device(audio);
            const rtaudio_device_info_t inputInfo =
                rt.rtaudio_get_device_info(audio, static_cast<int>(input.device_id));
            inputChannels = std::min(settings.inputChannels, inputInfo.input_channels);
            input.num_channels = inputChannels;
        }
        rtaudio_stream_options_t options{};
        options.flags = RTAUDIO_FLAGS_NONINTERLEAVED | RTAUDIO_FLAGS_SCHEDULE_REALTIME;
        std::strncpy(options.name, clientName, sizeof options.name - 1);
        options.priority = 70;
        unsigned int frames = settings.framesPerBuffer;
        // The device is named only once the open is taken: the stream does not
        // call back before it starts.
        opening.target = std::make_unique<CallbackTarget>();
        opening.target->outputChannels = settings.outputChannels;
        // No error callback: the C interface never passes one on.
        rt.rtaudio_open_stream(audio, settings.outputChannels ? &output : nullptr, inputChannels ? &input : nullptr,
                               RTAUDIO_FORMAT_FLOAT32, rate, &frames, &RtAudioDevice::callback, opening.target.get(),
                               &options, nullptr);
        if (std::string failure = failureOf(rt, audio); !failure.empty())
            return fail(failure);
        opening.rate = rt.rtaudio_get_stream_sample_rate(audio);
        opening.frames = frames;
        opening.inputChannels = inputChannels;
        opening.latency = rt.rtaudio_get_stream_latency(audio);
        opening.deviceName = info.name;
    } catch (const std::exception& failure) {
        fail(failure.what());
    }
}

bool RtAudioDevice::open(const AudioDeviceSettings& settings, std::string& error)
{
    close();
    lost_.store(false, std::memory_order_relaxed);
    keptForever_ = false;
    const RtAudioLibrary& rt = RtAudioLibrary::named(libraryName_);
    if (!rt.loaded()) {
        error = rt.error();
        return false;
    }
    library_ = &rt;
    silenceAlsaDiagnostics(rt);
    const rtaudio_api_t api = apiOf(backend_);
    const rtaudio_api_t* compiled = rt.rtaudio_compiled_api();
    const rtaudio_api_t* compiledEnd = compiled + rt.rtaudio_get_num_compiled_apis();
    if (std::find(compiled, compiledEnd, api) == compiledEnd) {
        error = "RtAudio has no " + std::string(audioBackendName(backend_)) + " support";
        return false;
    }
    if (!serverAnswers(backend_)) {
        error = notAnswered(backend_);
        return false;
    }
    auto opening = std::make_shared<Opening>();
    opening->library = &rt;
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
        if (opening->audio)
            closeAndFree(*opening->library, opening->audio);
        opening->audio = nullptr;
        lateCallReturned(backend);
    }).detach();
    {
        std::unique_lock lock(opening->mutex);
        if (!opening->done.wait_for(lock, serverAnswerLimit, [&] { return opening->finished; })) {
            opening->abandoned = true;
            callOutlivedItsWait(backend_);
            error = notAnswered(backend_);
            return false;
        }
    }
    if (!opening->audio) {
        error = opening->error;
        return false;
    }
    audio_ = std::exchange(opening->audio, nullptr);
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
    const RtAudioLibrary* rt = library_;
    rtaudio_t audio = audio_;
    if (!serverAnswers(backend_) || !answeredWithin(backend_, [rt, audio] {
            // A stream that fails to start is reported as a lost device, and
            // whoever owns it opens another.
            if (!attempt(*rt, audio, [&] { rt->rtaudio_start_stream(audio); }).empty())
                reportDisconnection();
        })) {
        // The start still waits on the server, or would: the stream is lost to us.
        running_.store(false, std::memory_order_release);
        keepForever();
        error = notAnswered(backend_);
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
            // Before the loss is told: the open it leads to must find the
            // server counted as not answering.
            if (backend_ == AudioBackend::jack && library_->rtaudio_is_stream_open(audio_))
                askStalledServer(library_, backend_);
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
        const RtAudioLibrary* rt = library_;
        rtaudio_t audio = audio_;
        // A server stopped before the watchdog saw it never drains the stream either.
        if (!serverAnswers(backend_) || !answeredWithin(backend_, [rt, audio] {
                // A stream that is already gone is stopped.
                if (!attempt(*rt, audio, [&] {
                         if (rt->rtaudio_is_stream_running(audio))
                             rt->rtaudio_stop_stream(audio);
                     }).empty())
                    reportDisconnection();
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
    const RtAudioLibrary* rt = library_;
    rtaudio_t audio = std::exchange(audio_, nullptr);
    {
        LostStreams& streams = lostStreams();
        std::lock_guard lock(streams.mutex);
        streams.kept.emplace_back(rt, audio, std::shared_ptr<CallbackTarget>(std::move(target_)));
    }
    // One a call of ours still waits inside stays kept.
    if (keptForever_)
        return;
    // When the server went away, RtAudio's shutdown thread closes the stream
    // at once, and it is freed; a frozen server's stays open, and kept. Seen
    // to on a thread of its own: the caller may be the main thread.
    std::thread([rt, audio] {
        const auto until = std::chrono::steady_clock::now() + lostStreamCloseWait;
        while (rt->rtaudio_is_stream_open(audio) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (rt->rtaudio_is_stream_open(audio))
            return;
        {
            LostStreams& streams = lostStreams();
            std::lock_guard lock(streams.mutex);
            std::erase_if(streams.kept, [audio](const auto& kept) { return std::get<1>(kept) == audio; });
        }
        rt->destroy(audio);
    }).detach();
}

std::size_t RtAudioDevice::lostStreamsStillOpen()
{
    LostStreams& streams = lostStreams();
    std::lock_guard lock(streams.mutex);
    return static_cast<std::size_t>(std::count_if(streams.kept.begin(), streams.kept.end(), [](const auto& kept) {
        return std::get<0>(kept)->rtaudio_is_stream_open(std::get<1>(kept)) != 0;
    }));
}

bool RtAudioDevice::serverAnswers(AudioBackend backend)
{
    UnansweredCalls& calls = unansweredCalls();
    std::lock_guard lock(calls.mutex);
    auto found = calls.out.find(backend);
    return found == calls.out.end() || found->second <= 0;
}

void RtAudioDevice::close()
{
    stop();
    {
        std::lock_guard lock(openDevicesMutex);
        openDevices.erase(this);
    }
    // A server that does not answer would not answer the close either.
    if (audio_ && !lostJackStream() && !serverAnswers(backend_))
        keepForever();
    if (audio_ && lostJackStream()) {
        letLostStreamGo();
    } else if (audio_) {
        // A server stopped while the stream stood idle never answers its
        // close; one still running then goes on with what it closes.
        target_->device.store(nullptr, std::memory_order_release);
        answeredWithin(backend_,
                       [rt = library_, audio = std::exchange(audio_, nullptr),
                        target = std::shared_ptr<CallbackTarget>(std::move(target_))] { closeAndFree(*rt, audio); });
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

void RtAudioDevice::runJackShutdownHandler(void (*handler)(void*), void* argument)
{
    // Left off when the handler returns: a cancellation taken on the way
    // back into libjack left its locks locked (the close and the next open
    // then waited forever). libjack ends the thread itself right after a
    // shutdown, and the close that cancelled it joins it then.
    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    handler(argument);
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

namespace {

struct JackShutdownHandler {
    JackShutdownCallback handler;
    void* argument;
};

std::mutex jackShutdownHandlersMutex;

// One entry per handler and argument, for the process's life: libjack may
// call a handler after the stream that set it is gone from our view.
std::forward_list<JackShutdownHandler>& jackShutdownHandlers()
{
    static auto* handlers = new std::forward_list<JackShutdownHandler>;
    return *handlers;
}

void runHeldJackShutdownHandler(void* entry)
{
    const auto* held = static_cast<const JackShutdownHandler*>(entry);
    tactivo::platform::RtAudioDevice::runJackShutdownHandler(held->handler, held->argument);
}

} // namespace

// RtAudio, loaded later, finds this one before libjack's (the programs export
// it): every shutdown handler it sets runs through runJackShutdownHandler.
extern "C" __attribute__((visibility("default"))) void jack_on_shutdown(jack_client_t* client,
                                                                        JackShutdownCallback handler, void* argument)
{
    using Register = void (*)(jack_client_t*, JackShutdownCallback, void*);
    std::lock_guard lock(jackShutdownHandlersMutex);
    // The caller loaded libjack already; it is kept loaded from here on.
    static Register libjacks = nullptr;
    if (!libjacks) {
        void* library = ::dlopen("libjack.so.0", RTLD_NOW | RTLD_NOLOAD);
        libjacks = reinterpret_cast<Register>(library ? ::dlsym(library, "jack_on_shutdown")
                                                      : ::dlsym(RTLD_NEXT, "jack_on_shutdown"));
    }
    if (!libjacks)
        return;
    if (!handler) {
        libjacks(client, handler, argument);
        return;
    }
    auto& handlers = jackShutdownHandlers();
    auto held = std::find_if(handlers.begin(), handlers.end(), [&](const JackShutdownHandler& entry) {
        return entry.handler == handler && entry.argument == argument;
    });
    if (held == handlers.end())
        held = handlers.insert_after(handlers.before_begin(), JackShutdownHandler{handler, argument});
    libjacks(client, &runHeldJackShutdownHandler, &*held);
}

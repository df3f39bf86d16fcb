#include "platform/midi/RtMidiBackend.h"

#include <RtMidi.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/foundation/BoundedCall.h"
#include "platform/foundation/HostTime.h"
#include "platform/midi/JackMIDIInput.h"
#include "platform/midi/RtMidiLibrary.h"

namespace tactivo::platform {

namespace {

// RtMidi reports through this instead of throwing or writing to stderr; the
// text of the last error on this thread is what a failing call returns.
thread_local std::string lastError;
thread_local std::string lastWarning;

void recordError(RtMidiError::Type type, const std::string& text, void*)
{
    if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING)
        lastError = text;
    else
        lastWarning = text;
}

RtMidiApi rtApi(RtMidiBackend::Api api)
{
    return api == RtMidiBackend::Api::jack ? RTMIDI_API_UNIX_JACK : RTMIDI_API_LINUX_ALSA;
}

// RtMidi's default queue of messages waiting to be read.
constexpr unsigned inputQueueLimit = 100;

// The two calls made on the library's own object. UBSan's check of a virtual
// call needs the class's type information, which only the library we do not
// link has; the object is the library's, made by its C interface.
__attribute__((no_sanitize("vptr"))) void setErrorCallback(RtMidiPtr device)
{
    static_cast<RtMidi*>(device->ptr)->setErrorCallback(recordError, nullptr);
}

__attribute__((no_sanitize("vptr"))) bool portOpen(RtMidiPtr device)
{
    return static_cast<RtMidi*>(device->ptr)->isPortOpen();
}

// An RtMidi client made through the C interface, freed with it. The C
// interface sets no error callback: without one RtMidi writes every warning
// and error to standard error and throws the errors, and the C calls keep of
// them only a message already freed. The callback is set on the RtMidi
// object the handle holds, a virtual call of the C++ interface (no symbol of
// the library is named).
class Client {
public:
    Client(const RtMidiLibrary& rt, RtMidiPtr device, bool input) : rt_(&rt), device_(device), input_(input)
    {
        if (ok())
            setErrorCallback(device_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client()
    {
        if (!device_)
            return;
        if (input_)
            rt_->rtmidi_in_free(device_);
        else
            rt_->rtmidi_out_free(device_);
    }

    // Made: RtMidi threw nothing while making it.
    bool ok() const { return device_ && device_->ok && device_->ptr; }
    RtMidiPtr get() const { return device_; }
    bool isPortOpen() const { return portOpen(device_); }

    std::string portName(unsigned index) const
    {
        char buffer[256];
        int size = sizeof buffer;
        const int length = rt_->rtmidi_get_port_name(device_, index, buffer, &size);
        if (length < 0)
            return {};
        if (length < size)
            return buffer;
        // Longer than the buffer: the name is asked for again, whole.
        std::string name(static_cast<std::size_t>(length) + 1, '\0');
        size = static_cast<int>(name.size());
        const int again = rt_->rtmidi_get_port_name(device_, index, name.data(), &size);
        name.resize(again < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(again), name.size() - 1));
        return name;
    }

private:
    const RtMidiLibrary* rt_;
    RtMidiPtr device_;
    bool input_;
};

std::string notMade(RtMidiBackend::Api api)
{
    return std::string("RtMidi could not open its ") + (api == RtMidiBackend::Api::jack ? "JACK" : "ALSA") + " client";
}

constexpr const char* inputClientName = "Tactivo Input";
constexpr const char* unansweredError = "The JACK server did not answer";

class RtInputConnection final : public MIDIInputConnection {
public:
    RtInputConnection(MIDIEndpoint source, MIDIBackend::InputHandler handler)
        : source(std::move(source)), handler(std::move(handler))
    { }
    ~RtInputConnection() override
    {
        if (input && input->ok() && callbackSet) {
            // Closed first: that ends RtMidi's input thread, so no message is
            // still being handed over when the C interface frees what it
            // handed it with.
            rt->rtmidi_close_port(input->get());
            rt->rtmidi_in_cancel_callback(input->get());
        }
    }

    static void receive(double, const unsigned char* message, std::size_t size, void* userData)
    {
        auto* self = static_cast<RtInputConnection*>(userData);
        if (!message || size == 0)
            return;
        std::vector<MIDICommand> commands{MIDICommand{HostTime::now(), {message, message + size}}};
        self->handler(self->source, commands);
    }

    const RtMidiLibrary* rt = nullptr;
    MIDIEndpoint source;
    MIDIBackend::InputHandler handler;
    std::unique_ptr<Client> input;
    bool callbackSet = false;
};

class RtVirtualSource final : public MIDIVirtualSource {
public:
    ~RtVirtualSource() override
    {
        // Closing a JACK client waits on its server.
        if (jack && output)
            reachJackServer([held = std::shared_ptr<Client>(std::move(output))]() mutable { held.reset(); });
    }

    std::string name() const override { return name_; }

    bool jack = false;
    std::string name_;
    std::unique_ptr<Client> output;
};

} // namespace

struct RtMidiBackend::Lister {
    std::mutex mutex;
    std::unique_ptr<Client> input;
};

std::unique_ptr<RtMidiBackend> RtMidiBackend::open(Api api, std::string& error)
{
    return open(api, error, RtMidiLibrary::defaultName);
}

std::unique_ptr<RtMidiBackend> RtMidiBackend::open(Api api, std::string& error, const std::string& library)
{
    const RtMidiLibrary& rt = RtMidiLibrary::named(library);
    if (!rt.loaded()) {
        error = rt.error();
        return nullptr;
    }
    if (api != Api::jack)
        return openNow(rt, api, error);
    struct Opening {
        std::unique_ptr<RtMidiBackend> backend;
        std::string error;
    };
    auto opening = std::make_shared<Opening>();
    if (!reachJackServer([opening, &rt] { opening->backend = openNow(rt, Api::jack, opening->error); })) {
        error = unansweredError;
        return nullptr;
    }
    error = opening->error;
    return std::move(opening->backend);
}

std::unique_ptr<RtMidiBackend> RtMidiBackend::openNow(const RtMidiLibrary& rt, Api api, std::string& error)
{
    try {
        lastError.clear();
        lastWarning.clear();
        auto lister = std::make_shared<Lister>();
        lister->input =
            std::make_unique<Client>(rt, rt.rtmidi_in_create(rtApi(api), "Tactivo Ports", inputQueueLimit), true);
        if (!lister->input->ok()) {
            error = notMade(api);
            return nullptr;
        }
        if (rt.rtmidi_in_get_current_api(lister->input->get()) != rtApi(api)) {
            error = "RtMidi was built without this API";
            return nullptr;
        }
        // JACK reaches its server only when asked for ports, and says it
        // found none only as a warning.
        rt.rtmidi_get_port_count(lister->input->get());
        if (!lastError.empty() || !lastWarning.empty()) {
            error = lastError.empty() ? lastWarning : lastError;
            return nullptr;
        }
        return std::unique_ptr<RtMidiBackend>(new RtMidiBackend(rt, api, std::move(lister)));
    } catch (const std::exception& failure) {
        error = failure.what();
        return nullptr;
    }
}

RtMidiBackend::RtMidiBackend(const RtMidiLibrary& rt, Api api, std::shared_ptr<Lister> lister)
    : rt_(&rt), api_(api), lister_(std::move(lister))
{ }

RtMidiBackend::~RtMidiBackend()
{
    if (api_ != Api::jack)
        return;
    // A server that stopped answering may be killed while a close waits on
    // it, and libjack then closes a client it already freed: the listing
    // client is kept instead, reachable so that it is not reported as lost.
    if (unanswered_.load()) {
        static std::mutex keptMutex;
        static auto* kept = new std::vector<std::shared_ptr<Lister>>;
        std::lock_guard lock(keptMutex);
        kept->push_back(std::move(lister_));
        return;
    }
    // The listing client's close waits on a JACK server too.
    reachJackServer([held = std::move(lister_)]() mutable { held.reset(); });
}

bool RtMidiBackend::reach(std::function<void()> work)
{
    if (api_ != Api::jack) {
        work();
        return true;
    }
    if (unanswered_.load())
        return false;
    if (reachJackServer(std::move(work)))
        return true;
    unanswered_.store(true);
    return false;
}

std::string RtMidiBackend::apiName() const
{
    return api_ == Api::jack ? "jack" : "alsa";
}

MIDIEndpoint RtMidiBackend::endpointFromPortName(const std::string& portName)
{
    MIDIEndpoint endpoint;
    endpoint.identifier = portName;
    endpoint.description = portName;
    const auto colon = portName.find(':');
    endpoint.deviceIdentifier = colon == std::string::npos ? portName : portName.substr(0, colon);
    std::string name = colon == std::string::npos ? portName : portName.substr(colon + 1);
    // ALSA appends " client:port" in numbers.
    const auto blank = name.rfind(' ');
    if (blank != std::string::npos) {
        const std::string tail = name.substr(blank + 1);
        if (!tail.empty() && tail.find(':') != std::string::npos &&
            std::all_of(tail.begin(), tail.end(), [](char c) { return (c >= '0' && c <= '9') || c == ':'; }))
            name.erase(blank);
    }
    endpoint.name = name;
    return endpoint;
}

std::vector<MIDIDevice> RtMidiBackend::devices()
{
    auto listed = std::make_shared<std::vector<std::string>>();
    const bool answered = reach([rt = rt_, lister = lister_, listed] {
        std::lock_guard lock(lister->mutex);
        try {
            const unsigned count = rt->rtmidi_get_port_count(lister->input->get());
            for (unsigned i = 0; i < count; ++i)
                listed->push_back(lister->input->portName(i));
        } catch (const std::exception&) {
            listed->clear();
        }
    });
    if (!answered)
        return {};
    const std::vector<std::string> names = std::move(*listed);
    std::vector<MIDIDevice> devices;
    for (const std::string& portName : names) {
        if (portName.empty())
            continue;
        MIDIEndpoint endpoint = endpointFromPortName(portName);
        // Our own input clients publish no sources; the listing client none either.
        auto device = std::find_if(devices.begin(), devices.end(),
                                   [&](const MIDIDevice& d) { return d.identifier == endpoint.deviceIdentifier; });
        if (device == devices.end()) {
            devices.push_back(MIDIDevice{endpoint.deviceIdentifier, endpoint.deviceIdentifier, {}});
            device = devices.end() - 1;
        }
        device->sources.push_back(std::move(endpoint));
    }
    return devices;
}

std::unique_ptr<MIDIInputConnection> RtMidiBackend::connectInput(const MIDIEndpoint& source, InputHandler handler,
                                                                 std::string& error)
{
    if (api_ == Api::jack) {
        struct Connecting {
            std::unique_ptr<MIDIInputConnection> connection;
            std::string error;
        };
        auto connecting = std::make_shared<Connecting>();
        if (!reach([connecting, source, handler = std::move(handler)]() mutable {
                connecting->connection =
                    connectJackMIDIInput(source, inputClientName, std::move(handler), connecting->error);
            })) {
            error = unansweredError;
            return nullptr;
        }
        error = connecting->error;
        return std::move(connecting->connection);
    }
    try {
        lastError.clear();
        const RtMidiLibrary& rt = *rt_;
        auto connection = std::make_unique<RtInputConnection>(source, std::move(handler));
        connection->rt = &rt;
        connection->input =
            std::make_unique<Client>(rt, rt.rtmidi_in_create(rtApi(api_), inputClientName, inputQueueLimit), true);
        if (!connection->input->ok()) {
            error = notMade(api_);
            return nullptr;
        }
        RtMidiInPtr input = connection->input->get();
        const unsigned count = rt.rtmidi_get_port_count(input);
        unsigned index = count;
        for (unsigned i = 0; i < count; ++i)
            if (connection->input->portName(i) == source.identifier) {
                index = i;
                break;
            }
        if (index == count) {
            error = "no such source: " + source.identifier;
            return nullptr;
        }
        rt.rtmidi_in_set_callback(input, &RtInputConnection::receive, connection.get());
        connection->callbackSet = input->ok;
        rt.rtmidi_open_port(input, index, inputClientName);
        if (!lastError.empty() || !input->ok || !connection->input->isPortOpen()) {
            error = lastError.empty() ? "the source could not be opened" : lastError;
            return nullptr;
        }
        return connection;
    } catch (const std::exception& failure) {
        error = failure.what();
        return nullptr;
    }
}

std::unique_ptr<MIDIVirtualSource> RtMidiBackend::createVirtualSource(const std::string& name, std::string& error)
{
    struct Creating {
        std::unique_ptr<RtVirtualSource> source;
        std::string error;
    };
    auto creating = std::make_shared<Creating>();
    const bool answered = reach([creating, name, api = api_, rt = rt_] {
        try {
            lastError.clear();
            auto source = std::make_unique<RtVirtualSource>();
            source->name_ = name;
            source->jack = api == Api::jack;
            source->output = std::make_unique<Client>(*rt, rt->rtmidi_out_create(rtApi(api), name.c_str()), false);
            if (!source->output->ok()) {
                creating->error = notMade(api);
                return;
            }
            rt->rtmidi_open_virtual_port(source->output->get(), name.c_str());
            if (!lastError.empty())
                creating->error = lastError;
            else if (!source->output->get()->ok)
                creating->error = "the virtual source could not be made";
            else
                creating->source = std::move(source);
        } catch (const std::exception& failure) {
            creating->error = failure.what();
        }
    });
    if (!answered) {
        error = unansweredError;
        return nullptr;
    }
    error = creating->error;
    return std::move(creating->source);
}

bool RtMidiBackend::send(MIDIVirtualSource& source, const std::uint8_t* bytes, std::size_t count, std::string& error)
{
    auto* rtSource = dynamic_cast<RtVirtualSource*>(&source);
    if (!rtSource || !rtSource->output) {
        error = "not a source of this MIDI system";
        return false;
    }
    try {
        lastError.clear();
        const int sent = rt_->rtmidi_out_send_message(rtSource->output->get(), bytes, static_cast<int>(count));
        if (!lastError.empty() || sent != 0) {
            error = lastError.empty() ? "the message could not be sent" : lastError;
            return false;
        }
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

} // namespace tactivo::platform

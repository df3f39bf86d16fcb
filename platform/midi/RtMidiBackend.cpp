#include "platform/midi/RtMidiBackend.h"

#include <RtMidi.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/foundation/BoundedCall.h"
#include "platform/foundation/HostTime.h"
#include "platform/midi/JackMIDIInput.h"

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

RtMidi::Api rtApi(RtMidiBackend::Api api)
{
    return api == RtMidiBackend::Api::jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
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
        if (input) {
            input->cancelCallback();
            input->closePort();
        }
    }

    static void receive(double, std::vector<unsigned char>* message, void* userData)
    {
        auto* self = static_cast<RtInputConnection*>(userData);
        if (!message || message->empty())
            return;
        std::vector<MIDICommand> commands{MIDICommand{HostTime::now(), {message->begin(), message->end()}}};
        self->handler(self->source, commands);
    }

    MIDIEndpoint source;
    MIDIBackend::InputHandler handler;
    std::unique_ptr<RtMidiIn> input;
};

class RtVirtualSource final : public MIDIVirtualSource {
public:
    ~RtVirtualSource() override
    {
        // Closing a JACK client waits on its server.
        if (jack && output)
            finishedWithin(jackServerAnswerLimit,
                           [held = std::shared_ptr<RtMidiOut>(std::move(output))]() mutable { held.reset(); });
    }

    std::string name() const override { return name_; }

    bool jack = false;
    std::string name_;
    std::unique_ptr<RtMidiOut> output;
};

} // namespace

struct RtMidiBackend::Lister {
    std::mutex mutex;
    std::unique_ptr<RtMidiIn> input;
};

std::unique_ptr<RtMidiBackend> RtMidiBackend::open(Api api, std::string& error)
{
    if (api != Api::jack)
        return openNow(api, error);
    struct Opening {
        std::unique_ptr<RtMidiBackend> backend;
        std::string error;
    };
    auto opening = std::make_shared<Opening>();
    if (!finishedWithin(jackServerAnswerLimit, [opening] { opening->backend = openNow(Api::jack, opening->error); })) {
        error = unansweredError;
        return nullptr;
    }
    error = opening->error;
    return std::move(opening->backend);
}

std::unique_ptr<RtMidiBackend> RtMidiBackend::openNow(Api api, std::string& error)
{
    try {
        lastError.clear();
        lastWarning.clear();
        auto lister = std::make_shared<Lister>();
        lister->input = std::make_unique<RtMidiIn>(rtApi(api), "Tactivo Ports");
        lister->input->setErrorCallback(recordError, nullptr);
        if (lister->input->getCurrentApi() != rtApi(api)) {
            error = "RtMidi was built without this API";
            return nullptr;
        }
        // JACK reaches its server only when asked for ports, and says it
        // found none only as a warning.
        lister->input->getPortCount();
        if (!lastError.empty() || !lastWarning.empty()) {
            error = lastError.empty() ? lastWarning : lastError;
            return nullptr;
        }
        return std::unique_ptr<RtMidiBackend>(new RtMidiBackend(api, std::move(lister)));
    } catch (const RtMidiError& failure) {
        error = failure.getMessage();
        return nullptr;
    }
}

RtMidiBackend::RtMidiBackend(Api api, std::shared_ptr<Lister> lister) : api_(api), lister_(std::move(lister))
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
    finishedWithin(jackServerAnswerLimit, [held = std::move(lister_)]() mutable { held.reset(); });
}

bool RtMidiBackend::reach(std::function<void()> work)
{
    if (api_ != Api::jack) {
        work();
        return true;
    }
    if (unanswered_.load())
        return false;
    if (finishedWithin(jackServerAnswerLimit, std::move(work)))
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
    const bool answered = reach([lister = lister_, listed] {
        std::lock_guard lock(lister->mutex);
        try {
            const unsigned count = lister->input->getPortCount();
            for (unsigned i = 0; i < count; ++i)
                listed->push_back(lister->input->getPortName(i));
        } catch (const RtMidiError&) {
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
        auto connection = std::make_unique<RtInputConnection>(source, std::move(handler));
        connection->input = std::make_unique<RtMidiIn>(rtApi(api_), inputClientName);
        connection->input->setErrorCallback(recordError, nullptr);
        const unsigned count = connection->input->getPortCount();
        unsigned index = count;
        for (unsigned i = 0; i < count; ++i)
            if (connection->input->getPortName(i) == source.identifier) {
                index = i;
                break;
            }
        if (index == count) {
            error = "no such source: " + source.identifier;
            return nullptr;
        }
        connection->input->setCallback(&RtInputConnection::receive, connection.get());
        connection->input->openPort(index, inputClientName);
        if (!lastError.empty() || !connection->input->isPortOpen()) {
            error = lastError.empty() ? "the source could not be opened" : lastError;
            return nullptr;
        }
        return connection;
    } catch (const RtMidiError& failure) {
        error = failure.getMessage();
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
    const bool answered = reach([creating, name, api = api_] {
        try {
            lastError.clear();
            auto source = std::make_unique<RtVirtualSource>();
            source->name_ = name;
            source->jack = api == Api::jack;
            source->output = std::make_unique<RtMidiOut>(rtApi(api), name);
            source->output->setErrorCallback(recordError, nullptr);
            source->output->openVirtualPort(name);
            if (!lastError.empty())
                creating->error = lastError;
            else
                creating->source = std::move(source);
        } catch (const RtMidiError& failure) {
            creating->error = failure.getMessage();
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
        rtSource->output->sendMessage(bytes, count);
        if (!lastError.empty()) {
            error = lastError;
            return false;
        }
        return true;
    } catch (const RtMidiError& failure) {
        error = failure.getMessage();
        return false;
    }
}

} // namespace tactivo::platform

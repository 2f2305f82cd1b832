#include "audio/render.h"

#include <algorithm>
#include <fstream>
#include <mutex>

#include "common/time.h"

namespace audio {
namespace {

struct EndpointState {
    std::mutex mutex;
    EndpointSetup setup;
    uint32_t getBufferFailures = 0;
    Rendered rendered;
};

std::mutex listMutex;
uint32_t enumerationFaults = 0;
std::string soundCardsFile;

std::vector<std::shared_ptr<EndpointState>>& endpointList() {
    static auto* list = new std::vector<std::shared_ptr<EndpointState>>;
    return *list;
}

bool faulty(const EndpointState& state, uint32_t fault) {
    return (state.setup.faults & fault) != 0;
}

// One activation of an endpoint: its format, buffer and play position. Guarded by the endpoint's
// mutex.
struct ClientState {
    explicit ClientState(std::shared_ptr<EndpointState> endpoint) : endpoint(std::move(endpoint)) {}

    // Frames played since the last look, at the sample rate of the time source; an empty buffer
    // banks no time.
    void drain() {
        const int64_t now = common::timeSource()->nowNs();
        if (running && padding > 0) {
            // Whole frames played; the part of a frame is carried to the next look.
            carried += (now - lastNs) * int64_t(format.samplesPerSec);
            const int64_t played = carried / 1000000000;
            carried -= played * 1000000000;
            padding -= uint32_t(std::min<int64_t>(played, padding));
            if (padding == 0) {
                carried = 0;
            }
        }
        lastNs = now;
    }

    std::shared_ptr<EndpointState> endpoint;
    bool initialised = false;
    bool running = false;
    WaveFormat format;
    uint32_t bufferFrames = 0;
    uint32_t padding = 0;
    int64_t lastNs = 0;
    int64_t carried = 0;   // frames x 1e9
    uint32_t pending = 0;  // frames handed out by getBuffer and not yet released
    std::vector<uint8_t> scratch;
};

class VirtualRenderClient final : public RenderClient {
public:
    explicit VirtualRenderClient(std::shared_ptr<ClientState> client) : client_(std::move(client)) {}

    HResult getBuffer(uint32_t frames, uint8_t** data) override {
        if (!data) {
            return kInvalidArgument;
        }
        EndpointState& endpoint = *client_->endpoint;
        std::lock_guard<std::mutex> lock(endpoint.mutex);
        if (client_->pending != 0) {
            return kOutOfOrder;
        }
        if (endpoint.getBufferFailures > 0) {
            --endpoint.getBufferFailures;
            return kFail;
        }
        client_->drain();
        if (frames > client_->bufferFrames - client_->padding) {
            ++endpoint.rendered.refusedGetBuffers;
            return kBufferTooLarge;
        }
        client_->scratch.assign(size_t(frames) * client_->format.blockAlign, 0);
        client_->pending = frames;
        *data = client_->scratch.data();
        return kOk;
    }

    HResult releaseBuffer(uint32_t frames, uint32_t flags) override {
        EndpointState& endpoint = *client_->endpoint;
        std::lock_guard<std::mutex> lock(endpoint.mutex);
        if (frames > client_->pending) {
            return kInvalidSize;
        }
        client_->pending = 0;
        if (faulty(endpoint, kFaultReleaseBuffer)) {
            return kFail;
        }
        constexpr uint32_t kSilent = 0x2;
        const size_t bytes = size_t(frames) * client_->format.blockAlign;
        if (flags & kSilent) {
            std::fill(client_->scratch.begin(), client_->scratch.begin() + bytes, uint8_t(0));
        }
        endpoint.rendered.bytes.insert(endpoint.rendered.bytes.end(), client_->scratch.begin(),
                                       client_->scratch.begin() + bytes);
        endpoint.rendered.pieces.push_back(frames);
        client_->drain();
        client_->padding += frames;
        return kOk;
    }

private:
    std::shared_ptr<ClientState> client_;
};

class VirtualAudioClient final : public AudioClient {
public:
    explicit VirtualAudioClient(std::shared_ptr<EndpointState> endpoint)
        : client_(std::make_shared<ClientState>(std::move(endpoint))) {}

    HResult getMixFormat(std::unique_ptr<WaveFormat>* format) override {
        if (!format) {
            return kInvalidArgument;
        }
        std::lock_guard<std::mutex> lock(client_->endpoint->mutex);
        if (faulty(*client_->endpoint, kFaultMixFormat)) {
            return kFail;
        }
        *format = std::make_unique<WaveFormat>(client_->endpoint->setup.mixFormat);
        return kOk;
    }

    HResult initialize(uint32_t shareMode, uint32_t, int64_t bufferDuration, int64_t,
                       const WaveFormat& format) override {
        EndpointState& endpoint = *client_->endpoint;
        std::lock_guard<std::mutex> lock(endpoint.mutex);
        if (client_->initialised) {
            return kAlreadyInitialized;
        }
        if (faulty(endpoint, kFaultInitialize)) {
            return kFail;
        }
        const WaveFormat& mix = endpoint.setup.mixFormat;
        const bool pcm16 =
            format.bitsPerSample == 16 &&
            (format.formatTag == kWaveFormatPcm ||
             (format.formatTag == kWaveFormatExtensible && format.subFormat == SubFormat::Pcm));
        const bool float32 =
            format.bitsPerSample == 32 &&
            (format.formatTag == kWaveFormatIeeeFloat ||
             (format.formatTag == kWaveFormatExtensible && format.subFormat == SubFormat::IeeeFloat));
        if (shareMode != kShareModeShared || format.samplesPerSec != mix.samplesPerSec ||
            format.channels != mix.channels || (!pcm16 && !float32) ||
            format.blockAlign != format.channels * format.bitsPerSample / 8 || bufferDuration <= 0) {
            return kUnsupportedFormat;
        }
        client_->format = format;
        client_->bufferFrames = endpoint.setup.bufferFrames
                                    ? endpoint.setup.bufferFrames
                                    : uint32_t(bufferDuration * int64_t(format.samplesPerSec) / 10000000);
        client_->initialised = true;
        endpoint.rendered.format = format;
        return kOk;
    }

    HResult getBufferSize(uint32_t* frames) override {
        std::lock_guard<std::mutex> lock(client_->endpoint->mutex);
        if (!client_->initialised) {
            return kNotInitialized;
        }
        if (faulty(*client_->endpoint, kFaultBufferSize) || !frames) {
            return kFail;
        }
        *frames = client_->bufferFrames;
        return kOk;
    }

    HResult getCurrentPadding(uint32_t* frames) override {
        std::lock_guard<std::mutex> lock(client_->endpoint->mutex);
        if (!client_->initialised) {
            return kNotInitialized;
        }
        if (!frames) {
            return kInvalidArgument;
        }
        client_->drain();
        *frames = client_->padding;
        return kOk;
    }

    HResult getRenderClient(std::shared_ptr<RenderClient>* client) override {
        std::lock_guard<std::mutex> lock(client_->endpoint->mutex);
        if (!client_->initialised) {
            return kNotInitialized;
        }
        if (faulty(*client_->endpoint, kFaultRenderClient) || !client) {
            return kFail;
        }
        *client = std::make_shared<VirtualRenderClient>(client_);
        return kOk;
    }

    HResult start() override {
        std::lock_guard<std::mutex> lock(client_->endpoint->mutex);
        if (!client_->initialised) {
            return kNotInitialized;
        }
        client_->drain();
        client_->running = true;
        return kOk;
    }

    HResult stop() override {
        std::lock_guard<std::mutex> lock(client_->endpoint->mutex);
        if (!client_->initialised) {
            return kNotInitialized;
        }
        client_->drain();
        client_->running = false;
        return kOk;
    }

private:
    std::shared_ptr<ClientState> client_;
};

class VirtualPropertyStore final : public PropertyStore {
public:
    explicit VirtualPropertyStore(std::shared_ptr<EndpointState> endpoint) : endpoint_(std::move(endpoint)) {}

    HResult friendlyName(std::wstring* name) override {
        std::lock_guard<std::mutex> lock(endpoint_->mutex);
        if (faulty(*endpoint_, kFaultFriendlyName) || !name) {
            return kFail;
        }
        *name = endpoint_->setup.friendlyName;
        return kOk;
    }

    HResult physicalSpeakers(uint32_t* mask) override {
        std::lock_guard<std::mutex> lock(endpoint_->mutex);
        if (faulty(*endpoint_, kFaultSpeakers) || !mask) {
            return kFail;
        }
        *mask = endpoint_->setup.speakerMask;
        return kOk;
    }

private:
    std::shared_ptr<EndpointState> endpoint_;
};

class VirtualEndpoint final : public Endpoint {
public:
    explicit VirtualEndpoint(std::shared_ptr<EndpointState> state) : state_(std::move(state)) {}

    HResult openPropertyStore(std::shared_ptr<PropertyStore>* store) override {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (faulty(*state_, kFaultPropertyStore) || !store) {
                return kFail;
            }
        }
        *store = std::make_shared<VirtualPropertyStore>(state_);
        return kOk;
    }

    HResult activate(std::shared_ptr<AudioClient>* client) override {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (faulty(*state_, kFaultActivate) || !client) {
                return kFail;
            }
        }
        *client = std::make_shared<VirtualAudioClient>(state_);
        return kOk;
    }

private:
    std::shared_ptr<EndpointState> state_;
};

std::shared_ptr<EndpointState> endpointAt(size_t index) {
    std::lock_guard<std::mutex> lock(listMutex);
    return index < endpointList().size() ? endpointList()[index] : nullptr;
}

}  // namespace

HResult enumRenderEndpoints(std::vector<std::shared_ptr<Endpoint>>* endpoints) {
    if (!endpoints) {
        return kInvalidArgument;
    }
    std::lock_guard<std::mutex> lock(listMutex);
    if (enumerationFaults & kFaultEnumerate) {
        return kFail;
    }
    endpoints->clear();
    for (const auto& state : endpointList()) {
        endpoints->push_back(std::make_shared<VirtualEndpoint>(state));
    }
    return kOk;
}

HResult defaultRenderEndpointName(std::wstring* name) {
    if (!name) {
        return kInvalidArgument;
    }
    std::string cards;
    {
        std::lock_guard<std::mutex> lock(listMutex);
        if (enumerationFaults & kFaultEnumerate) {
            return kFail;
        }
        if (!endpointList().empty()) {
            *name = endpointList().front()->setup.friendlyName;
            return kOk;
        }
        cards = soundCardsFile.empty() ? "/proc/asound/cards" : soundCardsFile;
    }
    // " 0 [PCH            ]: HDA-Intel - HDA Intel PCH": the text after " - " names the card.
    std::ifstream in(cards);
    std::string line;
    while (std::getline(in, line)) {
        const size_t bracket = line.find("]: ");
        if (bracket == std::string::npos) {
            continue;
        }
        const size_t dash = line.find(" - ", bracket);
        std::string card = dash == std::string::npos ? line.substr(bracket + 3) : line.substr(dash + 3);
        while (!card.empty() && (card.back() == ' ' || card.back() == '\r')) {
            card.pop_back();
        }
        if (card.empty()) {
            continue;
        }
        name->assign(card.begin(), card.end());
        return kOk;
    }
    return kNotFound;
}

void setSoundCardsFileForTest(std::string path) {
    std::lock_guard<std::mutex> lock(listMutex);
    soundCardsFile = std::move(path);
}

void setEndpointsForTest(std::vector<EndpointSetup> endpoints) {
    std::lock_guard<std::mutex> lock(listMutex);
    endpointList().clear();
    for (EndpointSetup& setup : endpoints) {
        auto state = std::make_shared<EndpointState>();
        state->setup = std::move(setup);
        endpointList().push_back(std::move(state));
    }
    enumerationFaults = 0;
}

void setEnumerationFaultsForTest(uint32_t faults) {
    std::lock_guard<std::mutex> lock(listMutex);
    enumerationFaults = faults;
}

void failGetBufferForTest(size_t index, uint32_t count) {
    if (std::shared_ptr<EndpointState> state = endpointAt(index)) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->getBufferFailures = count;
    }
}

Rendered renderedForTest(size_t index) {
    std::shared_ptr<EndpointState> state = endpointAt(index);
    if (!state) {
        return Rendered();
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->rendered;
}

}  // namespace audio

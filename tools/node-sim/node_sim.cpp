/*
 * Runs a simulated streaming node on loopback addresses and lets a test or a scenario script drive
 * it. Scenario text is checked and turned into steps with ready-made payloads before anything
 * starts; the start then checks the options, sets up the logic thread and the ping server, and
 * opens the sockets last. Socket events are posted to the logic thread, which alone touches the
 * connection maps, the timers and the current agent, while the sent frames, the accept code and
 * the fatal text are shared under one mutex. The public calls forward to the implementation, and
 * those that need a connection wait for their work on the logic thread.
 */
#include "node_sim.h"

#include <arpa/inet.h>
#include <google/protobuf/util/json_util.h>
#include <json/json.h>

#include <memory>

#include "agent.h"
#include "common/log_stream.h"
#include "media.h"
#include "node_impl.h"
#include "ping_server.h"
#include "ping_test_agent.h"
#include "sdk_channel.h"
#include "wirefly/proto/control.pb.h"
#include "wirefly/proto/datachannel.pb.h"
#include "wirefly/proto/datachannel_payload.pb.h"

namespace nodesim {

std::string toJson(const google::protobuf::Message& message) {
    google::protobuf::util::JsonPrintOptions options;
    // Without this, protobuf's JSON turns field names into lowerCamelCase.
    options.preserve_proto_field_names = true;
    // Prints number, bool and text fields that hold their default too, so a 0 shows up as 0
    // instead of being left out.
    options.always_print_primitive_fields = true;
    std::string json;
    if (!google::protobuf::util::MessageToJsonString(message, &json, options).ok()) {
        return "{}";
    }
    return json;
}

// ---------------------------------------------------------------------------------------------------
// Scenario

namespace {

struct ActionName {
    const char* name;
    ScenarioStep::Action action;
};
// Read in both directions: parseScenario looks up the action by name, runStepNow the name by
// action. An action without a row here can be neither scripted nor named in a record.
const ActionName kActions[] = {
    {"send_control", ScenarioStep::Action::SendControl},
    {"send_data", ScenarioStep::Action::SendData},
    {"send_game_data", ScenarioStep::Action::SendGameData},
    {"pause_video", ScenarioStep::Action::PauseVideo},
    {"resume_video", ScenarioStep::Action::ResumeVideo},
    {"corrupt_next_frame", ScenarioStep::Action::CorruptNextFrame},
    {"drop", ScenarioStep::Action::Drop},
    {"set_accept_retcode", ScenarioStep::Action::SetAcceptRetcode},
    {"send_sdk", ScenarioStep::Action::SendSdk},
};

std::string compactJson(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

// The control messages a scenario may send.
std::unique_ptr<google::protobuf::Message> scriptedControl(int cmd) {
    // Used twice for a step: parseScenario fills the message from JSON and keeps its bytes,
    // runStep parses those bytes again. Both sides must get the same type for a cmd, or the bytes
    // would be read as another message.
    switch (cmd) {
        case 20014: return std::make_unique<msg::RtcNotPlayingTips>();
        case 20018: return std::make_unique<msg::RtcGameStasReport>();
        case 20005: return std::make_unique<msg::RtcStopRsp>();
        default: return nullptr;
    }
}

bool encodeJson(const Json::Value& value, google::protobuf::Message& message, std::string& encoded,
                std::string& error) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    // A step without a "message" arrives as null and becomes "{}", which gives a message with no
    // field set. A field the message type does not have makes the conversion fail, so a misspelt
    // name is reported.
    const std::string text = value.isNull() ? "{}" : Json::writeString(writer, value);
    const auto status = google::protobuf::util::JsonStringToMessage(text, &message);
    if (!status.ok()) {
        error = "message " + text + " does not fit " + message.GetTypeName() + ": " + status.ToString();
        return false;
    }
    return message.SerializeToString(&encoded);
}

bool loopbackHost(const std::string& host) {
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

bool parseScenario(const std::string& json, std::vector<ScenarioStep>& steps, std::string& error) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string problem;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &problem)) {
        error = "not JSON: " + problem;
        return false;
    }
    // The object test has to come first, because jsoncpp does not allow a lookup by name on a
    // number, a text or an array.
    if (!root.isObject() || !root["steps"].isArray()) {
        error = "a scenario is an object with an array \"steps\"";
        return false;
    }
    // From here on steps is filled as the loop goes, so after a false return it may hold the steps
    // before the faulty one.
    steps.clear();
    for (Json::ArrayIndex i = 0; i < root["steps"].size(); ++i) {
        const Json::Value& item = root["steps"][i];
        const std::string where = "step " + std::to_string(i) + ": ";
        if (!item.isObject() || !item["action"].isString()) {
            error = where + "an object with an \"action\" text";
            return false;
        }
        ScenarioStep step;
        if (item.isMember("at_ms")) {
            // The upper bound is a day, 86400000 ms, which fits the uint32_t that firstFrame casts
            // it to.
            if (!item["at_ms"].isIntegral() || item["at_ms"].asInt64() < 0 ||
                item["at_ms"].asInt64() > int64_t(24) * 3600 * 1000) {
                error = where + "\"at_ms\" is a number of milliseconds";
                return false;
            }
            step.atMs = item["at_ms"].asInt64();
        }
        if (item.isMember("on_sdk")) {
            // A step starts either by time or by an SDK message, never both. An empty name is
            // refused because firstFrame takes an empty onSdk to mean a timed step.
            if (!item["on_sdk"].isString() || item["on_sdk"].asString().empty() || item.isMember("at_ms")) {
                error = where + "\"on_sdk\" is a function name, in place of \"at_ms\"";
                return false;
            }
            step.onSdk = item["on_sdk"].asString();
        }
        const std::string action = item["action"].asString();
        bool known = false;
        for (const ActionName& entry : kActions) {
            if (action == entry.name) {
                step.action = entry.action;
                known = true;
            }
        }
        if (!known) {
            error = where + "unknown action \"" + action + "\"";
            return false;
        }
        switch (step.action) {
            case ScenarioStep::Action::SendControl: {
                // A cmd that is missing or not a whole number becomes 0, which scriptedControl
                // does not know, so it ends in the error below.
                step.cmd = item["cmd"].isIntegral() ? item["cmd"].asInt() : 0;
                std::unique_ptr<google::protobuf::Message> message = scriptedControl(step.cmd);
                if (!message) {
                    error = where + "send_control takes cmd 20014, 20018 or 20005";
                    return false;
                }
                if (!encodeJson(item["message"], *message, step.message, error)) {
                    // encodeJson gives the bare reason and the step's place is put in front, as in
                    // "step 2: message … does not fit …".
                    error = where + error;
                    return false;
                }
                break;
            }
            case ScenarioStep::Action::SendData: {
                msg::RtcDataChannel message;
                if (!encodeJson(item["message"], message, step.message, error)) {
                    error = where + error;
                    return false;
                }
                break;
            }
            case ScenarioStep::Action::SendGameData: {
                common::SdkGameDataMessage message;
                if (!encodeJson(item["message"], message, step.message, error)) {
                    error = where + error;
                    return false;
                }
                break;
            }
            case ScenarioStep::Action::SendSdk: {
                const Json::Value& message = item["message"];
                // "f" is required and must not be empty, since it names the function; "p" and "i"
                // may be left out but must have the right type when present.
                if (!message.isObject() || !message["f"].isString() || message["f"].asString().empty() ||
                    (message.isMember("p") && !message["p"].isString()) ||
                    (message.isMember("i") && !message["i"].isNumeric())) {
                    error = where + "send_sdk takes a message {\"f\": text, \"i\": number, \"p\": text}";
                    return false;
                }
                // Unlike the other payloads this one stays plain JSON text. It is encrypted in
                // sdkGameData when the step runs, so parsing needs no key.
                step.message = compactJson(message);
                break;
            }
            case ScenarioStep::Action::SetAcceptRetcode:
                if (!item["retcode"].isIntegral()) {
                    error = where + "set_accept_retcode takes a number \"retcode\"";
                    return false;
                }
                step.retcode = item["retcode"].asInt();
                break;
            default:
                break;
        }
        steps.push_back(std::move(step));
    }
    return true;
}

bool parseControlLine(const std::string& line, ScenarioStep& step, std::string& error) {
    std::vector<ScenarioStep> steps;
    // The line is wrapped as a scenario of one step so that both inputs follow the same rules:
    // {"action":"drop"} becomes {"steps": [{"action":"drop"}]}. Errors therefore speak of "step
    // 0".
    if (!parseScenario("{\"steps\": [" + line + "]}", steps, error)) {
        return false;
    }
    // An empty line gives no steps and two objects with a comma between them give two; both are
    // valid JSON but not one step.
    if (steps.size() != 1) {
        error = "a control line is one step object";
        return false;
    }
    step = steps.front();
    return true;
}

// ---------------------------------------------------------------------------------------------------
// The node

NodeSim::Impl::Impl(const Options& options) : options_(options), acceptRetcode_(options.acceptRetcode) {}

NodeSim::Impl::~Impl() {
    stop();
}

bool NodeSim::Impl::start(std::string& error, int& exitCode) {
    // The exit code follows the stage reached: 2 while options, stream file, encoders and record
    // file are checked, 1 once threads and sockets are being started, 0 at the end. A new check
    // belongs in the stage whose code it should report.
    exitCode = 2;
    if (!loopbackHost(options_.host)) {
        error = "the node binds loopback addresses only, not " + options_.host;
        return false;
    }
    for (const ScenarioStep& step : options_.scenario) {
        // Checked before the start, so that a scenario with send_sdk does not fail only when that
        // step comes up, perhaps hours into a run.
        if (step.action == ScenarioStep::Action::SendSdk && options_.gameDataKey.size() != sdk::kKeyBytes) {
            error = "send_sdk needs the game-data channel key ([secrets] GAME_DATA_CHANNEL_KEY, 32 bytes)";
            return false;
        }
    }
    // With both sizes at 0 the check is skipped. One size alone is not enough: 1280 by 0 goes to
    // validPictureSize and is refused.
    if ((options_.width > 0 || options_.height > 0) && !media::validPictureSize(options_.width, options_.height)) {
        error = "unusable picture size " + std::to_string(options_.width) + "x" + std::to_string(options_.height);
        return false;
    }
    if (options_.fps != 0 && (options_.fps < media::kMinFps || options_.fps > media::kMaxFps)) {
        error = "unusable frame rate " + std::to_string(options_.fps);
        return false;
    }
    if (options_.pingLoss < 0.0 || options_.pingLoss > 1.0) {
        error = "the ping loss is between 0 and 1";
        return false;
    }
    media::quietCodecLogs();
    media::Error mediaError;
    if (!options_.streamFile.empty()) {
        // Opened only to see that the file is usable and closed again at once. The rate of 30 just
        // has to be in range, as no frame is read here.
        if (!media::FileSource::open(options_.streamFile, 30, mediaError)) {
            error = mediaError.text;
            return false;
        }
    } else {
        // Every encoder the node may need must be there: no stream silently falls back.
        std::vector<std::pair<media::Codec, std::string>> needed = {{media::Codec::H264, options_.h264Encoder}};
        // H.264 is needed in every case; H.265 joins for any codec option other than plain H264.
        if (options_.codec != CodecOption::H264) {
            needed.emplace_back(media::Codec::H265, options_.h265Encoder);
        }
        for (const auto& [codec, name] : needed) {
            media::EncoderSettings settings;
            settings.codec = codec;
            // The smallest picture with modest rates keeps the trial cheap. These values are all
            // within the encoder's limits, so a failure points to the encoder itself. The encoder
            // is dropped right after the test.
            settings.width = media::kMinWidth;
            settings.height = media::kMinHeight;
            settings.fps = 30;
            settings.bitrateKbps = 200;
            settings.threads = 1;
            settings.encoder = name;
            if (!media::Encoder::create(settings, mediaError)) {
                error = mediaError.text;
                return false;
            }
        }
    }
    if (!options_.recordFile.empty() && !recorder_.open(options_.recordFile, error)) {
        return false;
    }
    exitCode = 1;
    engine_ = wirefly::INetEngine::createNetEngine(this);
    if (!engine_) {
        error = "cannot start the node's thread";
        return false;
    }
    bool udpBound = false;
    // The ping server is created on the logic thread, where stop also destroys it. The lambda
    // writes to locals by reference and udpBound is read straight after, so this relies on runTask
    // returning only when the task is done.
    engine_->runTask([&] {
        pingServer_ = std::make_unique<PingServer>(*this);
        udpBound = pingServer_->start(options_.host, options_.udpPort, error);
        udpPort_ = pingServer_->port();
    });
    if (!udpBound) {
        return false;
    }
    WsServer::Handlers handlers;
    handlers.opened = [this](uint64_t conn, const std::string& path) {
        // The handler only posts. Because agents_ and pingTests_ are touched on the logic thread
        // alone, they need no lock, and the tasks for a connection can look it up there. The
        // values are captured by copy since the task may run after the handler has returned.
        engine_->postTask([this, conn, path] {
            if (path == "/rtc") {
                agents_.emplace(conn, std::make_shared<Agent>(*this, conn));
            } else {
                // Any path other than "/rtc" ends up here.
                pingTests_.emplace(conn, std::make_shared<PingTestAgent>(*this, conn));
            }
        });
    };
    handlers.received = [this](uint64_t conn, std::string message, int64_t receivedUs) {
        // The text moves into a shared string, so copies of the task share it instead of copying
        // the message.
        auto shared = std::make_shared<std::string>(std::move(message));
        engine_->postTask([this, conn, shared, receivedUs] {
            if (auto it = agents_.find(conn); it != agents_.end()) {
                // This extra reference keeps the agent alive until onMessage returns, even if the
                // call leads to its removal from agents_.
                std::shared_ptr<Agent> agent = it->second;
                agent->onMessage(*shared, receivedUs);
            } else if (auto test = pingTests_.find(conn); test != pingTests_.end()) {
                test->second->onMessage(*shared);
            }
        });
    };
    handlers.closed = [this](uint64_t conn) {
        engine_->postTask([this, conn] {
            if (auto it = agents_.find(conn); it != agents_.end()) {
                std::shared_ptr<Agent> agent = it->second;
                // The entry goes before onClosed runs, so the agent can no longer be found by its
                // number meanwhile; the local reference keeps it alive for the call.
                agents_.erase(it);
                agent->onClosed();
            }
            pingTests_.erase(conn);
        });
    };
    handlers.bandwidth = [this](uint64_t conn, const std::string& target) {
        // Written straight from the calling thread, without a task on the logic thread, as it
        // touches no agent.
        Record record;
        record.conn = conn;
        record.kind = "bandwidth";
        record.message = "{\"target\":" + jsonString(target) + ",\"bytes\":" +
                         std::to_string(options_.bandwidthBytes) + "}";
        recorder_.add(std::move(record));
    };
    // The server starts last because its handlers use engine_ from the first connection on.
    if (!server_.start(options_.host, options_.port, options_.httpPort, options_.bandwidthBytes,
                       std::move(handlers), error)) {
        return false;
    }
    exitCode = 0;
    return true;
}

void NodeSim::Impl::stop() {
    // The server stops before the engine is released, since its handlers post to engine_. The
    // destructor calls this too, also after a failed start, so engine_ may still be null; after a
    // first stop it is null again and the rest is skipped.
    server_.stop();
    if (engine_) {
        engine_->runTask([this] {
            // Timers go first, so that no scenario step comes up while the agents are being
            // closed. All of this runs on the logic thread, which owns these objects, and has to
            // finish before the engine is released.
            stepTimers_.clear();
            for (auto& entry : agents_) {
                entry.second->onClosed();
            }
            agents_.clear();
            pingTests_.clear();
            pingServer_.reset();
        });
        wirefly::INetEngine::releaseNetEngine(engine_);
        engine_ = nullptr;
    }
}

int NodeSim::Impl::acceptRetcode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return acceptRetcode_;
}

void NodeSim::Impl::setAcceptRetcode(int retcode) {
    std::lock_guard<std::mutex> lock(mutex_);
    acceptRetcode_ = retcode;
}

void NodeSim::Impl::frameSent(SentFrame frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps the newest kKeptFrames frames. In a long run the oldest fall out, so a count of the
    // kept frames is not the number of frames sent.
    if (frames_.size() >= kKeptFrames) {
        frames_.pop_front();
    }
    frames_.push_back(std::move(frame));
    framesChanged_.notify_all();
}

std::vector<SentFrame> NodeSim::Impl::sentFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<SentFrame>(frames_.begin(), frames_.end());
}

bool NodeSim::Impl::waitForFrames(const std::function<bool(const std::vector<SentFrame>&)>& predicate,
                                  std::chrono::milliseconds bound) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested once before waiting and again after each wake-up, on a copy of the
    // frames; at the time limit its last answer is returned. It runs with mutex_ held, so it must
    // not call back into sentFrames, fatalError or the accept code, which would lock the same
    // mutex again.
    return framesChanged_.wait_for(lock, bound, [&] {
        return predicate(std::vector<SentFrame>(frames_.begin(), frames_.end()));
    });
}

void NodeSim::Impl::fatal(const std::string& text) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first fatal text wins; later ones are usually its consequences and are dropped
        // without calling the handler.
        if (!fatal_.empty()) {
            return;
        }
        fatal_ = text;
        // The handler is copied under the lock but called after it is released, so it may call
        // fatalError itself without blocking on mutex_.
        handler = fatalHandler_;
    }
    if (handler) {
        handler(text);
    }
}

void NodeSim::Impl::setFatalHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    fatalHandler_ = std::move(handler);
}

std::string NodeSim::Impl::fatalError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fatal_;
}

void NodeSim::Impl::welcomed(const std::shared_ptr<Agent>& agent) {
    // The agent welcomed last becomes the target of scenario steps and API calls. The pointer is
    // weak: agents_ holds the agent, and once it is gone lock() gives null, which is treated as no
    // connection.
    current_ = agent;
}

void NodeSim::Impl::firstFrame() {
    // Only the node's very first frame starts the clock; frames of a later connection do not run
    // the timed steps again.
    if (scenarioStarted_) {
        return;
    }
    scenarioStarted_ = true;
    for (const ScenarioStep& step : options_.scenario) {
        // Steps bound to an SDK message have no time of their own; sdkReceived runs them.
        if (!step.onSdk.empty()) {
            continue;
        }
        // Times count from the first frame, not from the node's start: at_ms 5000 is due five
        // seconds after it. The step is captured by copy, and the timers are kept in stepTimers_
        // so that stop can clear them.
        stepTimers_.push_back(wirefly::ITimerBase::Create(
            engine_, [this, step] { runStep(step); }, uint32_t(step.atMs), true));
    }
}

bool NodeSim::Impl::runStep(const ScenarioStep& step) {
    std::shared_ptr<Agent> agent = current_.lock();
    // Handled before the connection test because it changes only the node's own state, so it works
    // with no client connected.
    if (step.action == ScenarioStep::Action::SetAcceptRetcode) {
        setAcceptRetcode(step.retcode);
        return true;
    }
    if (!agent || !agent->open()) {
        common::LogStream::push(2, __FILE__, __LINE__, "nodesim::NodeSim::runStep", "%s",
                                "scenario step without a connection");
        return false;
    }
    switch (step.action) {
        case ScenarioStep::Action::SendControl: {
            std::unique_ptr<google::protobuf::Message> message = scriptedControl(step.cmd);
            // scriptedControl gives null for a cmd it does not know, so this relies on
            // parseScenario having accepted the step.
            message->ParseFromString(step.message);
            agent->sendControl(uint16_t(step.cmd), *message);
            break;
        }
        case ScenarioStep::Action::SendData: {
            msg::RtcDataChannel message;
            message.ParseFromString(step.message);
            agent->sendData(message);
            break;
        }
        case ScenarioStep::Action::SendGameData: {
            common::SdkGameDataMessage message;
            message.ParseFromString(step.message);
            agent->sendGameData(message);
            break;
        }
        case ScenarioStep::Action::PauseVideo: agent->pause(); break;
        case ScenarioStep::Action::ResumeVideo: agent->resume(); break;
        case ScenarioStep::Action::CorruptNextFrame: agent->corruptNextFrame(); break;
        case ScenarioStep::Action::Drop: agent->drop(); break;
        case ScenarioStep::Action::SendSdk: {
            common::SdkGameDataMessage message;
            if (sdkGameData(step.message, message)) {
                agent->sendGameData(message);
            }
            break;
        }
        case ScenarioStep::Action::SetAcceptRetcode: break;
    }
    // True says that there was an open connection to run the step on; the agent's own results are
    // not looked at.
    return true;
}

bool NodeSim::Impl::runStepNow(const ScenarioStep& step) {
    bool done = false;
    // The agent may be used on the logic thread only, so the step runs there and this thread waits
    // for the result.
    engine_->runTask([&] { done = runStep(step); });
    std::string name;
    for (const ActionName& entry : kActions) {
        if (entry.action == step.action) {
            name = entry.name;
        }
    }
    Record record;
    record.kind = "scripted";
    // The record is added whether or not the step ran; "done" tells the two apart.
    record.message = "{\"action\":" + jsonString(name) + ",\"done\":" + (done ? "true" : "false") + "}";
    recorder_.add(std::move(record));
    return done;
}

void NodeSim::Impl::sdkReceived(const std::string& function) {
    // Sizes the flags on the first call; the scenario's length stays the same, so later calls
    // change nothing.
    sdkStepsRun_.resize(options_.scenario.size(), false);
    for (size_t i = 0; i < options_.scenario.size(); ++i) {
        if (!sdkStepsRun_[i] && options_.scenario[i].onSdk == function) {
            // Marked before the step runs, so each step runs at most once, even when the same
            // function arrives again. Steps waiting for the same function run one after another in
            // scenario order.
            sdkStepsRun_[i] = true;
            runStep(options_.scenario[i]);
        }
    }
}

bool NodeSim::Impl::sdkGameData(const std::string& plainJson, common::SdkGameDataMessage& message) const {
    const std::string payload = sdk::encrypt(plainJson, options_.gameDataKey);
    // An empty result means nothing could be encrypted; the message is then left as it was.
    if (payload.empty()) {
        return false;
    }
    message.set_name(sdk::kChannelName);
    message.set_data(payload);
    return true;
}

bool NodeSim::Impl::withAgent(const std::function<bool(Agent&)>& action) {
    bool done = false;
    // action and done are captured by reference, which holds because runTask waits. done stays
    // false when there is no open agent, so a caller cannot tell that case from an action that
    // itself returned false.
    engine_->runTask([&] {
        std::shared_ptr<Agent> agent = current_.lock();
        if (agent && agent->open()) {
            done = action(*agent);
        }
    });
    return done;
}

// ---------------------------------------------------------------------------------------------------
// The API

std::unique_ptr<NodeSim> NodeSim::start(const Options& options, std::string& error, int& exitCode) {
    auto impl = std::make_unique<Impl>(options);
    // On failure impl is destroyed on return, and its destructor calls stop, which takes down
    // whatever had already been started.
    if (!impl->start(error, exitCode)) {
        return nullptr;
    }
    return std::unique_ptr<NodeSim>(new NodeSim(std::move(impl)));
}

NodeSim::NodeSim(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here rather than in the header because destroying impl_ needs the full Impl type. Its
// destructor stops the node.
NodeSim::~NodeSim() = default;

uint16_t NodeSim::port() const { return impl_->port(); }
uint16_t NodeSim::udpPort() const { return impl_->udpPort(); }
uint16_t NodeSim::httpPort() const { return impl_->httpPort(); }

std::vector<Record> NodeSim::records() const {
    return impl_->recorder().records();
}

bool NodeSim::waitFor(const std::function<bool(const std::vector<Record>&)>& predicate,
                      std::chrono::milliseconds bound) const {
    return impl_->recorder().waitFor(predicate, bound);
}

std::vector<SentFrame> NodeSim::sentFrames() const {
    return impl_->sentFrames();
}

bool NodeSim::waitForFrames(const std::function<bool(const std::vector<SentFrame>&)>& predicate,
                            std::chrono::milliseconds bound) const {
    return impl_->waitForFrames(predicate, bound);
}

void NodeSim::setFatalHandler(std::function<void(const std::string&)> handler) {
    impl_->setFatalHandler(std::move(handler));
}

std::string NodeSim::fatalError() const {
    return impl_->fatalError();
}

bool NodeSim::sendControl(uint16_t cmd, const google::protobuf::MessageLite& message) {
    // The message is captured by reference and not copied; withAgent returns only after the agent
    // has used it.
    return impl_->withAgent([&](Agent& agent) { return agent.sendControl(cmd, message); });
}

bool NodeSim::sendData(const msg::RtcDataChannel& message) {
    return impl_->withAgent([&](Agent& agent) { return agent.sendData(message); });
}

bool NodeSim::sendGameData(const common::SdkGameDataMessage& message) {
    return impl_->withAgent([&](Agent& agent) { return agent.sendGameData(message); });
}

bool NodeSim::sendSdkMessage(const std::string& plainJson) {
    common::SdkGameDataMessage message;
    // Encrypted on the caller's thread, before the connection is looked at, so a missing key gives
    // false even with no client.
    if (!impl_->sdkGameData(plainJson, message)) {
        return false;
    }
    return impl_->withAgent([&](Agent& agent) { return agent.sendGameData(message); });
}

bool NodeSim::pauseVideo() {
    return impl_->withAgent([](Agent& agent) { return agent.pause(); });
}

bool NodeSim::resumeVideo() {
    return impl_->withAgent([](Agent& agent) { return agent.resume(); });
}

bool NodeSim::corruptNextFrame() {
    return impl_->withAgent([](Agent& agent) { return agent.corruptNextFrame(); });
}

bool NodeSim::changeResolution(int width, int height) {
    return impl_->withAgent([=](Agent& agent) { return agent.changeResolution(width, height); });
}

bool NodeSim::drop() {
    return impl_->withAgent([](Agent& agent) { return agent.drop(); });
}

void NodeSim::setAcceptRetcode(int retcode) {
    // Needs no connection; the new value counts from the next time acceptRetcode is read.
    impl_->setAcceptRetcode(retcode);
}

bool NodeSim::runStep(const ScenarioStep& step) {
    // Goes through runStepNow, so the step leaves a "scripted" record, which direct calls such as
    // pauseVideo do not add here.
    return impl_->runStepNow(step);
}

}  // namespace nodesim

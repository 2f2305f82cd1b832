#pragma once

// Inside the node: the parts and how they meet. The socket thread (WsServer) hands every message
// to the logic thread (a wirefly engine on the time source), where agents, the ping server and
// the scenario run.

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "node_sim.h"
#include "recorder.h"
#include "wirefly/net_engine.h"
#include "ws_server.h"

namespace google::protobuf {
class Message;
}

namespace common {
class SdkGameDataMessage;
}

namespace nodesim {

class Agent;
class PingServer;
class PingTestAgent;

// Protobuf JSON of a message with its field names as declared; "{}" when it cannot be printed.
std::string toJson(const google::protobuf::Message& message);

class NodeSim::Impl : public wirefly::INetEngineCallback {
public:
    explicit Impl(const Options& options);
    ~Impl() override;

    bool start(std::string& error, int& exitCode);
    void stop();

    void onTimer(uint64_t) override {}

    // For the parts, on the logic thread unless said otherwise.
    const Options& options() const { return options_; }
    wirefly::INetEngine* engine() const { return engine_; }
    WsServer& server() { return server_; }
    Recorder& recorder() { return recorder_; }
    int acceptRetcode() const;
    // Any thread.
    void frameSent(SentFrame frame);
    void fatal(const std::string& text);
    // The first frame of the node: the scenario's clock starts.
    void firstFrame();
    void welcomed(const std::shared_ptr<Agent>& agent);
    // An SDK message from the client with this "f": the steps waiting for it run.
    void sdkReceived(const std::string& function);
    // The SDK message as game data "SDK"; false without a key.
    bool sdkGameData(const std::string& plainJson, common::SdkGameDataMessage& message) const;

    // The API's side, from other threads.
    uint16_t port() const { return server_.wsPort(); }
    uint16_t udpPort() const { return udpPort_; }
    uint16_t httpPort() const { return server_.httpPort(); }
    std::vector<SentFrame> sentFrames() const;
    bool waitForFrames(const std::function<bool(const std::vector<SentFrame>&)>& predicate,
                       std::chrono::milliseconds bound) const;
    void setFatalHandler(std::function<void(const std::string&)> handler);
    std::string fatalError() const;
    // Runs the action on the current agent on the logic thread; false without one.
    bool withAgent(const std::function<bool(Agent&)>& action);
    void setAcceptRetcode(int retcode);
    // On the logic thread; false when the step needed a connection and there was none.
    bool runStep(const ScenarioStep& step);
    // From another thread: runs the step on the logic thread and records it.
    bool runStepNow(const ScenarioStep& step);

private:

    Options options_;
    wirefly::INetEngine* engine_ = nullptr;
    WsServer server_;
    Recorder recorder_;
    uint16_t udpPort_ = 0;

    // Logic thread.
    std::unique_ptr<PingServer> pingServer_;
    std::map<uint64_t, std::shared_ptr<Agent>> agents_;               // by the server's connection number
    std::map<uint64_t, std::shared_ptr<PingTestAgent>> pingTests_;  // likewise
    std::weak_ptr<Agent> current_;
    bool scenarioStarted_ = false;
    std::vector<bool> sdkStepsRun_;  // by scenario index
    std::vector<std::unique_ptr<wirefly::ITimerBase>> stepTimers_;

    mutable std::mutex mutex_;
    mutable std::condition_variable framesChanged_;
    std::deque<SentFrame> frames_;
    int acceptRetcode_ = 1;
    std::string fatal_;
    std::function<void(const std::string&)> fatalHandler_;
};

}  // namespace nodesim

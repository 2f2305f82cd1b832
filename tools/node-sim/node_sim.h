#pragma once

// The loopback streaming node, in-process: the connection agent and game server on one TCP port
// (websocket "/rtc" for the streaming engine, "/rivulet" for the game-server ping test), the
// command-1100 ping server on a UDP port and the bandwidth host on an HTTP port, all on
// 127.0.0.1. The program node-sim is this library behind a command line (README.md).
//
// Threads: the node runs on two threads of its own (sockets; logic and timers on the time
// source). Every operation here may be called from any other thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recorder.h"

namespace google::protobuf {
class MessageLite;
}
namespace msg {
class RtcDataChannel;
}
namespace common {
class SdkGameDataMessage;
}

namespace nodesim {

enum class CodecOption { Auto, H264, H265 };
// The test picture: the moving one (new detail every frame, so the encoder spends its bitrate) or the
// still colour bars that pixel-comparing tests read.
enum class PatternOption { Moving, Still };

// One timed step of a scenario, run against the connection streaming at that moment.
struct ScenarioStep {
    enum class Action {
        SendControl,   // `cmd` with `message` (20014 RtcNotPlayingTips, 20018 RtcGameStasReport, 20005 RtcStopRsp)
        SendData,      // `message`: a msg.RtcDataChannel
        SendGameData,  // `message`: a common.SdkGameDataMessage
        PauseVideo,
        ResumeVideo,
        CorruptNextFrame,
        Drop,
        SetAcceptRetcode,  // `retcode`
        SendSdk,           // `message`: a plain in-game SDK message {"f", "i", "p"}, enciphered when sent
    };
    int64_t atMs = 0;  // after the node's first frame
    // When set, the step runs once, when the first SDK message with this "f" arrives, instead of at atMs.
    std::string onSdk;
    Action action = Action::PauseVideo;
    int cmd = 0;
    std::string message;  // the encoded message of a send
    int retcode = 1;
};

// Parses a scenario file's text: {"steps": [{"at_ms": N, "action": "...", ...}, ...]} (README.md).
// False with a reason for anything it cannot use.
bool parseScenario(const std::string& json, std::vector<ScenarioStep>& steps, std::string& error);
// One step of a control line: a step object without "at_ms" ({"action": "drop"}).
bool parseControlLine(const std::string& line, ScenarioStep& step, std::string& error);

struct Options {
    std::string host = "127.0.0.1";  // a loopback address only
    uint16_t port = 0;               // 0: any free port, for each of the three
    uint16_t udpPort = 0;
    uint16_t httpPort = 0;
    CodecOption codec = CodecOption::Auto;
    int width = 0, height = 0;  // 0: the session's resolution (1280×720 without one)
    int fps = 0;                // 0: the session's target frame rate (60 without one)
    PatternOption pattern = PatternOption::Moving;
    std::string streamFile;     // a prepared Annex-B file instead of the test picture
    std::string recordFile;
    std::vector<ScenarioStep> scenario;
    int acceptRetcode = 1;
    uint64_t bandwidthBytes = uint64_t(1) << 20;
    double pingLoss = 0.0;  // 0..1, per response
    uint32_t pingDelayMs = 0;
    bool echoGameData = false;
    // The game-data channel's key (32 bytes); without it SDK messages are recorded as undecipherable
    // and none can be sent.
    std::string gameDataKey;
    // Encoder names for tests that need a missing one; empty: libavcodec's libx264 and libx265.
    std::string h264Encoder;
    std::string h265Encoder;
};

// A frame as the node sent it.
struct SentFrame {
    uint64_t conn = 0;  // the engine's connection id
    uint64_t number = 0;
    int64_t timestampUs = 0;
    int64_t sendTimeMs = 0;
    bool keyFrame = false;
    uint8_t codec = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> data;
};

class NodeSim {
public:
    // The last frames sent are kept for the tests, at most this many.
    static constexpr size_t kKeptFrames = 512;

    // Binds the three ports and starts. Null with a reason and an exit code: 2 for unusable options
    // (a host off the loopback network, an unreadable stream file, a missing encoder), 1 when a
    // port cannot be bound.
    static std::unique_ptr<NodeSim> start(const Options& options, std::string& error, int& exitCode);
    ~NodeSim();

    uint16_t port() const;
    uint16_t udpPort() const;
    uint16_t httpPort() const;

    std::vector<Record> records() const;
    // Waits until the predicate holds for the records, at most `bound` of real time.
    bool waitFor(const std::function<bool(const std::vector<Record>&)>& predicate,
                 std::chrono::milliseconds bound) const;
    std::vector<SentFrame> sentFrames() const;
    bool waitForFrames(const std::function<bool(const std::vector<SentFrame>&)>& predicate,
                       std::chrono::milliseconds bound) const;

    // A failure that stopped a stream (a missing or failing encoder); the handler is called once
    // with its text, on the node's thread.
    void setFatalHandler(std::function<void(const std::string&)> handler);
    std::string fatalError() const;

    // Scripted sends to the connection that was welcomed last and is still open; false without one.
    bool sendControl(uint16_t cmd, const google::protobuf::MessageLite& message);
    bool sendData(const msg::RtcDataChannel& message);
    bool sendGameData(const common::SdkGameDataMessage& message);
    // A plain in-game SDK message, enciphered and sent as game data "SDK"; false without a key.
    bool sendSdkMessage(const std::string& plainJson);
    // A stall without closing: no frames until resumed.
    bool pauseVideo();
    bool resumeVideo();
    // The next frame is cut so that it cannot be decoded.
    bool corruptNextFrame();
    // The stream starts again at this size, with a new stream message, a key frame and frame 1.
    bool changeResolution(int width, int height);
    // Ends the connection at once, without a close frame.
    bool drop();
    // The retcode of the next 20002 replies.
    void setAcceptRetcode(int retcode);
    // Runs a scenario step now (its `at_ms` unused) and records it as kind "scripted"
    // {"action", "done"}; false when it needed a connection and there was none.
    bool runStep(const ScenarioStep& step);

    class Impl;

private:
    explicit NodeSim(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace nodesim

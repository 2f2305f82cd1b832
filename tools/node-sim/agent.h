#pragma once

// The connection agent of one "/rtc" connection: the engine's hello, the control commands, the
// data-channel and game-data peers, and the video. Runs on the node's logic thread.

#include <cstdint>
#include <memory>
#include <string>

#include "media.h"
#include "node_impl.h"
#include "rivulet/statistics.h"
#include "wirefly/game_data_channel.h"
#include "wirefly/packet.h"
#include "wirefly/proto/session.pb.h"
#include "wirefly/rtc_data_channel.h"

namespace nodesim {

class Agent : public std::enable_shared_from_this<Agent> {
public:
    // 20018 goes out this often while streaming.
    static constexpr uint32_t kGameStatsIntervalMs = 1000;

    Agent(NodeSim::Impl& node, uint64_t serverConn);
    ~Agent();

    // `receivedUs`: when the socket thread read it; the records of the message carry that time.
    void onMessage(const std::string& message, int64_t receivedUs = 0);
    void onClosed();

    uint64_t id() const { return id_; }
    bool open() const { return !closed_; }

    bool sendControl(uint16_t cmd, const google::protobuf::MessageLite& message);
    bool sendData(const msg::RtcDataChannel& message);
    bool sendGameData(const common::SdkGameDataMessage& message);
    bool pause();
    bool resume();
    bool corruptNextFrame();
    bool changeResolution(int width, int height);
    bool drop();

private:
    void onHello(const uint8_t* data, size_t size);
    void onControl(const uint8_t* data, size_t size);
    void record(const std::string& kind, int cmd, int type, const std::string& message);
    // One message of the in-game SDK: {"f", "p"}, or {"undecipherable": size}.
    void recordSdk(const std::string& payload);
    bool sendPacketBytes(const std::string& bytes);
    void startMedia();
    void scheduleFrame();
    void sendFrame();
    void sendGameStats();
    void stopMedia();

    NodeSim::Impl& node_;
    const uint64_t serverConn_;
    uint64_t id_ = 0;
    bool welcomed_ = false;
    bool h265Allowed_ = false;
    uint16_t udpPort_ = 0;
    bool closed_ = false;
    int64_t receivedUs_ = 0;  // of the message being handled

    common::GameSessionInfo session_;
    int requestedBitrateKbps_ = 0;
    int requestedFps_ = 0;
    int changedWidth_ = 0;  // set by changeResolution, before the session's and the options' sizes
    int changedHeight_ = 0;

    std::unique_ptr<wirefly::RtcDataChannel> dataChannel_;
    std::unique_ptr<wirefly::GameDataChannel> gameData_;

    // Video.
    std::unique_ptr<media::FrameSource> source_;
    bool paused_ = false;
    bool resumed_ = false;  // the next frame is the first after a pause
    bool corruptNext_ = false;
    uint64_t bitrateBytes_ = 0;  // coded since the last bitrate line
    uint64_t bitrateFrames_ = 0;
    bool firstFrameSent_ = false;
    int64_t paceBaseNs_ = 0;  // the time of frame `paceBaseIndex_`
    uint64_t paceBaseIndex_ = 0;
    uint64_t paceIndex_ = 0;  // frame slots since the base
    int64_t slotNs_ = 0;      // the time the last frame was due
    int paceFps_ = 0;
    std::unique_ptr<wirefly::ITimerBase> frameTimer_;
    std::unique_ptr<wirefly::ITimerBase> statsTimer_;
    uint64_t framesSent_ = 0;
    rivulet::RateWindow sentBytes_;
    rivulet::RateWindow sentFrames_;
};

}  // namespace nodesim

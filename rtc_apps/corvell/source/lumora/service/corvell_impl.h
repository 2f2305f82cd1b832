#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/corvell.h"
#include "gamepad/win/gamepad_manager_win.h"
#include "network_device/win/connectivity_monitor_win.h"
#include "rivulet/rtc_engine.h"
#include "service/candidate_address.h"
#include "service/connection_guard.h"
#include "service/core_factories.h"
#include "service/game_server_ping_test.h"
#include "service/network_test.h"
#include "diagnose/prismet_wrapper.h"
#include "service/presenter_proxy.h"
#include "sondar/network_detector.h"
#include "system/timer.h"
#include "wirefly/net_engine.h"
#include "wirefly/packet.h"
#include "wirefly/proto/control.pb.h"
#include "wirefly/proto/report.pb.h"
#include "wirefly/proto/session.pb.h"

namespace corvell {

// The core object of one play.
//
// Threads: the client's thread calls the ICorvell operations, construction, init, unInit and the
// destructor. Everything that touches the streaming engine, connections, timers or channels runs
// on the net engine's task thread, as a task an operation waits for or as a task an engine
// callback posted. The members are read and written there without a lock; the exceptions are the
// current connection as the client's thread reaches it (connectionGuard_) and the connected flag.
class CorvellImpl : public ICorvell,
                    public PresenterProxyObserver,
                    public wirefly::INetEngineCallback,
                    public rivulet::IConnectionObserver,
                    public INetworkTestEventHandler,
                    public GamepadManagerCallback,
                    public IConnectivityMonitorEvents,
                    public IGameServerPingTestHandler,
                    public sondar::INetworkDetectCallback {
public:
    // Command ids of the control messages with the connection agent.
    enum Command : uint16_t {
        kGameDataWhole = 1900,
        kConnectReq = 20001,
        kConnectRsp = 20002,
        kStopReq = 20004,
        kStopRsp = 20005,
        kPauseReq = 20006,
        kResumeReq = 20008,
        kGameDataPiece = 20013,
        kNotPlayingTips = 20014,
        kKeepPlaying = 20015,
        kStatsReport = 20016,
        kDeviceInfo = 20017,
        kGameStatsReport = 20018,
        kSetBitrate = 20019,
        kWifiInfo = 20020,
        kKeepaliveConfig = 20021,
        kSetFps = 20022,
        kSetQosPolicy = 20023,
    };

    explicit CorvellImpl(IEventHandler* handler, CoreFactories factories = CoreFactories());
    ~CorvellImpl() override;

    // 0 on success, -1 on failure; a failed init leaves nothing running that it started.
    int init(const ICorvell::Configuration& configuration);
    // Safe to call more than once.
    void unInit();

    // ICorvell: the play.
    int startPing(const char* pingServers, unsigned durationMs) override;
    int startGame(const char* session, const char* server, unsigned width, unsigned height,
                  unsigned sessionNumber, const char* launchArguments, WindowHandle window, bool fullScreen,
                  unsigned timeoutMs) override;
    int startGame(WindowHandle window, bool fullScreen, const char* dispatchReply,
                  unsigned timeoutMs) override;
    int stopGame() override;
    bool isConnected() override;
    int reconnectGameServer(unsigned timeoutMs) override;
    int isAvailable() override { return 1; }

    // ICorvell: session commands, input, settings and statistics (corvell_impl_pending.cpp).
    int pauseGame() override;
    int resumeGame() override;
    int keepPlaying() override;
    int sendGameData(const char* name, const unsigned char* data, unsigned size) override;
    int sendImeString(const char* text, unsigned length) override;
    int sendClipboardString(const char* text, unsigned length) override;
    int setBitrate(unsigned minimum, unsigned maximum) override;
    int setDeviceStatsInfo(const char* json, unsigned length) override;
    int mouseMove(double x, double y, double dx, double dy) override;
    int mouseLeftDown(double x, double y) override;
    int mouseLeftUp(double x, double y) override;
    int mouseRightDown(double x, double y) override;
    int mouseRightUp(double x, double y) override;
    int mouseMiddleDown(double x, double y) override;
    int mouseMiddleUp(double x, double y) override;
    int mouseWheel(int delta) override;
    int keyboardDown(uint8_t key) override;
    int keyboardUp(uint8_t key) override;
    int setStatsInterval(unsigned seconds) override;
    int sendTouchEventList(int count, const int32_t* values1, const int32_t* values2, const float* values3,
                           const float* values4, const float* values5, const float* values6,
                           const uint8_t* values7) override;
    bool getSupportedVideoCodecs(uint8_t* codecMask) override;
    bool setVideoCodec(uint8_t codecMask) override;
    int setKeepaliveConfig(uint32_t idleLimitMs, uint32_t warningLeadMs) override;
    int setFps(uint32_t fps) override;
    int setQosPolicy(int32_t policy) override;
    void setSuperResolution(bool on) override;
    int sendImuEvent(uint32_t value, int count, const float* values) override;
    // Also GamepadManagerCallback's first two slots.
    void onGamepadDevices(std::vector<GamepadId> devices) override;
    void onGamepadPressed(uint16_t vendorId, uint16_t productId, uint16_t buttons, uint8_t leftTrigger,
                          uint8_t rightTrigger, int16_t leftThumbX, int16_t leftThumbY, int16_t rightThumbX,
                          int16_t rightThumbY) override;
    bool startNetworkDetect(bool flag) override;
    void stopNetworkDetect() override;
    void setWatermark(unsigned width, unsigned height, const unsigned char* pixels) override;
    void dumpNextFrame(int64_t id) override;
    // Replaces and releases a handle made earlier; the core keeps the new one.
    Win32Prismet* createWin32Prismet(Win32PrismetObserver* observer) override;

    // PresenterProxyObserver: posted and checked against the current connection, except the
    // dumped frame, which reaches the handler at once on the presenter's thread.
    void onPresenterInitFailed(int64_t connId, int code, const std::string& reason) override;
    void onVideoFrameDecodeFailed(int64_t, uint64_t) override {}
    void onFirstVideoFrameRendered(int64_t connId) override;
    void onVideoRenderingQueueDelay(int64_t connId, int a, int b, int64_t c) override;
    void onRenderQueueSkipped(int64_t connId) override;
    void onVideoFrameDumped(int64_t id, const std::vector<uint8_t>& image) override;

    // wirefly::INetEngineCallback.
    void onTimer(uint64_t timerId) override;

    // rivulet::IConnectionObserver: each copies what it needs and posts a task.
    void onConnected(int64_t connId) override;
    void onRtcStreamCreated(int64_t connId) override;
    void onDisconnected(int64_t connId) override;
    void onRtcData(int64_t connId, const uint8_t* data, size_t size) override;
    void onTcpData(int64_t connId, const uint8_t* data, size_t size) override;
    void onRtcConnectionAddressChanged(int64_t connId, const std::string& localInterfaceAddress,
                                       const std::string& localAddress, uint16_t localPort,
                                       const std::string& serverSideAddress, const std::string& serverAddress,
                                       uint16_t serverPort) override;
    void onConnectionStats(int64_t connId, const rivulet::ConnectionStatistics& statistics) override;
    void onVideoDecoderCodecUpdate(int64_t connId, rivulet::VideoCodec codec) override;

    // INetworkTestEventHandler: passed on unchanged.
    void onNetworkTestResult(unsigned bandwidth, const PingTestResult* records, unsigned count) override;

    // GamepadManagerCallback's further slots, passed on unchanged.
    void onGamepadExtra1(int value) override;
    void onGamepadExtra2(int value) override;
    void onGamepadExtra3(int value) override;

    // IConnectivityMonitorEvents, on the monitor's thread: posts.
    void onNetworkInterfaceStatusChanged(bool someInterfaceDisconnected, bool internetReachable) override;

    // sondar::INetworkDetectCallback, on the detector's thread: passed to the client unchanged.
    void onReachabilityChanged(bool reachable) override;
    void onRttMeasured(uint32_t ms) override;
    void onDetectFinished(int result) override;

    // IGameServerPingTestHandler.
    void onPingTestResult(const std::vector<CandidateAddress>& ranked) override;
    bool isBetterPingResult(const wirefly::PingTestReport& a, const wirefly::PingTestReport& b) override;

    // Frames the message as a control packet and sends it on the connection; false without one.
    bool sendTcpMsg(rivulet::IConnection* connection, uint16_t commandId,
                    const google::protobuf::MessageLite& message);
    // One received control packet, on the engine thread.
    void dispCmd(const wirefly::PacketPtr& packet);
    void doDisconnect();
    // Now in milliseconds when a second has passed since the last trace time went out, else 0.
    int64_t takeTraceTime();
    // The statistics report of one tick (command 20016), when there is a connection.
    void reportSdkStats(const rivulet::ConnectionStatistics& statistics, const StatisticInfo& info,
                        const PresenterStatistics& presenter);

    // Read-backs for tests. Each runs on the engine thread while the engine exists.
    std::vector<CandidateAddress> candidatesForTest();
    std::vector<GameServerPingTest::Start> serverPingTestStartsForTest();
    int serverPingTestForcedStopsForTest();
    // The servers of the network test made last; empty without one.
    std::vector<common::PingSvrInfo> networkTestServersForTest();
    std::vector<uint32_t> gameStatisticsForTest();
    common::SdkConfig sessionConfigurationForTest();
    msg::SdkDeviceInfo deviceInfoForTest();
    bool reconnectingForTest();
    std::vector<int64_t> extraConnectionIdsForTest();
    struct ConnectionSwitchState {
        bool armed = false;
        int32_t score = 0;
        int64_t watched = 0;
    };
    ConnectionSwitchState connectionSwitchForTest();
    uint64_t statsTimerForTest();
    uint8_t videoCodecForTest();
    void mouseStateForTest(double& dx, double& dy);
    bool pausedForTest();
    int32_t fpsForTest() const { return fps_.load(); }
    uint8_t codecMaskForTest() const { return codecMask_.load(); }
    std::pair<uint32_t, uint32_t> bitrateForTest();
    PrismetWrapper* prismetForTest() const { return prismet_.get(); }
    int dispDataChannelMsgForTest(const msg::RtcDataChannel& message) { return dispDataChannelMsg(message); }
    wirefly::INetEngine* netEngineForTest() const { return netEngine_; }
    GamepadManagerWin* gamepadManagerForTest() const { return gamepadManager_.get(); }

private:
    struct ExtraConnection {
        int64_t connectTime = -1;  // Timestamp::now(2) once up, -1 until then
        rivulet::IConnection* connection = nullptr;
    };

    // Runs fn on the engine thread and waits; false without an engine or when it stopped first.
    bool runOnEngine(const std::function<void()>& fn);
    // Posts fn to the engine thread, if there is one.
    void post(std::function<void()> fn);
    void stopTask(bool endPlay);
    void setConnection(rivulet::IConnection* connection);
    // Releases the current connection through the streaming engine and drops the presenter proxy.
    void releaseCurrentConnection();
    void releaseExtraConnections();
    void cancelTimer(uint64_t& timer);
    void setPresenterProxy(std::shared_ptr<PresenterProxy> proxy);
    bool isCurrent(int64_t connId) const;

    // Connection events on the engine thread.
    void onConnectedInner(int64_t connId);
    void selectBestConnections();
    void onRtcStreamCreatedInner(int64_t connId);
    void onDisconnectedInner(int64_t connId);
    void onTcpDataInner(int64_t connId, const std::shared_ptr<std::string>& bytes);
    void onRtcDataInner(int64_t connId, const std::shared_ptr<std::string>& bytes);
    struct AddressChange {
        std::string localInterfaceAddress;
        std::string localAddress;
        uint16_t localPort = 0;
        std::string serverSideAddress;
        std::string serverAddress;
        uint16_t serverPort = 0;
    };
    void onAddressChangedInner(int64_t connId, const AddressChange& change);
    void onVideoDecoderCodecUpdateInner(int64_t connId, rivulet::VideoCodec codec);
    // The statistics task: the stalled-stream watch first.
    void onStatsInner(const rivulet::ConnectionStatistics& statistics);
    // One step of the stalled-stream watch; true when it ended the play.
    bool watchConnectionSwitch(const rivulet::ConnectionStatistics& statistics);
    // The statistics record for the client and the report for the agent of one tick.
    void onStatsTick(const rivulet::ConnectionStatistics& statistics);
    void onInternetDisconnected();
    void startStatsWatch();
    void onFirstVideoFrameRenderedInner();
    // Hands a data-channel message to the channel when there is a connection: -1024 without one,
    // else 1 when the channel took it and 0 when it refused it.
    int sendInput(const msg::RtcDataChannel& message);
    // True while input can reach the node: the current connection's stream is up and the link
    // has not been lost since. Input refused while it is false is never sent later.
    bool inputLinkUp() const { return inputLinkUp_.load() && connectionGuard_.has(); }
    // Engine thread, when the current connection's stream is up: releases at the node the keys
    // still down there, then lets input through.
    void onInputLinkUp();
    // Mouse moves: the message with the sums, under the mouse lock; resets the sums when sent.
    int sendMouseSumsLocked(int64_t nowNs);
    // How long the next mouse message must wait still, under the mouse lock; 0 or less: none.
    int64_t mouseWaitNsLocked(int64_t nowNs) const;
    // Has the debouncer send the sums in waitNs; false when it is not running.
    bool scheduleMouseFlushLocked(int64_t waitNs);
    // The debouncer's task: the sums of the moves since the last message.
    void flushMouseMove();
    // Sends a control message from the client's thread; false without a connection.
    bool sendControl(uint16_t commandId, const google::protobuf::MessageLite& message);
    bool hasConnection() const { return connectionGuard_.has(); }
    void onVideoPresenterInitFailedInner(int code, const std::string& reason);
    int connectCandidate();
    void applyConnectionConfigs(rivulet::IConnection* connection, const std::string& host, uint16_t port);
    void sendRtcConnectReq();

    // The agent's replies.
    void processRtcConnectRsp(const wirefly::PacketPtr& packet);
    void processRtcStopRsp(const wirefly::PacketPtr& packet);

    // init's parts.
    void startCloudLog();
    void setupGameDataChannel();
    void setupDataChannel();
    int dispDataChannelMsg(const msg::RtcDataChannel& message);

    std::unique_ptr<NetworkTest> networkTest_;
    IEventHandler* handler_;
    CoreFactories factories_;
    std::optional<sys::ComScope> com_;
    wirefly::INetEngine* netEngine_ = nullptr;
    rivulet::IRtcEngine* rtcEngine_ = nullptr;
    bool reconnecting_ = false;
    bool disconnectReported_ = false;
    bool presenterFailureReported_ = false;
    rivulet::IConnection* connection_ = nullptr;
    ConnectionGuard connectionGuard_;
    std::map<int64_t, ExtraConnection> extraConnections_;
    uint8_t videoCodec_ = 2;
    std::atomic<uint8_t> codecMask_{2};  // set on the client's thread
    std::shared_ptr<PresenterProxy> presenterProxy_;
    std::atomic<bool> connected_{false};
    std::unique_ptr<GamepadManagerWin> gamepadManager_;
    common::GameSessionInfo session_;
    WindowHandle window_ = nullptr;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    bool fullScreen_ = false;
    uint64_t connectTimer_ = 0;
    uint64_t statsTimer_ = 0;
    uint32_t bitrateMin_ = 0;
    uint32_t bitrateMax_ = 0;
    // Set on the client's thread, read on the engine thread.
    std::atomic<int32_t> fps_{60};
    std::atomic<int32_t> qosPolicy_{-1};
    std::atomic<bool> superResolution_{false};
    msg::SdkDeviceInfo deviceInfo_;
    msg::SdkWifiInfo wifiInfo_;
    bool firstFrameSeen_ = false;
    std::atomic<bool> paused_{false};  // set on the client's thread
    std::shared_ptr<ConnectivityMonitorWin> connectivityMonitor_;
    uint64_t selectTimer_ = 0;
    std::vector<CandidateAddress> candidates_;
    ConnectionSwitchState connectionSwitch_;
    // When the last trace time went out (microseconds of the time source); read and written only
    // under its lock, as input of several threads carries trace times.
    std::mutex inputStateMutex_;
    int64_t inputState_ = 0;
    uint32_t gameStatistics_[3] = {0, 0, 0};
    ICorvell::Configuration configuration_{};
    CoreSettings settings_;
    // dx and dy summed since the last mouse message, the last position, and when the last message
    // went out (time source); under the lock, as the debouncer's thread sends too.
    static constexpr uint32_t kMouseIntervalMs = 4;
    std::mutex mouseStateMutex_;
    double mouseState_[2] = {0, 0};
    double mouseX_ = 0;
    double mouseY_ = 0;
    int64_t mouseLastSentNs_ = 0;
    bool mouseSent_ = false;
    bool mouseFlushPending_ = false;
    bool mouseMoved_ = false;  // a move since the last message
    // This core's key at the process-wide debouncer.
    const std::string mouseKey_ = "mouse_move:" + std::to_string(reinterpret_cast<uintptr_t>(this));
    std::atomic<bool> inputLinkUp_{false};
    // Keys whose down reached the node and whose up did not yet.
    std::mutex heldKeysMutex_;
    std::bitset<256> heldKeys_;
    // Keys let go at the node when the link came back: the player's own up for them is not sent again.
    std::bitset<256> releasedOnLinkUp_;
    common::SdkConfig sessionConfiguration_;
    uint32_t connectTimeout_ = 0;
    std::unique_ptr<GameServerPingTest> serverPingTest_;
    // The running network-condition detector; client's thread.
    sondar::INetworkDetector* detector_ = nullptr;
    std::unique_ptr<wirefly::RtcDataChannel> dataChannel_;
    std::unique_ptr<wirefly::GameDataChannel> gameDataChannel_;
    std::shared_ptr<PrismetWrapper> prismet_;
    // Wrappers replaced by a later createWin32Prismet: the client may still hold them.
    std::vector<std::shared_ptr<PrismetWrapper>> replacedPrismets_;
};

}  // namespace corvell

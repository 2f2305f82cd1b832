#pragma once

// The boundary between the client and the core. The client links libcorvell.so and compiles
// against this header; the core libraries implement it. Classes are called through plain virtual
// tables by separately built libraries, so the declaration order of the virtual functions is
// binding: never reorder, insert or remove one.
//
// Texts cross the boundary as UTF-8, NUL-terminated unless a length travels with them. Records
// passed by reference or pointer to a callback are valid only during that call.

#include <cstdint>
#include <vector>

#include "api/corvell_export.h"
#include "api/ping_test_result.h"
#include "display/window_handle.h"

namespace corvell {

// One gamepad as USB ids.
struct GamepadId {
    uint16_t vendorId;
    uint16_t productId;
};

// Where the active streaming path runs.
struct ConnectionInfo {
    uint8_t reserved;  // always 0
    char localAddress[256];
    uint16_t localPort;
    char serverAddress[256];
    uint16_t serverPort;
};

// The server's cursor message. Only the fields behind a set flag carry values.
struct CursorInfo {
    bool visibilityChanged;
    bool visible;
    bool imageChanged;
    uint32_t imageValue1;
    uint32_t imageValue2;
    int64_t imageExtent[2];
    const uint8_t* imageData;  // valid during the call only
    uint32_t imageSize;
    bool positionChanged;
    int64_t position[2];
};

struct ImeStatus {
    bool activated;
    double x;
    double y;
    const char* text;
};

struct ClipboardData {
    const char* text;
    uint32_t length;  // bytes
};

// One statistics tick. The three lists point into the core's buffers and are valid during the
// call only.
struct StatisticInfo {
    uint64_t timestamp;  // wall-clock seconds, truncated to 32 bits
    uint32_t serverBitrate;
    uint32_t receiveRate;
    float lossRate;  // 0..1
    float engineRate;
    uint64_t engineCounter1;
    uint64_t engineCounter2;
    uint64_t engineCounter3;
    uint64_t engineCounter4;
    uint32_t serverFps;
    uint32_t receiveFps;
    uint32_t decodeFps;
    uint32_t renderFps;
    uint32_t decodeMs;
    uint32_t queuedFrames;
    uint32_t engineValue1;
    uint32_t rtt;  // milliseconds
    const uint32_t* videoJanks;  // milliseconds
    uint32_t videoJankCount;
    uint32_t engineValue2;
    uint32_t engineValue3;
    uint32_t engineValue4;
    const uint32_t* audioJanks;  // milliseconds
    uint32_t audioJankCount;
    const uint32_t* frameGaps;  // milliseconds
    uint32_t frameGapCount;
    uint32_t serverValue3;
    uint64_t reserved64;  // always 0
    int64_t traceDelay;  // milliseconds, 0 when unknown
    uint8_t videoCodec;  // 1 H.264, 2 H.265
};

// The client's sink for the core's log lines. Called from any thread, often concurrently.
class IClientLogger {
public:
    enum Type : int32_t { Debug = 0, Info = 1, Warning = 2, Error = 3 };

    virtual ~IClientLogger() = default;
    // Exactly `length` bytes of `text` are the line; no terminating NUL is promised, and the text
    // is valid during the call only.
    virtual void log(Type type, const char* text, int length) = 0;
};

// Receives the graphics self-test's result on the self-test's thread. Not deleted through this
// interface, which has no destructor slot.
class Win32PrismetObserver {
public:
    virtual void onDiagnoseResult(int error) = 0;

protected:
    ~Win32PrismetObserver() = default;
};

// The graphics self-test handle, owned by the core object that made it.
class CORVELL_API Win32Prismet {
public:
    Win32Prismet() = default;
    Win32Prismet(const Win32Prismet&) = default;
    Win32Prismet& operator=(const Win32Prismet&) = default;
    virtual ~Win32Prismet();

    // 1 when the machine passed the check, a negative code otherwise.
    virtual int initEnv() = 0;
    virtual void startDiagnose() = 0;
    virtual void stopDiagnose() = 0;
};

// The client's session events. Every event but the two gamepad ones has an empty default, so a
// handler overrides only what it uses. Most events arrive on the core's own threads.
class IEventHandler {
public:
    virtual ~IEventHandler() = default;

    virtual void onPingResult(unsigned /*bandwidth*/, const PingTestResult* /*records*/, unsigned /*count*/) {}
    virtual void onConnectedFailed(int /*code*/, const char* /*message*/) {}
    virtual void onConnectSucc(int /*code*/, const char* /*message*/) {}
    virtual void onDisconnected(int /*code*/, const char* /*message*/) {}
    virtual void onGameStop(int /*code*/, const char* /*message*/) {}
    virtual void onGameInfo(int /*code*/, const char* /*text*/) {}
    virtual void onGameData(const char* /*name*/, const char* /*data*/, unsigned /*size*/) {}
    virtual void onFirstFrame() {}
    virtual void onStatisticInfo(const StatisticInfo& /*info*/) {}
    virtual void onConnectionInfo(const ConnectionInfo& /*info*/) {}
    virtual void onCursorInfo(const CursorInfo& /*info*/) {}
    virtual void onImeStatus(const ImeStatus& /*status*/) {}
    virtual void onClipboardData(const ClipboardData& /*data*/) {}
    virtual void onRenderQueueSkipped() {}
    // False: the state is not forwarded to the server.
    virtual bool onGamepadState(uint16_t vendorId, uint16_t productId, uint16_t buttons, uint8_t leftTrigger,
                                uint8_t rightTrigger, int16_t leftThumbX, int16_t leftThumbY,
                                int16_t rightThumbX, int16_t rightThumbY) = 0;
    virtual void onGamepadDevices(const uint16_t* vendorIds, const uint16_t* productIds, unsigned count) = 0;
    virtual void onImuFeedback(bool /*on*/) {}
    // Passed through unchanged from the gamepad manager's extra notifications.
    virtual void onGamepadExtra1(int /*value*/) {}
    virtual void onGamepadExtra2(int /*value*/) {}
    virtual void onGamepadExtra3(int /*value*/) {}
    // 1 always run the game-server ping test, 0 never, anything else lets the dispatch reply decide.
    virtual int serverPingTestMode() { return 2; }
    // Passed through unchanged from the network detector.
    virtual void onDetectorResult1(bool /*reachable*/) {}
    virtual void onDetectorResult2(uint32_t /*rttMs*/) {}
    virtual void onDetectorResult3(int /*result*/) {}
    virtual void onVideoFrameDumped(int64_t /*id*/, const std::vector<uint8_t>& /*image*/) {}
};

// The core object of one play. Operations return 1 on success and a negative code on failure.
// The static functions are libcorvell's entry points.
class CORVELL_API ICorvell {
public:
    // Passed to loadSdk (not read) and createCorvell; the client passes it zeroed.
    struct Configuration {
        uint64_t reserved[2];
        const char* slsTokenUrl;  // null or empty: the core's default token service
        const char* slsProject;   // null or empty: the core's default cloud-log project
    };

    ICorvell(const ICorvell&) = default;
    ICorvell& operator=(const ICorvell&) = default;
    virtual ~ICorvell();

    virtual int startPing(const char* pingServers, unsigned durationMs) = 0;
    virtual int startGame(const char* session, const char* server, unsigned width, unsigned height,
                          unsigned sessionNumber, const char* launchArguments, WindowHandle window,
                          bool fullScreen, unsigned timeoutMs) = 0;
    virtual int startGame(WindowHandle window, bool fullScreen, const char* dispatchReply, unsigned timeoutMs) = 0;
    virtual int stopGame() = 0;
    virtual bool isConnected() = 0;
    virtual int pauseGame() = 0;
    virtual int resumeGame() = 0;
    virtual int keepPlaying() = 0;
    virtual int reconnectGameServer(unsigned timeoutMs) = 0;
    virtual int sendGameData(const char* name, const unsigned char* data, unsigned size) = 0;
    virtual int sendImeString(const char* text, unsigned length) = 0;
    virtual int sendClipboardString(const char* text, unsigned length) = 0;
    virtual int setBitrate(unsigned minimum, unsigned maximum) = 0;
    virtual int setDeviceStatsInfo(const char* json, unsigned length) = 0;
    virtual int mouseMove(double x, double y, double dx, double dy) = 0;
    virtual int mouseLeftDown(double x, double y) = 0;
    virtual int mouseLeftUp(double x, double y) = 0;
    virtual int mouseRightDown(double x, double y) = 0;
    virtual int mouseRightUp(double x, double y) = 0;
    virtual int mouseMiddleDown(double x, double y) = 0;
    virtual int mouseMiddleUp(double x, double y) = 0;
    virtual int mouseWheel(int delta) = 0;
    virtual int keyboardDown(uint8_t key) = 0;
    virtual int keyboardUp(uint8_t key) = 0;
    virtual int setStatsInterval(unsigned seconds) = 0;
    virtual int sendTouchEventList(int count, const int32_t* values1, const int32_t* values2, const float* values3,
                                   const float* values4, const float* values5, const float* values6,
                                   const uint8_t* values7) = 0;
    virtual int isAvailable() = 0;
    // Bit 0 H.264, bit 1 H.265.
    virtual bool getSupportedVideoCodecs(uint8_t* codecMask) = 0;
    virtual bool setVideoCodec(uint8_t codecMask) = 0;
    virtual int setKeepaliveConfig(uint32_t idleLimitMs, uint32_t warningLeadMs) = 0;
    virtual int setFps(uint32_t fps) = 0;
    virtual int setQosPolicy(int32_t policy) = 0;
    virtual void setSuperResolution(bool on) = 0;
    virtual int sendImuEvent(uint32_t value, int count, const float* values) = 0;
    virtual void onGamepadDevices(std::vector<GamepadId> devices) = 0;
    virtual void onGamepadPressed(uint16_t vendorId, uint16_t productId, uint16_t buttons, uint8_t leftTrigger,
                                  uint8_t rightTrigger, int16_t leftThumbX, int16_t leftThumbY,
                                  int16_t rightThumbX, int16_t rightThumbY) = 0;
    // The handle stays owned by the core object. This default makes none.
    virtual Win32Prismet* createWin32Prismet(Win32PrismetObserver* observer);
    virtual bool startNetworkDetect(bool flag) = 0;
    virtual void stopNetworkDetect() = 0;
    virtual void setWatermark(unsigned width, unsigned height, const unsigned char* pixels) = 0;
    virtual void dumpNextFrame(int64_t id) = 0;

    // Loads the core libraries from <directory>/nq_core/latest, else from the installation.
    // 1 loaded (now or before), -5 nothing loaded, -1 an error was caught.
    static int loadSdk(const char* directory, char** versionOut, const Configuration& configuration);
    // Installs a patch archive as the waiting update. 1 installed, -1013 bad arguments, -1 failure.
    static int updateSdk(const char* directory, const char* zipFile);
    // Discards the waiting update and disables the patch in use. 1 done, -1 failure.
    static int rollbackSdk(const char* directory);
    // The loaded core's version; empty before a load.
    static const char* getSdkVersion();
    // Null detaches the client's logger; corvell's own lines then go to standard output.
    static void setCallbackLog(IClientLogger* logger);
    // Only these types are written; a count of 0 silences every line.
    static void setCallbackLogTypes(IClientLogger::Type* types, unsigned count);
    // Null before a load or when the core cannot make one.
    static ICorvell* createCorvell(IEventHandler* handler, const Configuration& configuration);
    static void releaseCorvell(ICorvell* core);
    static void setUtcTime(bool utc);

protected:
    ICorvell() = default;
};

// The implementation library's factory, returned by its exported `corvellCreateCorvellMeta`.
class ICorvellMeta {
public:
    virtual ~ICorvellMeta() = default;
    virtual const char* getSdkVersion() = 0;
    virtual void setCallbackLog(IClientLogger* logger) = 0;
    virtual void setCallbackLogTypes(IClientLogger::Type* types, unsigned count) = 0;
    virtual ICorvell* createCorvell(IEventHandler* handler, const ICorvell::Configuration& configuration) = 0;
    virtual void releaseCorvell(ICorvell* core) = 0;
    virtual void setUtcTime(bool utc) = 0;
};

}  // namespace corvell

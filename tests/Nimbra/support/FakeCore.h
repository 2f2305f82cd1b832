#pragma once

#include <QObject>
#include <QVector>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "CallLog.h"
#include "api/corvell.h"

namespace BusinessTest {

// A core object for the business layer. setDeviceStatsInfo and startPing are scripted; every other
// operation answers that it is not supported. An accepted ping delivers the scripted records and
// bandwidth to the event handler from a thread of its own, once startPing has returned.
class FakeCore : public corvell::ICorvell {
public:
    static constexpr int kNotSupported = -1;

    explicit FakeCore(CallLog& log) : log(log) {}
    ~FakeCore() override;

    // What the core measures, and what startPing answers (1 accepts).
    unsigned bandwidth = 0;
    QVector<corvell::PingTestResult> records;
    int startPingResult = 1;
    // The handler the measurement goes to; null: nothing is delivered.
    corvell::IEventHandler* handler = nullptr;
    // Runs inside startPing, before it answers.
    std::function<void()> onStartPing;

    // Waits until the delivery thread of the last accepted ping has run; false when it did not
    // within the bound.
    bool waitDelivered(int timeoutMs = 5000);
    std::string deviceStats() const;
    std::string pingServers() const;

    int startPing(const char* pingServers, unsigned durationMs) override;
    int setDeviceStatsInfo(const char* json, unsigned length) override;

    int startGame(const char*, const char*, unsigned, unsigned, unsigned, const char*, WindowHandle, bool,
                  unsigned) override {
        return unsupported("startGame");
    }
    int startGame(WindowHandle, bool, const char*, unsigned) override { return unsupported("startGame"); }
    int stopGame() override { return unsupported("stopGame"); }
    bool isConnected() override { return unsupported("isConnected") == 1; }
    int pauseGame() override { return unsupported("pauseGame"); }
    int resumeGame() override { return unsupported("resumeGame"); }
    int keepPlaying() override { return unsupported("keepPlaying"); }
    int reconnectGameServer(unsigned) override { return unsupported("reconnectGameServer"); }
    int sendGameData(const char*, const unsigned char*, unsigned) override {
        return unsupported("sendGameData");
    }
    int sendImeString(const char*, unsigned) override { return unsupported("sendImeString"); }
    int sendClipboardString(const char*, unsigned) override { return unsupported("sendClipboardString"); }
    int setBitrate(unsigned, unsigned) override { return unsupported("setBitrate"); }
    int mouseMove(double, double, double, double) override { return unsupported("mouseMove"); }
    int mouseLeftDown(double, double) override { return unsupported("mouseLeftDown"); }
    int mouseLeftUp(double, double) override { return unsupported("mouseLeftUp"); }
    int mouseRightDown(double, double) override { return unsupported("mouseRightDown"); }
    int mouseRightUp(double, double) override { return unsupported("mouseRightUp"); }
    int mouseMiddleDown(double, double) override { return unsupported("mouseMiddleDown"); }
    int mouseMiddleUp(double, double) override { return unsupported("mouseMiddleUp"); }
    int mouseWheel(int) override { return unsupported("mouseWheel"); }
    int keyboardDown(uint8_t) override { return unsupported("keyboardDown"); }
    int keyboardUp(uint8_t) override { return unsupported("keyboardUp"); }
    int setStatsInterval(unsigned) override { return unsupported("setStatsInterval"); }
    int sendTouchEventList(int, const int32_t*, const int32_t*, const float*, const float*, const float*,
                           const float*, const uint8_t*) override {
        return unsupported("sendTouchEventList");
    }
    int isAvailable() override { return unsupported("isAvailable"); }
    bool getSupportedVideoCodecs(uint8_t*) override { return unsupported("getSupportedVideoCodecs") == 1; }
    bool setVideoCodec(uint8_t) override { return unsupported("setVideoCodec") == 1; }
    int setKeepaliveConfig(uint32_t, uint32_t) override { return unsupported("setKeepaliveConfig"); }
    int setFps(uint32_t) override { return unsupported("setFps"); }
    int setQosPolicy(int32_t) override { return unsupported("setQosPolicy"); }
    void setSuperResolution(bool) override { unsupported("setSuperResolution"); }
    int sendImuEvent(uint32_t, int, const float*) override { return unsupported("sendImuEvent"); }
    void onGamepadDevices(std::vector<corvell::GamepadId>) override { unsupported("onGamepadDevices"); }
    void onGamepadPressed(uint16_t, uint16_t, uint16_t, uint8_t, uint8_t, int16_t, int16_t, int16_t,
                          int16_t) override {
        unsupported("onGamepadPressed");
    }
    bool startNetworkDetect(bool) override { return unsupported("startNetworkDetect") == 1; }
    void stopNetworkDetect() override { unsupported("stopNetworkDetect"); }
    void setWatermark(unsigned, unsigned, const unsigned char*) override { unsupported("setWatermark"); }
    void dumpNextFrame(int64_t) override { unsupported("dumpNextFrame"); }

private:
    int unsupported(const char* operation);
    void joinDelivery();

    CallLog& log;
    QObject gate;  // the release of a delivery is posted to it, and dropped with it
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string stats;
    std::string servers;
    bool released = false;  // startPing has returned: the delivery may go
    bool delivered = false;
    std::thread delivery;
};

// A ping record of the core.
corvell::PingTestResult pingRecord(uint32_t id, const char* displayName, const char* regionId,
                                   const char* nodeId, int64_t provinceId, uint32_t ispType, float rtt,
                                   float jitter, float lossRate, float outOfOrder);

}  // namespace BusinessTest

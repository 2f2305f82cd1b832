/*
 * Gives a fixed answer to each core operation, for tests that need a core object but not its
 * behaviour. It keeps no state and stores no handler, so calls can come in any order, none affects
 * a later one, and no event ever follows from them. A test that needs one real reaction can derive
 * from it and override that method alone.
 */
#pragma once

#include "api/corvell.h"

namespace CoreTestSupport {

// A core object that accepts every operation and does nothing; createWin32Prismet keeps the
// interface's default. Whoever uses it links corvell (its base lives there).
class StubCorvell : public corvell::ICorvell {
public:
    // The pointer arguments are not read here or in the other operations that ignore them, so a
    // null does no harm in this class.
    int startPing(const char*, unsigned) override { return 1; }
    int startGame(const char*, const char*, unsigned, unsigned, unsigned, const char*, WindowHandle, bool,
                  unsigned) override {
        return 1;
    }
    int startGame(WindowHandle, bool, const char*, unsigned) override { return 1; }
    int stopGame() override { return 1; }
    // Stays false even after startGame has returned 1, because nothing is remembered between
    // calls.
    bool isConnected() override { return false; }
    int pauseGame() override { return 1; }
    int resumeGame() override { return 1; }
    int keepPlaying() override { return 1; }
    int reconnectGameServer(unsigned) override { return 1; }
    int sendGameData(const char*, const unsigned char*, unsigned) override { return 1; }
    int sendImeString(const char*, unsigned) override { return 1; }
    int sendClipboardString(const char*, unsigned) override { return 1; }
    int setBitrate(unsigned, unsigned) override { return 1; }
    int setDeviceStatsInfo(const char*, unsigned) override { return 1; }
    int mouseMove(double, double, double, double) override { return 1; }
    int mouseLeftDown(double, double) override { return 1; }
    int mouseLeftUp(double, double) override { return 1; }
    int mouseRightDown(double, double) override { return 1; }
    int mouseRightUp(double, double) override { return 1; }
    int mouseMiddleDown(double, double) override { return 1; }
    int mouseMiddleUp(double, double) override { return 1; }
    int mouseWheel(int) override { return 1; }
    int keyboardDown(uint8_t) override { return 1; }
    int keyboardUp(uint8_t) override { return 1; }
    int setStatsInterval(unsigned) override { return 1; }
    int sendTouchEventList(int, const int32_t*, const int32_t*, const float*, const float*, const float*,
                           const float*, const uint8_t*) override {
        return 1;
    }
    int isAvailable() override { return 1; }
    // The one operation that writes to its caller: a null mask is skipped, otherwise the mask gets
    // its lowest bit and no other. The answer is true in both cases.
    bool getSupportedVideoCodecs(uint8_t* mask) override {
        if (mask) {
            *mask = 1;
        }
        return true;
    }
    // Accepts any value, without comparing it with the mask reported above.
    bool setVideoCodec(uint8_t) override { return true; }
    int setKeepaliveConfig(uint32_t, uint32_t) override { return 1; }
    int setFps(uint32_t) override { return 1; }
    int setQosPolicy(int32_t) override { return 1; }
    void setSuperResolution(bool) override {}
    int sendImuEvent(uint32_t, int, const float*) override { return 1; }
    // The list comes by value, so this call's copy is simply dropped on return.
    void onGamepadDevices(std::vector<corvell::GamepadId>) override {}
    void onGamepadPressed(uint16_t, uint16_t, uint16_t, uint8_t, uint8_t, int16_t, int16_t, int16_t,
                          int16_t) override {}
    bool startNetworkDetect(bool) override { return true; }
    void stopNetworkDetect() override {}
    void setWatermark(unsigned, unsigned, const unsigned char*) override {}
    // No dumped frame is ever delivered for the id, so a test must not wait for one.
    void dumpNextFrame(int64_t) override {}
};

}  // namespace CoreTestSupport

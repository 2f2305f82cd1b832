#pragma once

// Scripted pads for the gamepad tests: an XInput table, a set of HID devices with their reports,
// and a fixture that installs them with the manual clock and puts everything back afterwards.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/time.h"
#include "gamepad/hid_api.h"
#include "gamepad/win/gamepad_manager_win.h"
#include "gamepad/xinput.h"
#include "lumora_test_support.h"

namespace lumora::test {

// XInput with four user indexes whose pads the test sets. Safe from any thread.
class FakeXInput {
public:
    struct Pad {
        bool connected = false;
        uint8_t type = gamepad::kXInputDevTypeGamepad;
        uint8_t subType = gamepad::kXInputDevSubtypeGamepad;
        gamepad::XInputGamepad state;
        uint32_t getStateResult = gamepad::kErrorSuccess;
    };
    struct Vibration {
        uint32_t index;
        uint16_t left;
        uint16_t right;
    };

    static Pad connected(gamepad::XInputGamepad state = {},
                         uint8_t subType = gamepad::kXInputDevSubtypeGamepad) {
        Pad pad;
        pad.connected = true;
        pad.subType = subType;
        pad.state = state;
        return pad;
    }

    // Every entry point, or none (a library that does not load).
    std::shared_ptr<const gamepad::XInputTable> table(bool loadable = true);

    void setPad(uint32_t index, Pad pad);
    void setState(uint32_t index, gamepad::XInputGamepad state);
    std::vector<Vibration> vibrations() const;
    std::vector<int> enables() const;
    // Called on each setState, on the caller's thread.
    void onVibrate(std::function<void(const Vibration&)> hook);

private:
    mutable std::mutex mutex_;
    std::array<Pad, 4> pads_;
    uint32_t packet_ = 0;
    std::vector<Vibration> vibrations_;
    std::vector<int> enables_;
    std::function<void(const Vibration&)> hook_;
};

// HID devices by path, each with a queue of input reports.
class FakeHid : public gamepad::HidApi {
public:
    struct Written {
        std::string path;
        std::vector<uint8_t> bytes;
    };

    void plug(const std::string& path, uint16_t vendorId, uint16_t productId);
    void unplug(const std::string& path);
    void failOpen(const std::string& path);
    void queueReport(const std::string& path, std::vector<uint8_t> report);
    // What write answers from now on; -2 answers the length.
    void setWriteResult(int result);

    std::vector<Written> written() const;
    int opens(const std::string& path) const;
    int closes(const std::string& path) const;
    bool isOpen(const std::string& path) const;
    int enumerations() const;
    int inits() const;
    int exits() const;
    std::vector<int> readTimeouts(const std::string& path) const;
    // False once a read was handed a buffer that was not all zero.
    bool readBuffersWereZeroed() const;

    int init() override;
    int exit() override;
    gamepad::HidDeviceInfo* enumerate(uint16_t vendorId, uint16_t productId) override;
    void freeEnumeration(gamepad::HidDeviceInfo* devices) override;
    gamepad::HidDevice* openPath(const char* path) override;
    int setNonblocking(gamepad::HidDevice* device, int nonblock) override;
    int readTimeout(gamepad::HidDevice* device, uint8_t* data, size_t length, int milliseconds) override;
    int write(gamepad::HidDevice* device, const uint8_t* data, size_t length) override;
    void close(gamepad::HidDevice* device) override;
    const wchar_t* error(gamepad::HidDevice* device) override;

private:
    struct Device {
        uint16_t vendorId = 0;
        uint16_t productId = 0;
        bool plugged = true;
        bool openFails = false;
        int opens = 0;
        int closes = 0;
        int openHandles = 0;
        std::deque<std::vector<uint8_t>> reports;
        std::vector<int> timeouts;
    };
    struct Handle : gamepad::HidDevice {
        std::string path;
    };

    mutable std::mutex mutex_;
    std::map<std::string, Device> devices_;
    std::vector<std::string> plugOrder_;  // enumeration order is the plugging order
    std::vector<Written> written_;
    int writeResult_ = -2;
    int enumerations_ = 0;
    int inits_ = 0;
    int exits_ = 0;
    bool zeroed_ = true;
};

// What the manager reports, from its poll thread.
class RecordingGamepadCallback : public corvell::GamepadManagerCallback {
public:
    struct Press {
        uint16_t vendorId, productId, buttons;
        uint8_t leftTrigger, rightTrigger;
        int16_t leftThumbX, leftThumbY, rightThumbX, rightThumbY;
    };

    void onGamepadPressed(uint16_t vendorId, uint16_t productId, uint16_t buttons, uint8_t leftTrigger,
                          uint8_t rightTrigger, int16_t leftThumbX, int16_t leftThumbY, int16_t rightThumbX,
                          int16_t rightThumbY) override;
    void onGamepadDevices(std::vector<corvell::GamepadId> devices) override;
    void onGamepadExtra1(int) override {}
    void onGamepadExtra2(int) override {}
    void onGamepadExtra3(int) override {}

    std::vector<Press> presses() const;
    std::vector<std::vector<corvell::GamepadId>> deviceLists() const;

private:
    mutable std::mutex mutex_;
    std::vector<Press> presses_;
    std::vector<std::vector<corvell::GamepadId>> lists_;
};

// The manual clock, the log capture and the fakes, installed for one test; afterwards the real
// XInput and hidapi, no audio endpoint and no haptic renderer again.
class GamepadTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void advanceMs(int64_t ms) { clock_->advance(std::chrono::milliseconds(ms)); }
    // Moves the clock by one pause and waits for the manager's next pass.
    void nextPass(corvell::GamepadManagerWin& manager);

    std::shared_ptr<common::ManualClock> clock_ = std::make_shared<common::ManualClock>();
    std::unique_ptr<LogCapture> log_;
    FakeXInput xinput_;
    std::shared_ptr<FakeHid> hid_ = std::make_shared<FakeHid>();
};

// A 64-byte USB input report 0x01 of a PS4-class pad with its sticks at rest.
std::vector<uint8_t> ps4UsbReport();
// An XInput state with only these fields set.
gamepad::XInputGamepad padState(uint16_t buttons, int16_t leftThumbX = 0, uint8_t leftTrigger = 0);

}  // namespace lumora::test

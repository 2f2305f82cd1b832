/*
 * Runs the polling side of gamepad support: a worker thread asks each enabled collection for its
 * devices and then for changed pads, and passes both to the callback. start builds the collections
 * and then launches the thread; stop ends the thread before it touches the collections, because
 * they are read without a lock. A device list request only raises an atomic flag, which the next
 * pass answers. Callbacks therefore run on the poll thread when the loop makes the pass.
 */
#include "gamepad/win/gamepad_manager_win.h"

#include <algorithm>
#include <chrono>

#include "common/time.h"
#include "gamepad/win/hid_ps_gamepad_collection.h"
#include "gamepad/win/xinput_gamepad_collection.h"
#include "log.h"

namespace corvell {

namespace {
constexpr uint32_t kPollPauseMs = 2;
}

GamepadManagerWin::GamepadManagerWin(GamepadManagerCallback* callback) : callback_(callback) {}

GamepadManagerWin::~GamepadManagerWin() {
    stop();
    lastDeviceList_.clear();
}

// While running, a second call only logs, so changing the enabled families takes a stop followed
// by a start.
void GamepadManagerWin::start(int enableXbox, int enablePs) {
    LUMORA_INFO("corvell::GamepadManagerWin::start", "GamepadManagerWin start, enable_xbox[%d] enable_ps[%d]",
                enableXbox, enablePs);
    if (running_) {
        return;
    }
    xboxEnabled_ = enableXbox == 1;
    psEnabled_ = enablePs == 1;
    if (thread_) {
        if (thread_->joinable()) {
            return;
        }
        thread_.reset();
    }
    // The collections must be complete before the thread starts, since pollOnce walks this vector
    // without a lock.
    if (xboxEnabled_) {
        collections_.push_back(std::make_shared<XinputGamepadCollection>());
    }
    if (psEnabled_) {
        collections_.push_back(std::make_shared<HidPsGamepadCollection>());
    }
    running_ = true;
    pause_.reset();
    // std::thread throws std::system_error when no thread can be made.
    thread_ = std::make_unique<std::thread>([this] { pollLoop(); });
}

void GamepadManagerWin::stop() {
    LUMORA_INFO("corvell::GamepadManagerWin::stop", "GamepadManagerWin stop");
    // Cleared before the interrupt, so a loop woken from its pause finds the flag down and leaves
    // instead of making another pass.
    running_ = false;
    if (thread_) {
        pause_.interrupt();
        if (thread_->joinable()) {
            thread_->join();  // from the poll thread itself this throws (deadlock)
        }
        thread_.reset();
    }
    // Sent after the join and before the clear: the poll thread is gone, but the pads are still
    // there to receive the zero strengths.
    vibrate(0, 0);
    collections_.clear();
}

void GamepadManagerWin::playHaptics(const std::vector<uint16_t>& packet) {
    for (const auto& collection : collections_) {
        collection->playHaptics(packet);
    }
}

void GamepadManagerWin::vibrate(uint16_t left, uint16_t right) {
    for (const auto& collection : collections_) {
        collection->vibrate(left, right);
    }
}

void GamepadManagerWin::requestDeviceList() {
    listRequested_ = true;
}

void GamepadManagerWin::pollOnce() {
    std::vector<GamepadId> devices;
    for (const auto& collection : collections_) {
        for (const auto& pad : collection->getValidDeviceList()) {
            devices.push_back(GamepadId{pad->vendorId(), pad->productId()});
        }
    }
    // The comparison depends on order, so the same two pads listed the other way round count as a
    // change. The size test comes first because std::equal reads as many old entries as there are
    // new ones. The old list outlives stop, so after a restart with unchanged pads nothing is
    // reported unless it is requested.
    const bool same = devices.size() == lastDeviceList_.size() &&
                      std::equal(devices.begin(), devices.end(), lastDeviceList_.begin(),
                                 [](const GamepadId& a, const GamepadId& b) {
                                     return a.vendorId == b.vendorId && a.productId == b.productId;
                                 });
    if (listRequested_ || !same) {
        if (callback_) {
            // The callback takes its list by value and gets a copy, which leaves the local list
            // intact for the move below.
            callback_->onGamepadDevices(devices);
        }
        listRequested_ = false;
        lastDeviceList_ = std::move(devices);
    }
    // Keys come after the device lists, so a pad opened earlier in this pass can already be read
    // here.
    for (const auto& collection : collections_) {
        for (const auto& pad : collection->getNewKeyList()) {
            const gamepad::XInputGamepad& state = pad->lastState().gamepad;
            if (callback_) {
                callback_->onGamepadPressed(pad->vendorId(), pad->productId(), state.buttons,
                                            state.leftTrigger, state.rightTrigger, state.thumbLX,
                                            state.thumbLY, state.thumbRX, state.thumbRY);
            }
        }
    }
}

void GamepadManagerWin::pollLoop() {
    while (running_) {
        pollOnce();
        // The pause is measured from the end of the pass, taken before the pass is counted, so a
        // test that saw the count and then moves the clock always ends this pause.
        const int64_t until = common::timeSource()->nowNs() + int64_t(kPollPauseMs) * 1000000;
        {
            std::lock_guard<std::mutex> lock(passMutex_);
            ++passes_;
        }
        passDone_.notify_all();
        pause_.waitUntil(until);
    }
}

uint64_t GamepadManagerWin::passesForTest() const {
    std::lock_guard<std::mutex> lock(passMutex_);
    return passes_;
}

bool GamepadManagerWin::waitForPassesForTest(uint64_t passes) const {
    std::unique_lock<std::mutex> lock(passMutex_);
    // The limit is 20 seconds of real time, not of the time source; false means the count was not
    // reached by then.
    return passDone_.wait_for(lock, std::chrono::seconds(20), [&] { return passes_ >= passes; });
}

}  // namespace corvell

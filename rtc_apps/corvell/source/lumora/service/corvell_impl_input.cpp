// Input from the client and from the gamepad manager, forwarded over the data channel.
#include <atomic>
#include <bitset>

#include "common/debounce_manager.h"
#include "common/time.h"
#include "display/keyboard.h"
#include "log.h"
#include "service/corvell_impl.h"
#include "wirefly/proto/datachannel.pb.h"

namespace corvell {

namespace {

// Vetoed gamepad reports, to thin out their log line.
std::atomic<uint32_t> vetoedGamepadReports{0};

constexpr int64_t kTraceIntervalUs = 1000000;

}  // namespace

int CorvellImpl::sendInput(const msg::RtcDataChannel& message) {
    if (!inputLinkUp() || !dataChannel_) {
        return -1024;
    }
    return dataChannel_->sendRtcData(message) ? 1 : 0;
}

namespace {

msg::RtcDataChannel mouseMessage(uint32_t type, double x, double y) {
    msg::RtcDataChannel message;
    message.set_type(type);
    common::RtcMouse* mouse = message.mutable_mouse();
    mouse->set_x(x);
    mouse->set_y(y);
    return message;
}

}  // namespace

// A throttle over the debouncer: a move at least kMouseIntervalMs after the last message goes out
// at once; moves within the interval are summed, and one message carries the sums when the
// interval is over, from the debouncer or from the first move after it, whichever comes first.
// Sums are taken and reset in one step under the lock, and the message leaves under it too, so
// messages keep their order and no delta is sent twice or lost.
int CorvellImpl::mouseMove(double x, double y, double dx, double dy) {
    if (!inputLinkUp()) {
        return -1024;
    }
    std::lock_guard<std::mutex> lock(mouseStateMutex_);
    mouseState_[0] += dx;
    mouseState_[1] += dy;
    mouseX_ = x;
    mouseY_ = y;
    mouseMoved_ = true;
    const int64_t now = common::Timestamp::now(common::Timestamp::kNanoseconds);
    const int64_t wait = mouseWaitNsLocked(now);
    if (wait <= 0) {
        return sendMouseSumsLocked(now);
    }
    if (mouseFlushPending_) {
        return 1;  // the pending message carries this move
    }
    if (!scheduleMouseFlushLocked(wait)) {
        // Not sent: the sums stay and go with the next message.
        return 0;
    }
    return 1;
}

int64_t CorvellImpl::mouseWaitNsLocked(int64_t now) const {
    return mouseSent_ ? mouseLastSentNs_ + int64_t(kMouseIntervalMs) * 1000000 - now : 0;
}

bool CorvellImpl::scheduleMouseFlushLocked(int64_t waitNs) {
    // To the nanosecond: a delay rounded up to whole milliseconds would stretch every interval.
    mouseFlushPending_ = common::DebounceManager::getInstance().enqueue(mouseKey_, std::chrono::nanoseconds(waitNs),
                                                                        [this] { flushMouseMove(); });
    return mouseFlushPending_;
}

void CorvellImpl::flushMouseMove() {
    std::lock_guard<std::mutex> lock(mouseStateMutex_);
    mouseFlushPending_ = false;
    if (!mouseMoved_) {
        return;  // a move after the interval has sent the sums already
    }
    const int64_t now = common::Timestamp::now(common::Timestamp::kNanoseconds);
    const int64_t wait = mouseWaitNsLocked(now);
    if (wait > 0) {
        scheduleMouseFlushLocked(wait);
        return;
    }
    sendMouseSumsLocked(now);
}

int CorvellImpl::sendMouseSumsLocked(int64_t now) {
    msg::RtcDataChannel message = mouseMessage(3, mouseX_, mouseY_);
    message.mutable_mouse()->set_dx(mouseState_[0]);
    message.mutable_mouse()->set_dy(mouseState_[1]);
    const int result = sendInput(message);
    if (result == 1) {
        mouseState_[0] = 0;
        mouseState_[1] = 0;
        mouseLastSentNs_ = now;
        mouseSent_ = true;
        mouseMoved_ = false;
    }
    return result;
}

int CorvellImpl::mouseLeftDown(double x, double y) {
    return inputLinkUp() ? sendInput(mouseMessage(4, x, y)) : -1024;
}
int CorvellImpl::mouseLeftUp(double x, double y) {
    return inputLinkUp() ? sendInput(mouseMessage(5, x, y)) : -1024;
}
int CorvellImpl::mouseRightDown(double x, double y) {
    return inputLinkUp() ? sendInput(mouseMessage(6, x, y)) : -1024;
}
int CorvellImpl::mouseRightUp(double x, double y) {
    return inputLinkUp() ? sendInput(mouseMessage(7, x, y)) : -1024;
}
int CorvellImpl::mouseMiddleDown(double x, double y) {
    return inputLinkUp() ? sendInput(mouseMessage(8, x, y)) : -1024;
}
int CorvellImpl::mouseMiddleUp(double x, double y) {
    return inputLinkUp() ? sendInput(mouseMessage(9, x, y)) : -1024;
}

int CorvellImpl::mouseWheel(int delta) {
    if (!inputLinkUp()) {
        return -1024;
    }
    msg::RtcDataChannel message = mouseMessage(10, 0, 0);
    message.mutable_mouse()->set_wheel(double(delta));
    return sendInput(message);
}

// Key codes are what the player typed: the log lines do not carry them.
int CorvellImpl::keyboardDown(uint8_t key) {
    LUMORA_DETAIL("corvell::CorvellImpl::keyboardDown", "key down");
    if (!inputLinkUp()) {
        return -1024;
    }
    msg::RtcDataChannel message;
    message.set_type(1);
    common::RtcKeyboard* keyboard = message.mutable_keyboard();
    keyboard->set_key(key);
    keyboard->set_trace_time(takeTraceTime());
    const display::KeyboardState state = display::keyboardState();
    keyboard->set_caps(state.capsLock ? 1 : 2);
    keyboard->set_keyboard_layout(state.layoutId);
    const int result = sendInput(message);
    if (result == 1) {
        std::lock_guard<std::mutex> lock(heldKeysMutex_);
        heldKeys_.set(key);
        releasedOnLinkUp_.reset(key);
    }
    return result;
}

int CorvellImpl::keyboardUp(uint8_t key) {
    LUMORA_DETAIL("corvell::CorvellImpl::keyboardUp", "key up");
    if (!inputLinkUp()) {
        return -1024;
    }
    {
        std::lock_guard<std::mutex> lock(heldKeysMutex_);
        if (releasedOnLinkUp_.test(key)) {
            releasedOnLinkUp_.reset(key);
            return 1;  // the node has had its up since the link came back
        }
    }
    msg::RtcDataChannel message;
    message.set_type(2);
    message.mutable_keyboard()->set_key(key);
    const int result = sendInput(message);
    if (result == 1) {
        std::lock_guard<std::mutex> lock(heldKeysMutex_);
        heldKeys_.reset(key);
    }
    return result;
}

void CorvellImpl::onInputLinkUp() {
    std::bitset<256> held;
    {
        std::lock_guard<std::mutex> lock(heldKeysMutex_);
        held = heldKeys_;
        heldKeys_.reset();
        releasedOnLinkUp_ |= held;
    }
    // Keys that went down before the link was lost may have been let go meanwhile: their ups were
    // refused, so they go now, before any new input can.
    for (size_t key = 0; key < held.size(); ++key) {
        if (held.test(key) && dataChannel_) {
            msg::RtcDataChannel message;
            message.set_type(2);
            message.mutable_keyboard()->set_key(uint32_t(key));
            dataChannel_->sendRtcData(message);
        }
    }
    {
        // Motion summed before the link came back is not sent after it.
        std::lock_guard<std::mutex> lock(mouseStateMutex_);
        mouseState_[0] = 0;
        mouseState_[1] = 0;
    }
    inputLinkUp_.store(true);
}

int CorvellImpl::sendTouchEventList(int count, const int32_t* values1, const int32_t* values2,
                                    const float* values3, const float* values4, const float* values5,
                                    const float* values6, const uint8_t* values7) {
    if (!inputLinkUp()) {
        return -1024;
    }
    msg::RtcDataChannel message;
    message.set_type(21);
    common::RtcTouchEventList* list = message.mutable_touch_list();
    for (int i = 0; i < count; ++i) {
        common::RtcTouchEvent* event = list->add_events();
        event->set_int_value1(values1[i]);
        event->set_int_value2(values2[i]);
        event->set_float_value1(values3[i]);
        event->set_float_value2(values4[i]);
        event->set_float_value3(values5[i]);
        event->set_float_value4(values6[i]);
        if (i == 0) {
            event->set_trace_time(takeTraceTime());
        }
        event->set_byte_value(values7[i]);
    }
    return sendInput(message);
}

int CorvellImpl::sendImuEvent(uint32_t value, int count, const float* values) {
    constexpr int kImuValues = 13;
    if (!inputLinkUp()) {
        return -1024;
    }
    // The count is not read: thirteen values are always taken, as the sender always sends them.
    (void)count;
    if (!values) {
        return -1013;
    }
    msg::RtcDataChannel message;
    message.set_type(22);
    common::RtcImuEvent* imu = message.mutable_imu_event();
    for (int i = 0; i < kImuValues; ++i) {
        imu->add_values(values[i]);
    }
    imu->set_value(value);
    return sendInput(message);
}

int64_t CorvellImpl::takeTraceTime() {
    const int64_t now = common::Timestamp::now(common::Timestamp::kMicroseconds);
    {
        std::lock_guard<std::mutex> lock(inputStateMutex_);
        if (now - inputState_ < kTraceIntervalUs) {
            return 0;
        }
        inputState_ = now;
    }
    LUMORA_DETAIL("corvell::CorvellImpl::takeTraceTime", "data&video delay, send rtt trace time %lld",
                  static_cast<long long>(now));
    return now / 1000;
}

void CorvellImpl::onGamepadDevices(std::vector<GamepadId> devices) {
    constexpr const char* fn = "corvell::CorvellImpl::onGamepadDevices";
    if (handler_) {
        std::vector<uint16_t> vendorIds;
        std::vector<uint16_t> productIds;
        for (const GamepadId& device : devices) {
            vendorIds.push_back(device.vendorId);
            productIds.push_back(device.productId);
        }
        handler_->onGamepadDevices(vendorIds.data(), productIds.data(), unsigned(devices.size()));
    }
    LUMORA_INFO(fn, "onGamepadDevices:%zu", devices.size());
    if (!inputLinkUp() || !dataChannel_) {
        LUMORA_INFO(fn, "drop expired message(GamepadDevices)");
        return;
    }
    msg::RtcDataChannel message;
    message.set_type(18);
    common::RtcGamepadList* list = message.mutable_gamepad_list();
    for (const GamepadId& device : devices) {
        list->add_vendor_ids(device.vendorId);
        list->add_product_ids(device.productId);
    }
    dataChannel_->sendRtcData(message);  // the result is not used
}

void CorvellImpl::onGamepadPressed(uint16_t vendorId, uint16_t productId, uint16_t buttons,
                                   uint8_t leftTrigger, uint8_t rightTrigger, int16_t leftThumbX,
                                   int16_t leftThumbY, int16_t rightThumbX, int16_t rightThumbY) {
    if (handler_ && handler_->onGamepadState(vendorId, productId, buttons, leftTrigger, rightTrigger,
                                             leftThumbX, leftThumbY, rightThumbX, rightThumbY)) {
        if (!inputLinkUp() || !dataChannel_) {
            return;
        }
        msg::RtcDataChannel message;
        message.set_type(17);
        common::RtcGamepadKey* key = message.mutable_gamepad();
        key->set_vendor_id(vendorId);
        key->set_product_id(productId);
        key->set_buttons(buttons);
        key->set_left_trigger(leftTrigger);
        key->set_right_trigger(rightTrigger);
        key->set_left_thumb_x(leftThumbX);
        key->set_left_thumb_y(leftThumbY);
        key->set_right_thumb_x(rightThumbX);
        key->set_right_thumb_y(rightThumbY);
        key->set_trace_time(takeTraceTime());
        dataChannel_->sendRtcData(message);
        return;
    }
    if (vetoedGamepadReports.fetch_add(1) % 100 == 0) {
        LUMORA_INFO("corvell::CorvellImpl::onGamepadPressed", "app disabled gamepad.");
    }
}

}  // namespace corvell

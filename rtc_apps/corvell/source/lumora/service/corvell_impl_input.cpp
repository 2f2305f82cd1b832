// Input from the client and from the gamepad manager, forwarded over the data channel.
#include <atomic>

#include "common/time.h"
#include "log.h"
#include "service/corvell_impl.h"
#include "wirefly/proto/datachannel.pb.h"

namespace corvell {

namespace {

// Vetoed gamepad reports, to thin out their log line.
std::atomic<uint32_t> vetoedGamepadReports{0};

constexpr int64_t kTraceIntervalUs = 1000000;

}  // namespace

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
    if (!connectionGuard_.has() || !dataChannel_) {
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
        if (!connectionGuard_.has() || !dataChannel_) {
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

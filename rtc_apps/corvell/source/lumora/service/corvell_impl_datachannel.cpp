// Messages of the game server over the data channel: cursor, IME, clipboard, gamepad and motion
// sensor feedback.
#include <cmath>
#include <cstring>
#include <vector>

#include "log.h"
#include "service/corvell_impl.h"
#include "service/feedback_values.h"
#include "wirefly/proto/datachannel.pb.h"

namespace corvell {

// Turns a decoded data channel message into a call on the handler or the gamepad manager, chosen
// by the message's numeric type. Haptic bytes are joined in pairs, low byte first, so 0x34 0x12
// becomes 0x1234 and an odd last byte is dropped; motor strengths arrive as floats and are
// clamped. Text and image pointers given to the handler point into locals of the case, so they
// hold only until the callback returns.
std::vector<uint16_t> hapticSamples(const std::string& bytes) {
    std::vector<uint16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto low = static_cast<uint8_t>(bytes[2 * i]);
        const auto high = static_cast<uint8_t>(bytes[2 * i + 1]);
        samples[i] = uint16_t(low | (high << 8));
    }
    return samples;
}

uint16_t motorStrength(float value) {
    // Written as a negated comparison so that NaN, which fails every ordered comparison, gives 0
    // along with zero and negative values.
    if (!(value > 0.0f)) {
        return 0;
    }
    // Must come before the cast, because converting a float outside the target's range is
    // undefined. 70000.0 gives 65535, while 812.9 is cut to 812.
    if (value >= 65535.0f) {
        return 65535;
    }
    return static_cast<uint16_t>(value);
}

// Returns 0 for every message, an unknown type included, so the result does not tell whether
// anything was delivered.
int CorvellImpl::dispDataChannelMsg(const msg::RtcDataChannel& message) {
    switch (message.type()) {
        case 11: {
            const common::RtcMouseFeedback feedback = message.mouse_feedback();
            CursorInfo info{};
            std::vector<uint8_t> image;
            if (feedback.visibility_present()) {
                info.visibilityChanged = true;
                info.visible = feedback.visible();
            }
            // An image that is flagged present but has no bytes does not count as a change.
            if (feedback.image_present() && !feedback.cursor_image().empty()) {
                info.imageChanged = true;
                info.imageValue1 = feedback.image_value1();
                info.imageValue2 = feedback.image_value2();
                info.imageExtent[0] = feedback.image_extent_x();
                info.imageExtent[1] = feedback.image_extent_y();
                image.assign(feedback.cursor_image().begin(), feedback.cursor_image().end());
            }
            if (feedback.position_present()) {
                info.positionChanged = true;
                info.position[0] = feedback.position_x();
                info.position[1] = feedback.position_y();
            }
            if ((info.visibilityChanged || info.imageChanged || info.positionChanged) && handler_) {
                // Without a new image the handler gets a null pointer and size 0, even when
                // visibility or position changed.
                info.imageData = image.empty() ? nullptr : image.data();
                info.imageSize = uint32_t(image.size());
                handler_->onCursorInfo(info);
            }
            break;
        }
        case 13: {
            const common::RtcImeInputFeedback feedback = message.ime_feedback();
            ImeStatus status{};
            status.activated = feedback.activated();
            status.x = feedback.x();
            status.y = feedback.y();
            status.text = feedback.ime_string().c_str();
            if (handler_) {
                handler_->onImeStatus(status);
            }
            break;
        }
        case 15: {
            const common::RtcClipboardFeedback feedback = message.clipboard_feedback();
            ClipboardData data{};
            data.text = feedback.clipboard_string().c_str();
            // The size in bytes, not characters, without the terminating null.
            data.length = uint32_t(feedback.clipboard_string().size());
            if (handler_) {
                handler_->onClipboardData(data);
            }
            break;
        }
        case 19: {
            const common::RtcGamepadFeedback feedback = message.gamepad_feedback();
            if (!gamepadManager_) {
                break;
            }
            const std::string& audio = feedback.audio_driven_data();
            // Haptic samples take precedence: when they are present, the left and right strengths
            // of the same message are ignored.
            if (!audio.empty()) {
                gamepadManager_->playHaptics(hapticSamples(audio));
            } else {
                gamepadManager_->vibrate(motorStrength(feedback.left()), motorStrength(feedback.right()));
            }
            break;
        }
        case 23: {
            const common::RtcImuFeedback feedback = message.imu_feedback();
            if (handler_) {
                handler_->onImuFeedback(feedback.enabled());
            }
            break;
        }
        default:
            LUMORA_ERROR("corvell::CorvellImpl::dispDataChannelMsg", "Receive unknown msg type(%d) from data channel!",
                         int(message.type()));
            break;
    }
    return 0;
}

}  // namespace corvell

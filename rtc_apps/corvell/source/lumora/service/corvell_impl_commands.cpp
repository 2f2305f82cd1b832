// Session commands from the client: pause, resume, keep-playing, game data, IME and clipboard
// text, the bitrate window and the statistics period.
#include <algorithm>
#include <limits>
#include <string>

#include "log.h"
#include "service/corvell_impl.h"
#include "wirefly/proto/datachannel.pb.h"

namespace corvell {

namespace {

constexpr unsigned kMaxTextBytes = 10240;

// The first `length` bytes of the text, cut to at most kMaxTextBytes at the end of the last whole
// UTF-8 character, so the game never gets half a character.
std::string cutText(const char* text, unsigned length) {
    if (!text || length == 0) {
        return std::string();
    }
    size_t n = std::min(length, kMaxTextBytes);
    if (n < length) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
            --n;
        }
    }
    return std::string(text, n);
}

}  // namespace

bool CorvellImpl::sendControl(uint16_t commandId, const google::protobuf::MessageLite& message) {
    return connectionGuard_.with(
        [&](rivulet::IConnection* connection) { return sendTcpMsg(connection, commandId, message); }, false);
}

int CorvellImpl::pauseGame() {
    constexpr const char* fn = "corvell::CorvellImpl::pauseGame";
    LUMORA_INFO(fn, "call pauseGame!");
    paused_ = true;
    msg::RtcPauseReq request;
    request.set_token(session_.game_token());
    if (sendControl(kPauseReq, request)) {
        return 1;
    }
    LUMORA_WARN(fn, "pauseGame: send msg failed");
    return -1011;
}

int CorvellImpl::resumeGame() {
    constexpr const char* fn = "corvell::CorvellImpl::resumeGame";
    LUMORA_INFO(fn, "call resumeGame!");
    if (!paused_) {
        LUMORA_INFO(fn, "resumeGame: game not paused, do nothing");
        return 1;
    }
    msg::RtcResumeReq request;
    request.set_token(session_.game_token());
    if (!sendControl(kResumeReq, request)) {
        LUMORA_ERROR(fn, "resumeGame: send msg failed");
        return -1011;
    }
    return 1;
}

int CorvellImpl::keepPlaying() {
    LUMORA_INFO("corvell::CorvellImpl::keepPlaying", "call keepPlaying!");
    msg::RtcKeepPlaying request;
    request.set_token(session_.game_token());
    return sendControl(kKeepPlaying, request) ? 1 : -1011;
}

int CorvellImpl::sendGameData(const char* name, const unsigned char* data, unsigned size) {
    if (!name || !data || size == 0) {
        return -1013;
    }
    common::SdkGameDataMessage message;
    message.set_name(name);
    message.set_data(reinterpret_cast<const char*>(data), size);
    LUMORA_DETAIL("corvell::CorvellImpl::sendGameData", "send game data,name: %s, size:%u:%zu", name, size,
                  message.ByteSizeLong());
    if (!gameDataChannel_) {
        return -1015;
    }
    return gameDataChannel_->sendGameData(message) ? 1 : -1015;
}

int CorvellImpl::sendImeString(const char* text, unsigned length) {
    constexpr const char* fn = "corvell::CorvellImpl::sendImeString";
    if (!text) {
        length = 0;
    }
    if (length > kMaxTextBytes) {
        LUMORA_WARN(fn, "sendImeString too long [%d].", int(length));
    }
    const std::string cut = cutText(text, length);
    // The text is the player's: only its length is logged.
    LUMORA_DETAIL(fn, "call sendImeString:[%zu bytes]!", cut.size());
    msg::RtcDataChannel message;
    message.set_type(12);
    message.mutable_ime_input()->set_text(cut);
    const int result = sendInput(message);
    return result == 1 ? 1 : -1011;
}

int CorvellImpl::sendClipboardString(const char* text, unsigned length) {
    constexpr const char* fn = "corvell::CorvellImpl::sendClipboardString";
    if (!text || length == 0) {
        return -1012;
    }
    if (length > kMaxTextBytes) {
        LUMORA_WARN(fn, "sendClipboardString too long [%d].", int(length));
    }
    const std::string cut = cutText(text, length);
    LUMORA_DETAIL(fn, "call sendClipboardString:%zu bytes!", cut.size());
    msg::RtcDataChannel message;
    message.set_type(14);
    message.mutable_clipboard()->set_text(cut);
    const int result = sendInput(message);
    return result == 1 ? 1 : -1011;
}

int CorvellImpl::setBitrate(unsigned minimum, unsigned maximum) {
    constexpr const char* fn = "corvell::CorvellImpl::setBitrate";
    LUMORA_INFO(fn, "call setBitrate min:%d, max:%d!", int(minimum), int(maximum));
    if (maximum == 0 || minimum > maximum) {
        LUMORA_WARN(fn, "invalid bitrate params, ignore");
        return -1013;
    }
    int result = 1;
    const bool ran = runOnEngine([&] {
        bitrateMin_ = minimum;
        bitrateMax_ = maximum;
        msg::RtcSetBitrate request;
        request.set_min_bitrate(minimum);
        request.set_max_bitrate(maximum);
        if (!sendTcpMsg(connection_, kSetBitrate, request)) {
            result = -1011;
        }
    });
    if (!ran) {
        // Without an engine nothing was kept or sent.
        result = -1011;
    }
    LUMORA_ACTION(kActionMilestone, "setBitrate [%d - %d]", int(minimum), int(maximum));
    return result;
}

int CorvellImpl::setStatsInterval(unsigned seconds) {
    // 0 would tick as fast as the engine's timers go, and a period past 32 bits of milliseconds
    // would wrap to a short one: a second at the least, the longest period that fits at the most.
    constexpr unsigned kLongest = std::numeric_limits<uint32_t>::max() / 1000;
    const uint32_t periodMs = std::clamp(seconds, 1u, kLongest) * 1000;
    runOnEngine([&] {
        cancelTimer(statsTimer_);
        if (netEngine_) {
            statsTimer_ = netEngine_->addTimer(periodMs, 0, false);
        }
    });
    return 1;
}

}  // namespace corvell

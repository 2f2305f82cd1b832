// Session settings, the graphics self-test handle, the statistics of each tick, the device
// record from the client and the statistics report.
#include <ctime>
#include <string>

#include "common/json_helper.h"
#include "log.h"
#include "service/corvell_impl.h"
#include "wirefly/proto/report_body.pb.h"

namespace corvell {

namespace {

// Goes into the device record and each statistics report. startGame logs the same version from a
// literal of its own, so a version change has to touch both places.
constexpr const char* kSdkVersion = "3.6.0.6";

}  // namespace

// The value 1 is in the mask in every case; 2 is added only when an H.265 check is supplied and
// agrees, so the mask is 1 or 3. A null pointer is allowed and just skips the output.
bool CorvellImpl::getSupportedVideoCodecs(uint8_t* codecMask) {
    uint8_t mask = 1;
    if (factories_.h265DecoderSupported && factories_.h265DecoderSupported()) {
        mask |= 2;
    }
    if (codecMask) {
        *codecMask = mask;
    }
    return true;
}

// Only stores the mask: it is neither compared with getSupportedVideoCodecs nor sent from here.
bool CorvellImpl::setVideoCodec(uint8_t codecMask) {
    LUMORA_INFO("corvell::CorvellImpl::setVideoCodec", "call setVideoCodec %u", unsigned(codecMask));
    codecMask_ = codecMask;
    return true;
}

// Shares its result codes with setFps and setQosPolicy: -1024 without a connection, -1011 when the
// send fails, 1 once sent. Unlike those two it keeps no copy of the values.
int CorvellImpl::setKeepaliveConfig(uint32_t idleLimitMs, uint32_t warningLeadMs) {
    if (!hasConnection()) {
        return -1024;
    }
    msg::RtcKeepaliveCfg request;
    request.set_param1(idleLimitMs);
    request.set_param2(warningLeadMs);
    if (!sendControl(kKeepaliveConfig, request)) {
        return -1011;
    }
    LUMORA_INFO("corvell::CorvellImpl::setKeepaliveConfig", "set keepalive configuration: %u %u", idleLimitMs,
                warningLeadMs);
    return 1;
}

int CorvellImpl::setFps(uint32_t fps) {
    if (!hasConnection()) {
        return -1024;
    }
    LUMORA_ACTION(kActionMilestone, "set fps: %u", fps);
    // Stored before the send, so the new value stays even if that fails, and reportSdkStats gives
    // it as the target. The next startGame puts the session's own target back.
    fps_ = int32_t(fps);
    msg::RtcSetFps request;
    request.set_fps(fps);
    if (!sendControl(kSetFps, request)) {
        LUMORA_WARN("corvell::CorvellImpl::setFps", "set fps failed.");
        return -1011;
    }
    return 1;
}

int CorvellImpl::setQosPolicy(int32_t policy) {
    if (!hasConnection()) {
        return -1024;
    }
    LUMORA_ACTION(kActionMilestone, "set qos policy: %d", policy);
    // Kept whatever the send returns, like the frame rate; the next startGame sets it back to 0.
    qosPolicy_ = policy;
    msg::RtcSetQosPolicy request;
    request.set_policy(policy);
    if (!sendControl(kSetQosPolicy, request)) {
        LUMORA_WARN("corvell::CorvellImpl::setQosPolicy", "set qos policy failed.");
        return -1011;
    }
    return 1;
}

// The presenter proxy belongs to the engine thread, which may drop it at any moment: the three
// presenter settings reach it there.
void CorvellImpl::setSuperResolution(bool on) {
    // Stored outside the task, so the choice is remembered even when there is no presenter to
    // tell.
    superResolution_ = on;
    runOnEngine([&] {
        if (presenterProxy_) {
            presenterProxy_->setSuperResolution(on);
        }
    });
}

// Nothing is stored here, so without a presenter the watermark is dropped. The task works on the
// caller's own pixel buffer, which must stay valid for the whole call.
void CorvellImpl::setWatermark(unsigned width, unsigned height, const unsigned char* pixels) {
    runOnEngine([&] {
        if (presenterProxy_) {
            presenterProxy_->setWatermark(width, height, pixels);
        }
    });
}

void CorvellImpl::dumpNextFrame(int64_t id) {
    runOnEngine([&] {
        if (presenterProxy_) {
            presenterProxy_->dumpNextFrame(id);
        }
    });
}

// The returned pointer remains owned by this object, so the caller must not delete it. A former
// wrapper is moved to replacedPrismets_ instead of being destroyed, so this call does not
// invalidate a pointer handed out earlier.
Win32Prismet* CorvellImpl::createWin32Prismet(Win32PrismetObserver* observer) {
    if (prismet_) {
        replacedPrismets_.push_back(std::move(prismet_));
    }
    prismet_ = std::make_shared<PrismetWrapper>(observer);
    return prismet_.get();
}

// Joins the figures in gameStatistics_, those of the engine and those of the presenter into one
// record for the handler, then passes the same record on for the report. The jank and gap arrays
// in it are bare pointers into statistics and the local presenter, so a handler must copy what it
// wants to keep after the callback.
void CorvellImpl::onStatsTick(const rivulet::ConnectionStatistics& statistics) {
    StatisticInfo info{};
    // Keeps the low 32 bits of the seconds; the report below sends the time without that cut.
    info.timestamp = uint64_t(uint32_t(std::time(nullptr)));
    info.serverBitrate = gameStatistics_[0];
    info.serverFps = gameStatistics_[1];
    info.serverValue3 = gameStatistics_[2];
    info.receiveRate = statistics.receiveRate;
    info.lossRate = statistics.lossRate;
    info.engineRate = statistics.rate2;
    info.engineCounter1 = statistics.messages;
    info.engineCounter2 = statistics.videoBytes;
    info.engineCounter3 = statistics.frames;
    info.engineCounter4 = statistics.keyFrameRequests;
    info.engineValue1 = statistics.width;
    info.engineValue2 = statistics.height;
    info.engineValue3 = statistics.codec;
    info.engineValue4 = statistics.droppedFrames;
    info.rtt = statistics.rtt;
    info.audioJanks = statistics.audioJanks.data();
    info.audioJankCount = uint32_t(statistics.audioJanks.size());
    info.reserved64 = 0;
    info.videoCodec = videoCodec_;

    // Keeps its default values when there is no presenter, so the handler still gets a record on
    // such a tick.
    PresenterStatistics presenter;
    if (presenterProxy_) {
        presenterProxy_->getStatistics(presenter);
    }
    info.receiveFps = presenter.receiveFps;
    info.decodeFps = presenter.decodeFps;
    info.renderFps = presenter.renderFps;
    info.decodeMs = presenter.decodeMs;
    info.queuedFrames = presenter.queuedFrames;
    info.videoJanks = presenter.janks.data();
    info.videoJankCount = uint32_t(presenter.janks.size());
    info.frameGaps = presenter.frameGaps.data();
    info.frameGapCount = uint32_t(presenter.frameGaps.size());
    // Only a positive delay is passed on and logged; otherwise the field keeps its initial value.
    if (presenter.traceDelay > 0) {
        info.traceDelay = presenter.traceDelay;
        LUMORA_DETAIL("corvell::CorvellImpl::onStatsInner", "last round trip time: %lldms",
                      static_cast<long long>(presenter.traceDelay));
    }
    if (handler_) {
        handler_->onStatisticInfo(info);
    }
    reportSdkStats(statistics, info, presenter);
}

// Serializes the figures into a body of their own and sends it as bytes inside a second message
// that carries the game token. Without a connection nothing is built, though the handler has
// already had its record by then.
void CorvellImpl::reportSdkStats(const rivulet::ConnectionStatistics& statistics, const StatisticInfo& info,
                                 const PresenterStatistics& presenter) {
    if (!connection_) {
        return;
    }
    log_proto::PlayerLogBodySdkStatsInfo body;
    body.set_sdk_version(kSdkVersion);
    body.set_network_type(deviceInfo_.network_type());
    // Any value other than 2 is reported as H264, including one not yet set.
    body.set_codec(videoCodec_ == 2 ? "H265" : "H264");

    // Each jank is sent singly as well as in the maximum and the sum: 40, 120 and 60 give 120 and
    // 220. An empty list gives 0 for both.
    uint32_t maxVideoJank = 0;
    uint32_t sumVideoJank = 0;
    for (uint32_t i = 0; i < info.videoJankCount; ++i) {
        body.add_video_janks(info.videoJanks[i]);
        maxVideoJank = std::max(maxVideoJank, info.videoJanks[i]);
        sumVideoJank += info.videoJanks[i];
    }
    uint32_t sumAudioJank = 0;
    for (uint32_t jank : statistics.audioJanks) {
        body.add_audio_janks(jank);
        sumAudioJank += jank;
    }
    for (uint32_t jank : presenter.rtcJanks) {
        body.add_rtc_janks(jank);
    }
    for (uint32_t gap : presenter.frameGaps) {
        body.add_frame_gaps(gap);
    }

    body.set_reserved_value(0);
    body.set_report_time(uint64_t(std::time(nullptr)));
    body.set_trace_delay(presenter.traceDelay);

    body.set_server_bitrate(info.serverBitrate);
    body.set_engine_value2(info.engineValue2);
    body.set_engine_value3(info.engineValue3);
    body.set_engine_value4(info.engineValue4);
    body.set_server_fps(info.serverFps);
    body.set_max_video_jank(maxVideoJank);
    body.set_sum_video_jank(sumVideoJank);

    body.set_receive_rate(statistics.receiveRate);
    // Turns a fraction into whole thousandths and cuts off the rest: 0.0129 becomes 12.
    body.set_loss_rate_permille(uint32_t(statistics.lossRate * 1000));
    body.set_engine_rate_permille(uint32_t(statistics.rate2 * 1000));
    body.set_engine_counter1(uint32_t(statistics.messages));
    body.set_engine_counter2(uint32_t(statistics.videoBytes));
    body.set_engine_counter3(uint32_t(statistics.frames));
    body.set_engine_counter4(uint32_t(statistics.keyFrameRequests));
    body.set_engine_value1(statistics.width);
    body.set_rtt(statistics.rtt);
    body.set_sum_audio_jank(sumAudioJank);
    const auto& extra = statistics.reserved;
    body.set_engine_extra1(extra[0]);
    body.set_engine_extra2(extra[1]);
    body.set_engine_extra3(extra[2]);
    body.set_engine_extra4(extra[3]);
    // The order of the calls departs from the numbering here, but each field still takes the index
    // one below its number: extra7 reads extra[6].
    body.set_engine_extra7(extra[6]);
    body.set_engine_extra8(extra[7]);
    body.set_engine_extra5(extra[4]);
    body.set_engine_extra6(extra[5]);

    body.set_receive_fps(presenter.receiveFps);
    body.set_decode_fps(presenter.decodeFps);
    body.set_render_fps(presenter.renderFps);
    body.set_decode_ms(presenter.decodeMs);
    body.set_queued_frames(presenter.queuedFrames);

    body.set_device_type(deviceInfo_.device_type());
    // The shift divides by 1024, not 1000, and drops the remainder: 5000000 becomes 4882. The 0
    // that startGame sets stays 0.
    body.set_min_bitrate_kbps(bitrateMin_ >> 10);
    body.set_max_bitrate_kbps(bitrateMax_ >> 10);
    body.set_target_fps(uint32_t(fps_.load()));
    body.set_qos_policy(uint32_t(qosPolicy_.load()));

    // The source of device figures is optional; without it a default DeviceStats is reported.
    const DeviceStats device = factories_.deviceStats ? factories_.deviceStats() : DeviceStats();
    body.set_cpu_load(uint32_t(device.cpuUsage));
    body.set_available_memory(uint32_t(device.availableMemoryMB));
    body.set_net_received_rate(uint32_t(device.receiveKbps));
    body.set_net_sent_rate(uint32_t(device.sendKbps));

    msg::SdkStatsInfo report;
    report.set_token(session_.game_token());
    report.set_body(body.SerializeAsString());
    sendTcpMsg(connection_, kStatsReport, report);  // the outcome is not used
}

// Fills the device record that startGame later completes and copies from. Returns -1012 for null
// or empty text, -1013 for text that does not parse, and 1 otherwise, even if keys are missing.
int CorvellImpl::setDeviceStatsInfo(const char* json, unsigned length) {
    constexpr const char* fn = "corvell::CorvellImpl::setDeviceStatsInfo";
    if (!json || length == 0) {
        LUMORA_WARN(fn, "setDeviceStatsInfo null string");
        return -1012;
    }
    Json::Value value;
    if (!common::JsonHelper::jsonValueFromString(json, length, value)) {
        // The text holds the player's ids: only its length is logged.
        LUMORA_WARN(fn, "set device info params error:%u bytes", length);
        return -1013;
    }
    deviceInfo_.set_sdk_version(kSdkVersion);
    // The helper's outcome is not read, so a key it does not fill in gives empty text, and that
    // replaces an earlier value. The number lookup below works the same way with 0.
    const auto text = [&](const char* key) {
        std::string out;
        common::JsonHelper::getStringFromJsonObject(value, key, out);
        return out;
    };
    deviceInfo_.set_device_id(text("deviceId"));
    // The key is spelled this way in the client's JSON and has to match it letter for letter.
    deviceInfo_.set_device_vendor(text("deviceVender"));
    deviceInfo_.set_device_name(text("deviceName"));
    deviceInfo_.set_network_type(text("networkType"));
    deviceInfo_.set_device_cpu(text("deviceCpu"));
    deviceInfo_.set_device_gpu(text("deviceGpu"));
    deviceInfo_.set_device_system(text("deviceSystem"));
    const auto number = [&](const char* key) {
        uint32_t out = 0;
        common::JsonHelper::getUIntFromJsonObject(value, key, out);
        return out;
    };
    deviceInfo_.set_screen_width(number("screenWidth"));
    deviceInfo_.set_screen_height(number("screenHeight"));
    // Unlike the screen size, a zero dpi or ppi does not overwrite the value already held.
    if (const uint32_t dpi = number("screenDpi")) {
        deviceInfo_.set_device_dpi(dpi);
    }
    if (const uint32_t ppi = number("screenPpi")) {
        deviceInfo_.set_device_ppi(ppi);
    }
    for (const auto& [key, tag] : {std::pair<const char*, const char*>{"userId", "user_id"},
                                   {"accountId", "account_id"},
                                   {"environment", "environment"}}) {
        // The type is checked because asString throws on arrays and objects. An id sent as a
        // number is passed over and adds no tag.
        if (value.isMember(key) && value[key].isString()) {
            common::SlsLogger::addSlsLogTag(tag, value[key].asString());
        }
    }
    LUMORA_INFO(fn, "set DeviceInfo [%u bytes]", length);
    return 1;
}

}  // namespace corvell

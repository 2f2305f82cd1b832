/*
 * Plays the node's end of one connection: it reads tagged messages, answers them, streams video
 * and records what happens. A hello must come first; it sets the connection id, brings up the data
 * and game-data channels and hands the agent to the node. Later messages are split by their first
 * byte into control packets, channel data, media start and key frame requests. Starting media
 * picks a source and sends frame zero, after which each timer run sends one frame and arms the
 * next. Settings received earlier are kept in members, so a restarted stream still honours them.
 */
#include "agent.h"

#include <openssl/sha.h>

#include <cstdio>

#include <json/json.h>

#include "common/log_stream.h"
#include "sdk_channel.h"
#include "common/time.h"
#include "rivulet/wire.h"
#include "wirefly/proto/control.pb.h"
#include "wirefly/proto/datachannel.pb.h"
#include "wirefly/proto/report.pb.h"
#include "wirefly/proto/report_body.pb.h"

namespace nodesim {

namespace wire = rivulet::wire;

namespace {

constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 720;
constexpr int kDefaultFps = 60;

// Pacing deadlines and the sent-rate counters both use this clock, so their times can be compared.
int64_t nowNs() {
    return common::Timestamp::now(common::Timestamp::kNanoseconds);
}

// The text goes in as an argument of "%s", so a percent sign in it is not taken as a format. File
// and line are those of this helper; the function name tells where the entry came from.
void logLine(int type, const char* function, const std::string& text) {
    common::LogStream::push(type, __FILE__, __LINE__, function, "%s", text.c_str());
}

// "WxH" when both are a valid picture size.
bool parseResolution(const std::string& text, int& width, int& height) {
    int w = 0, h = 0;
    char x = 0;
    char extra = 0;
    // The fourth conversion catches trailing characters: "1280x720" converts three items and
    // passes, "1280x720p" converts four and "1280x" two, and both fail. The outputs are written
    // only on success, so startMedia keeps its defaults after a refusal.
    if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X')) {
        return false;
    }
    if (!media::validPictureSize(w, h)) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    // High half first: the byte 0xA7 becomes "a7", and the whole digest 64 characters.
    for (unsigned char c : digest) {
        text += kHex[c >> 4];
        text += kHex[c & 15];
    }
    return text;
}

// The message a received command carries, for its record.
std::unique_ptr<google::protobuf::Message> messageFor(uint16_t cmd) {
    // The static_casts in onControl rely on this pairing of number and type, so change both
    // together. A command not listed gives null and is recorded with an empty object.
    switch (cmd) {
        case 20001: return std::make_unique<msg::RtcConnectReq>();
        case 20004: return std::make_unique<msg::RtcStopReq>();
        case 20006: return std::make_unique<msg::RtcPauseReq>();
        case 20008: return std::make_unique<msg::RtcResumeReq>();
        case 20015: return std::make_unique<msg::RtcKeepPlaying>();
        case 20016: return std::make_unique<msg::SdkStatsInfo>();
        case 20017: return std::make_unique<msg::SdkDeviceInfo>();
        case 20019: return std::make_unique<msg::RtcSetBitrate>();
        case 20020: return std::make_unique<msg::SdkWifiInfo>();
        case 20021: return std::make_unique<msg::RtcKeepaliveCfg>();
        case 20022: return std::make_unique<msg::RtcSetFps>();
        case 20023: return std::make_unique<msg::RtcSetQosPolicy>();
        default: return nullptr;
    }
}

}  // namespace

// The channel callbacks hold a bare `this`, as both channels are members of the agent, and
// weak_from_this would still be empty inside a constructor.
Agent::Agent(NodeSim::Impl& node, uint64_t serverConn) : node_(node), serverConn_(serverConn) {
    wirefly::RtcDataChannel::Configs data;
    data.engine = node.engine();
    data.recv = [this](const msg::RtcDataChannel& message) {
        record("data", -1, int(message.type()), toJson(message));
        return 0;
    };
    data.send = [this](const uint8_t* bytes, int length) {
        return node_.server().send(serverConn_, wire::encodeTaggedBytes(wire::kData, bytes, size_t(length)));
    };
    dataChannel_ = std::make_unique<wirefly::RtcDataChannel>(data);
    dataChannel_->enableRmq(true);

    wirefly::GameDataChannel::Configs game;
    game.engine = node.engine();
    game.send = [this](const uint8_t* bytes, int length) {
        return node_.server().send(serverConn_,
                                   wire::encodeTaggedBytes(wire::kControl, bytes, size_t(length)));
    };
    game.recv = [this](const uint8_t* bytes, int length) {
        common::SdkGameDataMessage message;
        const std::string encoded(reinterpret_cast<const char*>(bytes), size_t(length));
        if (!message.ParseFromString(encoded)) {
            record("game_data", -1, -1, "{\"unreadable_bytes\":" + std::to_string(length) + "}");
            return;
        }
        // Size and hash stand in for the content, which keeps records short yet lets a test
        // compare payloads.
        const std::string json = "{\"name\":" + jsonString(message.name()) +
                                 ",\"size\":" + std::to_string(message.data().size()) + ",\"sha256\":\"" +
                                 sha256Hex(message.data()) + "\"}";
        record("game_data", -1, -1, json);
        // Such a message leaves two records: the game_data one above, then an sdk one with its
        // decrypted content.
        if (message.name() == sdk::kChannelName) {
            recordSdk(message.data());
        }
        // The echo is built as one whole command and sent directly, not through
        // gameData_->sendGameData.
        if (node_.options().echoGameData) {
            if (auto packet = wirefly::PacketUtils::createPacket(wirefly::GameDataChannel::kWholeCommand, message)) {
                sendPacketBytes(packet->serialize());
            }
        }
    };
    gameData_ = std::make_unique<wirefly::GameDataChannel>(game);
}

Agent::~Agent() = default;

// Decrypts the payload with the node's key, parses it as JSON and records just the members "f" and
// "p". Anything that fails on the way is recorded by its size alone, and the node is not told.
void Agent::recordSdk(const std::string& payload) {
    const std::string plain = sdk::decrypt(payload, node_.options().gameDataKey);
    Json::Value message;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string problem;
    // The order of the tests matters: a JsonCpp value that is not an object must not be indexed by
    // name, so isObject comes before the look at "f".
    if (plain.empty() || !reader->parse(plain.data(), plain.data() + plain.size(), &message, &problem) ||
        !message.isObject() || !message["f"].isString()) {
        record("sdk", -1, -1, "{\"undecipherable\":" + std::to_string(payload.size()) + "}");
        return;
    }
    Json::Value shown(Json::objectValue);
    shown["f"] = message["f"];
    // A message without "p" shows it as null.
    shown["p"] = message["p"];
    Json::StreamWriterBuilder writer;
    // An empty indentation makes JsonCpp write everything on one line.
    writer["indentation"] = "";
    record("sdk", -1, -1, Json::writeString(writer, shown));
    node_.sdkReceived(message["f"].asString());
}

// `message` must already be JSON text. Callers pass -1 for a `cmd` or `type` that does not apply.
void Agent::record(const std::string& kind, int cmd, int type, const std::string& message) {
    Record r;
    r.tUs = receivedUs_;  // 0: stamped by the recorder
    r.conn = id_;
    r.kind = kind;
    r.cmd = cmd;
    r.type = type;
    r.message = message;
    node_.recorder().add(std::move(r));
}

void Agent::onMessage(const std::string& message, int64_t receivedUs) {
    // An empty message has no tag byte, so it must be dropped before bytes[0] is read.
    if (closed_ || message.empty()) {
        return;
    }
    receivedUs_ = receivedUs;
    // Clears the receive time on every way out. Otherwise a record made later, outside a received
    // message, would carry the time of an old one.
    struct Unstamp {
        int64_t& at;
        ~Unstamp() { at = 0; }
    } unstamp{receivedUs_};
    const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
    const uint8_t* rest = bytes + 1;
    const size_t size = message.size() - 1;
    // Tested ahead of welcomed_, since the hello is what sets it; other tags are ignored until
    // then.
    if (bytes[0] == wire::kHello) {
        onHello(rest, size);
        return;
    }
    if (!welcomed_) {
        return;
    }
    switch (bytes[0]) {
        case wire::kControl:
            onControl(rest, size);
            return;
        case wire::kData:
            // Readable data is recorded by the recv callback set in the constructor, so only a
            // failure is recorded here.
            if (!dataChannel_->onRtcData(rest, size)) {
                record("data", -1, -1, "{\"unreadable_bytes\":" + std::to_string(size) + "}");
            }
            return;
        case wire::kStartMedia:
            record("connection", -1, -1, "{\"event\":\"start_media\"}");
            startMedia();
            return;
        case wire::kKeyFrameRequest: {
            wire::Reader in(rest, size);
            const uint64_t number = in.u64();
            // A request too short to hold a number is recorded as frame 0 and still asks for a key
            // frame.
            record("keyframe_request", -1, -1, "{\"frame\":" + std::to_string(in.ok() ? number : 0) + "}");
            if (source_) {
                source_->requestKeyFrame();
            }
            return;
        }
        case wire::kProbe:
            // Transport upkeep, answered and not recorded.
            if (size == 8) {
                node_.server().send(serverConn_, wire::encodeTaggedBytes(wire::kEcho, rest, size));
            }
            return;
        default:
            record("connection", -1, -1, "{\"unknown_tag\":" + std::to_string(bytes[0]) + "}");
            return;
    }
}

void Agent::onHello(const uint8_t* data, size_t size) {
    wire::Reader in(data, size);
    wire::Hello hello;
    // A second hello may change the settings but not the identity: after id 7, another hello with
    // 7 is taken, while one with 8 closes the connection, as does an id of 0.
    if (!wire::decodeHello(in, hello) || hello.connectionId == 0 || (welcomed_ && hello.connectionId != id_)) {
        record("connection", -1, -1, "{\"event\":\"bad_hello\"}");
        node_.server().close(serverConn_);
        return;
    }
    // Set before the record below, which carries id_ as its connection.
    id_ = hello.connectionId;
    h265Allowed_ = hello.h265Allowed;
    udpPort_ = hello.udpPort;
    record("connection", -1, -1,
           std::string("{\"event\":\"hello\",\"h265_allowed\":") + (h265Allowed_ ? "true" : "false") +
               ",\"udp_port\":" + std::to_string(udpPort_) + "}");
    if (welcomed_) {
        return;  // new settings before the media starts
    }
    // The send methods return false until this is set, so it comes before the node is handed the
    // agent. The welcome is sent ahead of the channels' start, so whatever they send follows it.
    welcomed_ = true;
    node_.server().send(serverConn_, wire::encodeWelcome(id_));
    dataChannel_->onConnected();
    gameData_->onChannelConnected();
    // shared_from_this requires that a shared_ptr already owns the agent.
    node_.welcomed(shared_from_this());
}

void Agent::onControl(const uint8_t* data, size_t size) {
    wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(data, size);
    if (!packet) {
        record("control", -1, -1, "{\"unreadable_bytes\":" + std::to_string(size) + "}");
        return;
    }
    const uint16_t cmd = packet->cmd();
    // Both game-data commands go to the channel, whose recv callback makes the record once a
    // message is complete; here only a refusal is recorded.
    if (cmd == wirefly::GameDataChannel::kPieceCommand || cmd == wirefly::GameDataChannel::kWholeCommand) {
        if (!gameData_->onGameDataReceived(packet)) {
            record("game_data", cmd, -1, "{\"refused_bytes\":" + std::to_string(size) + "}");
        }
        return;
    }
    std::unique_ptr<google::protobuf::Message> message = messageFor(cmd);
    std::string json = "{}";
    if (message) {
        packet->parseBody(*message);
        json = toJson(*message);
        if (cmd == 20016) {
            // The report's body is itself a message.
            const auto& stats = static_cast<const msg::SdkStatsInfo&>(*message);
            log_proto::PlayerLogBodySdkStatsInfo body;
            body.ParseFromString(stats.body());
            json = "{\"token\":" + jsonString(stats.token()) + ",\"body\":" + toJson(body) + "}";
        }
    }
    // Recorded once handled, so whoever waits for the record sees its effect.
    struct RecordLater {
        Agent& agent;
        int cmd;
        const std::string& json;
        // Runs on each return from the switch below. `json` is declared earlier and so outlives
        // this object, and the receive time is still set because onMessage clears it only after
        // onControl has returned.
        ~RecordLater() { agent.record("control", cmd, -1, json); }
    } recordLater{*this, cmd, json};

    switch (cmd) {
        case 20001: {
            const auto& request = static_cast<const msg::RtcConnectReq&>(*message);
            // Kept for startMedia, which takes resolution and frame rate from it when nothing
            // stronger is set. A stream already running is not changed.
            session_ = request.game_session_info();
            msg::RtcConnectRsp reply;
            reply.set_retcode(node_.acceptRetcode());
            reply.mutable_config()->set_xinput_gamepad_enabled(1);
            reply.mutable_config()->set_hid_gamepad_enabled(1);
            sendControl(20002, reply);
            return;
        }
        case 20004: {
            msg::RtcStopRsp reply;
            reply.set_event(0);
            // The reply goes out before the media stops and the connection closes, as it needs
            // that connection.
            sendControl(20005, reply);
            stopMedia();
            node_.server().close(serverConn_);
            return;
        }
        case 20006:
            pause();
            return;
        case 20008:
            resume();
            return;
        case 20019: {
            const auto& request = static_cast<const msg::RtcSetBitrate&>(*message);
            // The core sends bits per second.
            const uint32_t bps = request.max_bitrate() ? request.max_bitrate() : request.min_bitrate();
            if (bps > 0) {
                // The shift divides by 1024, so 4096000 becomes 4000. The value is stored even
                // without a source, for the next startMedia to use.
                requestedBitrateKbps_ = int(bps >> 10);
                if (source_) {
                    source_->setBitrate(requestedBitrateKbps_);
                }
            }
            return;
        }
        case 20022: {
            const auto& request = static_cast<const msg::RtcSetFps&>(*message);
            if (request.fps() > 0) {
                // The cap is applied while the value is still unsigned, so a huge number cannot
                // turn negative in the cast. scheduleFrame notices the new rate when it arms the
                // next frame.
                requestedFps_ = int(std::min<uint32_t>(request.fps(), media::kMaxFps));
                if (source_) {
                    source_->setFrameRate(requestedFps_);
                }
            }
            return;
        }
        default:
            // Other commands have no effect beyond the record that RecordLater makes.
            return;
    }
}

bool Agent::sendPacketBytes(const std::string& bytes) {
    // Empty bytes are refused, so a packet that serialized to nothing is reported as not sent.
    return !bytes.empty() && !closed_ && welcomed_ &&
           node_.server().send(serverConn_, wire::encodeTaggedBytes(wire::kControl, bytes.data(), bytes.size()));
}

bool Agent::sendControl(uint16_t cmd, const google::protobuf::MessageLite& message) {
    wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(cmd, message);
    return packet && sendPacketBytes(packet->serialize());
}

bool Agent::sendData(const msg::RtcDataChannel& message) {
    return !closed_ && welcomed_ && dataChannel_->sendRtcData(message);
}

bool Agent::sendGameData(const common::SdkGameDataMessage& message) {
    return !closed_ && welcomed_ && gameData_->sendGameData(message);
}

// The frame timer keeps running while paused: sendFrame returns early without asking the source
// for a frame, and the slots go on being counted, so resuming keeps the old rhythm. The result
// only tells whether the connection is still open.
bool Agent::pause() {
    paused_ = true;
    return !closed_;
}

bool Agent::resume() {
    // Set only if a pause came before, and kept until a frame has really been sent, whose record
    // then says "resumed". A resume without a pause marks nothing.
    resumed_ = resumed_ || paused_;
    paused_ = false;
    return !closed_;
}

bool Agent::corruptNextFrame() {
    // Taken by the next frame the source delivers, so during a pause it waits. Two calls before
    // that frame still cut just one.
    corruptNext_ = true;
    return !closed_;
}

// Works only while media is running, by restarting it with the new size. The size is stored and
// outranks the options and the session in later starts too. False after a restart means that no
// new source could be made.
bool Agent::changeResolution(int width, int height) {
    if (closed_ || !source_ || width <= 0 || height <= 0) {
        return false;
    }
    changedWidth_ = width;
    changedHeight_ = height;
    startMedia();
    return source_ != nullptr;
}

bool Agent::drop() {
    if (closed_) {
        return false;
    }
    // closed_ is left for onClosed to set; setting it here would make onClosed return early,
    // without its record or the channels' disconnect.
    stopMedia();
    node_.server().drop(serverConn_);
    return true;
}

void Agent::onClosed() {
    if (closed_) {
        return;
    }
    // Set first, so that the send methods refuse from here on and a second call returns at once.
    closed_ = true;
    stopMedia();
    dataChannel_->onDisconnected();
    gameData_->onChannelDisconnected();
    if (welcomed_) {
        record("connection", -1, -1, "{\"event\":\"closed\"}");
    }
}

void Agent::startMedia() {
    if (source_) {
        stopMedia();
    }
    const Options& options = node_.options();
    int width = kDefaultWidth, height = kDefaultHeight;
    // The size comes from the first of these that is set: changeResolution, the options, the
    // session, then 1280x720. A session text that cannot be used leaves the default in place and
    // is logged.
    if (changedWidth_ > 0) {
        width = changedWidth_;
        height = changedHeight_;
    } else if (options.width > 0) {
        width = options.width;
        height = options.height;
    } else if (!session_.resolution().empty() && !parseResolution(session_.resolution(), width, height)) {
        logLine(2, "nodesim::Agent::startMedia", "unusable session resolution \"" + session_.resolution() +
                                                     "\", streaming 1280x720");
    }
    int fps = kDefaultFps;
    // Same idea for the rate: the client's request, the options, then the session, whose value
    // counts only within the media limits. A session rate outside them gives 60.
    if (requestedFps_ > 0) {
        fps = requestedFps_;
    } else if (options.fps > 0) {
        fps = options.fps;
    } else if (session_.target_fps() >= media::kMinFps && session_.target_fps() <= media::kMaxFps) {
        fps = session_.target_fps();
    }
    media::Error error;
    if (!options.streamFile.empty()) {
        // A file source takes only the frame rate from here; the size, codec and bitrate choices
        // below apply to the generated picture.
        source_ = media::FileSource::open(options.streamFile, fps, error);
    } else {
        media::EncoderSettings settings;
        // H.265 needs both the hello's permission and options that do not force H.264.
        const bool h265 = h265Allowed_ && options.codec != CodecOption::H264;
        settings.codec = h265 ? media::Codec::H265 : media::Codec::H264;
        settings.width = width;
        settings.height = height;
        settings.fps = fps;
        // About a tenth of a bit per pixel, as a game stream at this size would get.
        const int64_t kbps = int64_t(width) * height * fps / 10000;
        // A requested bitrate replaces the estimate, and either one is held within the media
        // limits.
        settings.bitrateKbps = int(std::clamp<int64_t>(requestedBitrateKbps_ > 0 ? requestedBitrateKbps_ : kbps,
                                                       media::kMinBitrateKbps, media::kMaxBitrateKbps));
        settings.encoder = h265 ? options.h265Encoder : options.h264Encoder;
        source_ = media::PatternSource::create(
            settings, error,
            options.pattern == PatternOption::Still ? media::PatternMode::still : media::PatternMode::moving);
    }
    if (!source_) {
        logLine(3, "nodesim::Agent::startMedia", error.text);
        node_.fatal(error.text);
        return;
    }
    wire::Stream stream;
    // Described from the source, not from the settings, since a file brings its own format. It is
    // sent before the first frame.
    stream.codec = uint8_t(source_->codec());
    stream.width = uint32_t(source_->width());
    stream.height = uint32_t(source_->height());
    node_.server().send(serverConn_, wire::encodeStream(stream));
    logLine(1, "nodesim::Agent::startMedia",
            std::string("streaming ") + (source_->codec() == media::Codec::H265 ? "h265" : "h264") + " " +
                std::to_string(source_->width()) + "x" + std::to_string(source_->height()) + " at " +
                std::to_string(source_->frameRate()) + " fps (the hello " +
                (h265Allowed_ ? "allows" : "does not allow") + " h265)");
    // Slot times are counted from a base time and a base index. A restart begins again at slot 0,
    // which is now.
    paceFps_ = source_->frameRate();
    paceBaseNs_ = nowNs();
    slotNs_ = paceBaseNs_;
    paceBaseIndex_ = 0;
    paceIndex_ = 0;
    // The timers hold weak pointers, so a pending one does not keep the agent alive, and one that
    // fires after its end does nothing.
    std::weak_ptr<Agent> weak = weak_from_this();
    statsTimer_ = wirefly::ITimerBase::Create(
        node_.engine(),
        [weak] {
            if (auto agent = weak.lock()) {
                agent->sendGameStats();
            }
        },
        kGameStatsIntervalMs, false);
    // Slot 0 is sent at once and scheduleFrame arms slot 1. If sendFrame fails it drops the
    // source, and scheduleFrame then returns without arming anything.
    sendFrame();
    scheduleFrame();
}

void Agent::scheduleFrame() {
    if (!source_ || closed_) {
        return;
    }
    const int fps = source_->frameRate();
    if (fps != paceFps_) {
        // The new rate counts from the slot of the frame just made, not from when this runs.
        paceFps_ = fps;
        // For example, going from 60 to 30 fps at the slot one second in puts the next frame at 1
        // s + 33.3 ms.
        paceBaseNs_ = slotNs_;
        paceBaseIndex_ = paceIndex_;
    }
    // Worked out from the base rather than from the previous frame, so rounding does not add up:
    // at 60 fps the slots lie at 16666666, 33333333 and 50000000 ns. Multiplying before dividing
    // is what keeps the third exact.
    const int64_t deadline =
        paceBaseNs_ + int64_t((paceIndex_ + 1 - paceBaseIndex_) * 1000000000ull / uint64_t(paceFps_));
    std::weak_ptr<Agent> weak = weak_from_this();
    // The timer counts its delay from the clock as it is when made: made again if the clock moved a
    // millisecond or more between the reading and the making, or the frame would come a step late.
    for (;;) {
        const int64_t now = nowNs();
        // A slot already past gives a delay of 0, so late frames follow each other without waiting
        // until the pace is caught up.
        const int64_t delayNs = std::max<int64_t>(0, deadline - now);
        // The delay is rounded up to whole milliseconds, 16666666 ns becoming 17 ms, so that the
        // wait is not shorter than the time left. A repeated pass replaces the timer made before.
        frameTimer_ = wirefly::ITimerBase::Create(
            node_.engine(),
            [weak, deadline] {
                if (auto agent = weak.lock()) {
                    // Stores the planned time, not the actual one, so lateness does not leak into
                    // the base after a rate change. The index advances even when sendFrame sends
                    // nothing, which keeps the slots tied to the clock.
                    agent->slotNs_ = deadline;
                    ++agent->paceIndex_;
                    agent->sendFrame();
                    agent->scheduleFrame();
                }
            },
            uint32_t((delayNs + 999999) / 1000000), true);
        if (nowNs() - now < 1000000) {
            return;
        }
    }
}

void Agent::sendFrame() {
    if (!source_ || closed_ || paused_) {
        return;
    }
    media::EncodedFrame frame;
    media::Error error;
    // A source that cannot deliver is fatal for the node and also ends this stream.
    if (!source_->next(frame, error)) {
        logLine(3, "nodesim::Agent::sendFrame", error.text);
        node_.fatal(error.text);
        stopMedia();
        return;
    }
    // What the encoder actually produced, every five seconds of frames.
    bitrateBytes_ += frame.data.size();
    // At 60 fps this is reached after 300 frames; 3750000 bytes then give 3750000 * 8 * 60 / 300 /
    // 1000 = 6000 kbit/s. Frames the server later refuses are counted too, as this measures the
    // encoder.
    if (++bitrateFrames_ >= uint64_t(5 * source_->frameRate())) {
        const uint64_t kbps = bitrateBytes_ * 8 * uint64_t(source_->frameRate()) / bitrateFrames_ / 1000;
        logLine(1, "nodesim::Agent::sendFrame",
                "video " + std::to_string(kbps) + " kbit/s coded over the last " +
                    std::to_string(bitrateFrames_) + " frames");
        bitrateBytes_ = 0;
        bitrateFrames_ = 0;
    }
    bool corrupt = false;
    if (corruptNext_) {
        corruptNext_ = false;
        corrupt = true;
        // Cut after the bitrate count, so that the log shows the full frame. The cut data is what
        // gets sent and what the node receives in frameSent.
        frame.data = media::cutAccessUnit(frame.data, source_->codec());
    }
    wire::FrameHeader header;
    header.number = frame.number;
    header.timestampUs = frame.timestampUs;
    header.sendTimeMs = common::Timestamp::now(common::Timestamp::kMilliseconds);
    header.keyFrame = frame.keyFrame ? 1 : 0;
    header.codec = uint32_t(source_->codec());
    const std::string message = wire::encodeFrame(header, frame.data.data(), frame.data.size());
    // Happens once per agent; a restart by changeResolution does not announce a first frame again.
    if (!firstFrameSent_) {
        // Before the frame leaves: the scenario's clock starts at this frame's time.
        firstFrameSent_ = true;
        node_.firstFrame();
    }
    // A skipped frame enters neither the counters nor the records, and resumed_ stays set for the
    // next one that gets through.
    if (!node_.server().send(serverConn_, message)) {
        return;  // the engine is not reading; the frame is skipped
    }
    // Ordinary frames are not recorded, as they would swamp the rest; the node still gets each
    // sent frame through frameSent.
    if (frame.keyFrame || corrupt || resumed_) {
        // Built by hand because record() would use receivedUs_, which is set when startMedia sends
        // the first frame while a message is being handled.
        Record r;  // stamped by the recorder: the time it left
        r.conn = id_;
        r.kind = "sent_frame";
        r.message = "{\"frame\":" + std::to_string(frame.number) + ",\"key\":" +
                    (frame.keyFrame ? "true" : "false") + ",\"corrupt\":" + (corrupt ? "true" : "false") +
                    ",\"resumed\":" + (resumed_ ? "true" : "false") + "}";
        node_.recorder().add(std::move(r));
        resumed_ = false;
    }
    const int64_t now = nowNs();
    ++framesSent_;
    sentBytes_.add(now, frame.data.size());
    sentFrames_.add(now, 1);
    SentFrame sent;
    sent.conn = id_;
    sent.number = frame.number;
    sent.timestampUs = frame.timestampUs;
    sent.sendTimeMs = header.sendTimeMs;
    sent.keyFrame = frame.keyFrame;
    sent.codec = uint8_t(source_->codec());
    sent.width = uint32_t(source_->width());
    sent.height = uint32_t(source_->height());
    // The data is moved out last, since the counters above still need its size.
    sent.data = std::move(frame.data);
    node_.frameSent(std::move(sent));
}

void Agent::sendGameStats() {
    if (!source_ || closed_) {
        return;
    }
    const int64_t now = nowNs();
    msg::RtcGameStasReport report;
    // Bytes become kilobits: a sum of 750000 gives 6000. The frame count further down is the total
    // over the agent's life, which a media restart does not reset.
    report.set_bitrate(uint32_t(sentBytes_.sum(now) * 8 / 1000));
    report.set_fps(uint32_t(sentFrames_.sum(now)));
    report.set_frame_count(uint32_t(framesSent_));
    sendControl(20018, report);
}

// May be called repeatedly or with nothing running, as resetting an empty pointer does nothing.
// Requested rate, bitrate and size survive, so the next startMedia picks them up.
void Agent::stopMedia() {
    frameTimer_.reset();
    statsTimer_.reset();
    source_.reset();
}

}  // namespace nodesim

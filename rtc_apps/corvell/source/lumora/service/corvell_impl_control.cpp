// Control messages with the connection agent: sending, and the agent's replies.
#include <vector>

#include "log.h"
#include "service/corvell_impl.h"
#include "wirefly/game_data_channel.h"

namespace corvell {

// Frames protobuf messages as control packets for the connection agent and acts on the packets
// that come back. Received packets enter at dispCmd, which routes them by command id to the game
// data channel, the client's handler, the stored game statistics or one of the two reply methods.
// A connect reply with retcode 1 starts the stream and answers with the device info through
// sendTcpMsg; any other retcode ends the connection. The failed connect reply and the stop reply
// share disconnectReported_: the first to set it tells the client, and the other then stays
// silent.
bool CorvellImpl::sendTcpMsg(rivulet::IConnection* connection, uint16_t commandId,
                             const google::protobuf::MessageLite& message) {
    constexpr const char* fn = "corvell::CorvellImpl::sendTcpMsg";
    if (!connection) {
        return false;
    }
    wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(commandId, message);
    if (!packet) {
        LUMORA_ERROR(fn, "fail to creat packet, cmd-id:%u", unsigned(commandId));
        return false;
    }
    const uint32_t length = packet->length();
    // Sized to the packet's own length, so one sendTcpData call carries the whole framed packet.
    std::vector<uint8_t> buffer(length, 0);
    if (!packet->serializeToArray(buffer.data(), length)) {
        LUMORA_INFO(fn, "serialize packet to buffer failed");
        return false;
    }
    return connection->sendTcpData(buffer.data(), buffer.size());
}

void CorvellImpl::dispCmd(const wirefly::PacketPtr& packet) {
    constexpr const char* fn = "corvell::CorvellImpl::dispCmd";
    if (!packet) {
        return;
    }
    switch (packet->cmd()) {
        case kGameDataWhole:
        case kGameDataPiece:
            if (gameDataChannel_) {
                gameDataChannel_->onGameDataReceived(packet);
            }
            break;
        case kConnectRsp:
            processRtcConnectRsp(packet);
            break;
        case kStopRsp:
            processRtcStopRsp(packet);
            break;
        case kNotPlayingTips: {
            msg::RtcNotPlayingTips tips;
            packet->getProto(tips);
            if (handler_) {
                handler_->onGameInfo(-1021, tips.data().c_str());
            }
            break;
        }
        case kGameStatsReport: {
            msg::RtcGameStasReport report;
            // The three figures change together, and only after a successful parse; a bad report
            // leaves the previous ones standing.
            if (packet->getProto(report)) {
                gameStatistics_[0] = report.bitrate();
                gameStatistics_[1] = report.fps();
                gameStatistics_[2] = report.frame_count();
            } else {
                LUMORA_ERROR(fn, "fail to parse game stat report");
            }
            break;
        }
        default:
            LUMORA_ERROR(fn, "Receive unknown cmd id(%d) from client!", int(packet->cmd()));
            break;
    }
}

void CorvellImpl::processRtcConnectRsp(const wirefly::PacketPtr& packet) {
    constexpr const char* fn = "corvell::CorvellImpl::processRtcConnectRsp";
    LUMORA_INFO(fn, "Receive rtc connect rsp from CA.");
    msg::RtcConnectRsp response;
    packet->getProto(response);
    LUMORA_INFO(fn, "Received connect response(retcode %d)", int(response.retcode()));
    if (response.retcode() != 1) {
        LUMORA_ERROR(fn, "Connect CA fail! retcode:%d", int(response.retcode()));
        LUMORA_ACTION(kActionFailure, "disconnect with CA.(%d)", int(response.retcode()));
        if (connection_) {
            connection_->disconnect();
        }
        if (handler_ && !disconnectReported_) {
            // Set before the handler is called, so a stop reply dispatched later finds the end
            // already reported.
            disconnectReported_ = true;
            LUMORA_INFO(fn, "call onConnectedFailed");
            // During a reconnect the agent's code is hidden: a retcode of 7 reaches the client as
            // -1020 then, but as 7 on a first connect.
            handler_->onConnectedFailed(reconnecting_ ? -1020 : response.retcode(),
                                        "Process rtc connect message error!");
        }
        return;
    }
    sessionConfiguration_ = response.config();
    if (connection_) {
        orvane::IVideoPresenter::WindowConfiguration window;
        window.window = window_;
        window.fullScreen = false;
        window.width = width_;
        window.height = height_;
        // Only the address is handed over, so configuration_ must outlive every use of it through
        // this window record.
        window.coreConfiguration = &configuration_;
        // The proxy carries this connection's id, which lets its later callbacks be told from
        // those of a replaced connection.
        auto proxy = std::make_shared<PresenterProxy>(window, connection_->id(), this);
        setPresenterProxy(proxy);
        // The presenter is attached before start, so the stream does not begin without one.
        connection_->setVideoPresenter(proxy);
        connection_->start();
    }
    if (gameDataChannel_) {
        gameDataChannel_->onChannelConnected();
    }
    // Needs no check of connection_, since sendTcpMsg returns false on null.
    sendTcpMsg(connection_, kDeviceInfo, deviceInfo_);
}

void CorvellImpl::processRtcStopRsp(const wirefly::PacketPtr& packet) {
    constexpr const char* fn = "corvell::CorvellImpl::processRtcStopRsp";
    msg::RtcStopRsp response;
    packet->getProto(response);
    // Disconnects even when the end was already reported; the flag below silences only the client
    // call.
    if (connection_) {
        connection_->disconnect();
    }
    if (disconnectReported_) {
        LUMORA_INFO(fn, "disconnected called, ignore rtc stop rsp");
        return;
    }
    disconnectReported_ = true;
    LUMORA_INFO(fn, "Receive rtc stop rsp from CA. event:%d  msg:%s", int(response.event()),
                response.msg().c_str());
    LUMORA_ACTION(kActionMilestone, "stop game by CA. code:%d", int(response.event()));
    const int event = response.event();
    // Five codes pass the agent's text on. Event -1008 arrives with its message, while -1009
    // arrives with an empty string, never null.
    const bool withText =
        event == -1008 || event == -1022 || event == -1017 || event == -63002 || event == -63005;
    if (handler_) {
        // The text belongs to the local response, so the pointer is valid only during this call.
        handler_->onGameStop(event, withText ? response.msg().c_str() : "");
    }
}

}  // namespace corvell

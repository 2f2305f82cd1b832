/*
 * Asks the player service for the speed-limit gears of the PC client and keeps the answer. start
 * sends the request, its callback stores the reply and signals success, and from then on readReply
 * can copy it out.
 */
#include "Business/Operator/GetSpeedLimitConfigOperator.h"

#include "Apis/Gamer/GetSpeedLimitConfig.h"
#include "gamer/gamer.pb.h"

GetSpeedLimitConfigOperator::GetSpeedLimitConfigOperator(QObject* parent)
    : BusinessAbstractOperator(parent) {}

GetSpeedLimitConfigOperator::~GetSpeedLimitConfigOperator() = default;

void GetSpeedLimitConfigOperator::start() {
    auto* request = new Apis::Gamer::GetSpeedLimitConfig();
    request->req.set_speed_client_type(gamer::SpeedClientTypePC);
    sendRequest(request, [this](const Apis::Gamer::GetSpeedLimitConfig& done) {
        // Stored before operatorSucceed is emitted, so a directly connected slot can already call
        // readReply.
        reply = std::make_unique<gamer::GetSpeedLimitConfigResp>(done.resp);
        emit operatorSucceed();
    });
}

bool GetSpeedLimitConfigOperator::handleRetcode(int retcode, QString msg) {
    return emitHitting(retcode, msg, {100, 100002, 104999});
}

bool GetSpeedLimitConfigOperator::readReply(gamer::GetSpeedLimitConfigResp& out) const {
    if (!reply) {
        return false;
    }
    out.CopyFrom(*reply);
    return true;
}

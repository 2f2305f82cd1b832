#include "Business/Runner/GetSpeedLimitConfigRunner.h"

#include <QJsonObject>

#include "Business/BusinessData/SpeedLimitDataSource.h"
#include "Business/Operator/GetSpeedLimitConfigOperator.h"
#include "Business/ViewDataController/GameWindowDataController.h"
#include "NimbraApp.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "gamer/gamer.pb.h"
#include "reporter/KibanaReporter.h"
#include "support/ProtoJson.h"

namespace {

// The Kibana record of the fetched configuration (the game module's step "get_bitrate_config").
void reportBitrateConfig(const QString& data) {
    LOG_TRACE("OnSetBitrate: {}.", data);
    QJsonObject record;
    record.insert(QStringLiteral("module_name"), QStringLiteral("game"));
    record.insert(QStringLiteral("step"), QStringLiteral("get_bitrate_config"));
    record.insert(QStringLiteral("data"), data);
    KibanaReporter::instance()->report(record);
}

}  // namespace

bool GetSpeedLimitConfigRunner::check() {
    return !gameWindow.isNull();
}

bool GetSpeedLimitConfigRunner::buildOperator() {
    return makeOperator<GetSpeedLimitConfigOperator>(false) != nullptr;
}

void GetSpeedLimitConfigRunner::startOperator() {
    if (businessOperator != nullptr) {
        businessOperator->start();
    }
}

void GetSpeedLimitConfigRunner::onOperatorSucceed() {
    auto* op = qobject_cast<GetSpeedLimitConfigOperator*>(businessOperator);
    gamer::GetSpeedLimitConfigResp reply;
    if (op == nullptr || !op->readReply(reply)) {
        return;
    }
    const QByteArray json = ProtoJson::toJson(reply);
    SpeedLimitDataSource::instance()->parseConfig(json.toStdString());
    reportBitrateConfig(QString::fromUtf8(json));
    NimbraWindowManager* windows = NimbraApp::instance()->windowManager();
    if (gameWindow.isNull() || windows == nullptr) {
        return;
    }
    if (GameWindowOverlayController* overlay = windows->gameOverlayController()) {
        overlay->refreshVideoQualityOptions();
    }
}

void GetSpeedLimitConfigRunner::onOperatorFailed(QString errorMsg) {
    LOG_ERROR("Get speed limit config operator failed: {}.", errorMsg);
}

void GetSpeedLimitConfigRunner::onOperatorNetworkError(int networkErrorCode, int statusErrorCode) {
    LOG_ERROR("Get speed limit config operator networkError: {}, {}.", networkErrorCode, statusErrorCode);
}

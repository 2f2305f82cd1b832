/*
 * Fetches the speed limit configuration for an open game window and passes it on. A readable reply
 * is turned into JSON once, and the same text feeds the SpeedLimitDataSource and the Kibana
 * bitrate record. The overlay is then told to refresh its video quality options. Failures and
 * network errors are only logged, so they leave the stored configuration as it was.
 */
#include "Business/Runner/GetSpeedLimitConfigRunner.h"

#include "Business/BusinessData/SpeedLimitDataSource.h"
#include "Business/Operator/GetSpeedLimitConfigOperator.h"
#include "Business/ViewDataController/GameWindowDataController.h"
#include "Kibana/KibanaWorker.h"
#include "NimbraApp.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "gamer/gamer.pb.h"
#include "support/ProtoJson.h"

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
    // Parsed before the window is tested, so the configuration is kept even if the game window
    // closed during the request; only the overlay refresh is dropped then.
    SpeedLimitDataSource::instance()->parseConfig(json.toStdString());
    KibanaWorker::OnSetBitrate(QString::fromUtf8(json));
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

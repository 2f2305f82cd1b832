// Stream quality: bitrate, frame rate and quality mode of the live session.
#include "Business/ViewDataController/GameWindowDataController.h"

#include <algorithm>
#include <limits>

#include "Business/BusinessData/ReportDataSource.h"
#include "Business/BusinessData/SpeedLimitDataSource.h"
#include "Business/ReportWorker/InGameReportWorker.h"
#include "Business/ViewDataController/GameWindowDataControllerParts.h"
#include "Config/ConfigCenter.h"
#include "Kibana/KibanaWorker.h"
#include "Logging/Logging.h"
#include "api/corvell.h"

namespace {

using GameWindowParts::functionSwitches;

constexpr int kFunctionVideoQualityMode = 12;

// A gear value in the core's unit, without wrapping past 32 bits.
unsigned toCoreBitrate(uint32_t value) {
    // Multiplied in 64 bits and then capped: 5000 becomes 5120000, while 4194304 would give
    // 4294967296 and is cut to 4294967295.
    const uint64_t scaled = static_cast<uint64_t>(value) * 1024u;
    return static_cast<unsigned>(std::min<uint64_t>(scaled, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

void GameWindowDataController::setBitrate_slot(uint32_t minBitrate, uint32_t maxBitrate) {
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    if (core == nullptr) {
        return;
    }
    const int result = core->setBitrate(toCoreBitrate(minBitrate), toCoreBitrate(maxBitrate));
    // Only -1018 is passed on as a game error; after other results the upper limit is recorded for
    // reporting.
    if (result == -1018) {
        handleGameError(result, QString());
    } else if (ReportDataSource* reports = ReportDataSource::instance()) {
        // Capped at the largest int first, so that the cast cannot turn a huge limit negative.
        reports->setImageQuality(static_cast<int>(std::min<uint32_t>(maxBitrate, std::numeric_limits<int>::max())));
    }
    KibanaWorker::OnChoiceBitrate(QStringLiteral("min: %1, max: %2").arg(minBitrate).arg(maxBitrate));
}

void GameWindowDataController::triggerFpsTypeChanged_slot() { applyFpsType(); }

void GameWindowDataController::triggerVideoQualityModeChanged_slot() { applyVideoQualityMode(); }

void GameWindowDataController::applyFpsType() {
    // A request before the first frame is refused and not queued, so it has to be made again once
    // a frame has arrived.
    if (!firstFrameReceived) {
        LOG_ERROR("Set fps type failed, MUST setting after receive first frame.");
        return;
    }
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    ConfigCenter* config = ConfigCenter::instance();
    if (core == nullptr || config == nullptr) {
        return;
    }
    const int fps = config->gameFpsSetting();
    core->setFps(static_cast<uint32_t>(fps));
    KibanaWorker::OnActionStepMsg(QStringLiteral("Set game fps type:%1.").arg(fps));
    if (netStateReporter) {
        netStateReporter->setFpsType(fps);
    }
}

void GameWindowDataController::applyVideoQualityMode() {
    if (!firstFrameReceived) {
        LOG_ERROR("Set video quality mode failed, MUST setting after receive first frame.");
        return;
    }
    corvell::ICorvell* core = sessionLive ? currentCore() : nullptr;
    ConfigCenter* config = ConfigCenter::instance();
    if (core == nullptr || config == nullptr) {
        return;
    }
    int mode = config->gameVideoQualityMode();
    FunctionSwitchCenter* switches = functionSwitches();
    // A mode whose function is switched off falls back to 0, in the setting too, so that it is not
    // picked up again next time. Without a FunctionSwitchCenter the chosen mode stands.
    if (mode != 0 && switches != nullptr && !switches->isFunctionEnabled(kFunctionVideoQualityMode)) {
        config->setGameVideoQualityMode(0);
        mode = 0;
    }
    core->setQosPolicy(mode);
    KibanaWorker::OnActionStepMsg(QStringLiteral("Set game video quality mode:%1.").arg(mode));
    // Comes after setQosPolicy, so that the bitrate range of the current gear is set on top of the
    // new policy.
    restoreSpeedLimit();
}

void GameWindowDataController::restoreSpeedLimit() {
    SpeedLimitDataSource* speedLimits = SpeedLimitDataSource::instance();
    SpeedLimitGear gear;
    // When currentGear returns false there is no gear to restore, and the bitrate stays as it is.
    if (speedLimits == nullptr || !speedLimits->currentGear(gear)) {
        return;
    }
    LOG_INFO("Reset last speed limit: {}, {}.", gear.bottom, gear.top);
    // A negative limit is raised to 0 before the cast, since -1 would turn into 4294967295.
    setBitrate_slot(static_cast<uint32_t>(std::max(gear.bottom, 0)), static_cast<uint32_t>(std::max(gear.top, 0)));
}

/*
 * Sends each strategy step in a request of its own, so no report waits for another. The id is
 * state of the single instance and is read when report is called, so setStrategyId has to come
 * first.
 */
#include "updater/UpdateStrategyReporter.h"

#include <QDateTime>

#include "Config/ConfigHeader.h"
#include "Logging/Logging.h"
#include "network/BaseHttpApi.h"
#include "updater/UpdateService.h"

namespace Shared::Updater {

UpdateStrategyReporter* UpdateStrategyReporter::instance() {
    static UpdateStrategyReporter* reporter = new UpdateStrategyReporter();
    return reporter;
}

QMap<QString, QVariant> UpdateStrategyReporter::reportParams(int step) const {
    // An id of 0 is only logged; the parameters are still built and sent.
    if (strategyId == 0) {
        LOG_ERROR("StrategyId should be set before repoprt.");
    }
    return {
        {QStringLiteral("strategy_id"), strategyId},
        {QStringLiteral("step"), step},
        {QStringLiteral("time"), QDateTime::currentSecsSinceEpoch()},
    };
}

void UpdateStrategyReporter::report(int step) {
    const QMap<QString, QVariant> params = reportParams(step);
    // The transport keeps the request alive until it is done.
    const QSharedPointer<BaseHttpApi> api = BaseHttpApi::create();
    Service::prepare(*api, 1, QString::fromLatin1(Config::REPORT_STRATEGY_PATH));
    api->setParams(params);
    api->request();
}

}  // namespace Shared::Updater

#include "Business/ReportWorker/ReportWorker.h"

#include "Config/ServerEnvironment.h"
#include "NimbraApp.h"
#include "TimerOperator/TimeSource.h"
#include "reporter/EventActionDefine.h"
#include "reporter/EventReporter.h"

AbstractReportWorker::AbstractReportWorker(QObject* parent) : QObject(parent) {}

bool AbstractReportWorker::report() {
    if (!collectCommonFields() || !collectEventFields()) {
        return false;
    }
    EventReportSpace::EventReporter* reporter = NimbraApp::instance()->eventReporter();
    if (reporter == nullptr) {
        return false;
    }
    reporter->report(event, fields);
    afterReport();
    return true;
}

void AbstractReportWorker::triggerReport() {
    report();
    if (autoDelete) {
        deleteLater();
    }
}

bool CommonReportWorker::collectCommonFields() {
    QMap<QString, QVariant> common;
    common.insert(QStringLiteral("logTime_ms"), TimerOperator::currentMSecsSinceEpoch());
    common.insert(QStringLiteral("debugMode"), false);
    common.insert(QStringLiteral("env"), static_cast<int>(currentServerEnvironment()));
    fields = common;
    return true;
}

CloseAppReportWorker::CloseAppReportWorker(QObject* parent) : CommonReportWorker(parent) {}

bool CloseAppReportWorker::collectEventFields() {
    event = EventActionDefine::playerAppClose;
    return true;
}

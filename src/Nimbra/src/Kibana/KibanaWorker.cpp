#include "Kibana/KibanaWorker.h"

#include <QJsonObject>

#include "Logging/Logging.h"
#include "reporter/KibanaReporter.h"

namespace KibanaWorker {

namespace {

QString functionShieldAction(int type) {
    switch (type) {
        case 1:
            return QStringLiteral("requestStart");
        case 2:
            return QStringLiteral("failure");
        case 3:
            return QStringLiteral("responseNull");
        case 4:
            return QStringLiteral("success");
        default:
            return QString();
    }
}

}  // namespace

void OnActionStepMsg(const QString& msg) {
    LOG_INFO("OnActionStepMsg:{}", msg);
    QJsonObject record;
    record.insert(QStringLiteral("module_name"), QStringLiteral("actionStepsMsg"));
    record.insert(QStringLiteral("StepMsg"), msg);
    KibanaReporter::instance()->report(record);
}

void OnFunctionShied(int type, const QString& url) {
    const QString action = functionShieldAction(type);
    LOG_TRACE("OnFunctionShied: {}, url:{}.", action, url);
    QJsonObject record;
    record.insert(QStringLiteral("module_name"), QStringLiteral("FunctionShield"));
    record.insert(QStringLiteral("action"), action);
    record.insert(QStringLiteral("url"), url);
    KibanaReporter::instance()->report(record);
}

void SetAid(const QString& aid) {
    KibanaReporter::instance()->setCommonFields({{QStringLiteral("aid"), aid}});
}

void SetSession(const QString& session) {
    KibanaReporter::instance()->setCommonFields({{QStringLiteral("session"), session}});
}

void SetTransno(const QString& transno) {
    KibanaReporter::instance()->setCommonFields({{QStringLiteral("transno"), transno}});
}

void SetUid(const QString& uid) {
    KibanaReporter::instance()->setCommonFields({{QStringLiteral("uid"), uid}});
}

}  // namespace KibanaWorker

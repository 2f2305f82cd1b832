/*
 * Builds JSON telemetry records and hands them to the shared KibanaReporter. Most events go
 * through small helpers that set module_name plus a step or action, with an optional extra field,
 * and end in report(). Alerts have a record layout of their own, built in SendAlert(), and are
 * flushed at once. The Set functions build no record: they hand the reporter common fields.
 * Nothing is stored in this namespace.
 */
#include "Kibana/KibanaWorker.h"

#include <QUuid>

#include "Logging/Logging.h"
#include "TimerOperator/TimeSource.h"
#include "reporter/KibanaReporter.h"

namespace KibanaWorker {

namespace {

// The numbers are a contract with callers, which pass plain ints: FunctionSwitchCenter sends 1, 2
// and 4. Any other number outside 1 to 4 gives an empty name.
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

void report(const QJsonObject& record) {
    KibanaReporter::instance()->report(record);
}

// {"module_name": module, key: value} and, when given, the extra key.
void reportEvent(const QString& module, const QString& key, const QString& value,
                 const QString& extraKey = QString(), const QJsonValue& extra = QJsonValue()) {
    QJsonObject record;
    record.insert(QStringLiteral("module_name"), module);
    record.insert(key, value);
    // An empty extraKey means there is no extra field, and the extra value is then ignored. An
    // extraKey equal to an earlier key would replace that field, because a JSON object holds one
    // value per key.
    if (!extraKey.isEmpty()) {
        record.insert(extraKey, extra);
    }
    report(record);
}

// Game events name themselves under "step", while the other modules use "action". Keep the two
// apart when adding an event, since the field name is part of the record.
void gameStep(const QString& step, const QString& extraKey = QString(),
              const QJsonValue& extra = QJsonValue()) {
    reportEvent(QStringLiteral("game"), QStringLiteral("step"), step, extraKey, extra);
}

// For example, OnGameError("E1") becomes {"module_name": "game", "step": "game_error", "data":
// "E1"}. The data goes in as one JSON string, even when its text is itself JSON.
void gameData(const QString& step, const QString& data) {
    gameStep(step, QStringLiteral("data"), data);
}

// Gives a record of two fields, the module and the action, with no room for details.
void action(const QString& module, const QString& name) {
    reportEvent(module, QStringLiteral("action"), name);
}

}  // namespace

void OnActionStepMsg(const QString& msg) {
    LOG_INFO("OnActionStepMsg:{}", msg);
    QJsonObject record;
    record.insert(QStringLiteral("module_name"), QStringLiteral("actionStepsMsg"));
    record.insert(QStringLiteral("StepMsg"), msg);
    report(record);
}

// An unknown type is still reported, with an empty action.
void OnFunctionShied(int type, const QString& url) {
    const QString name = functionShieldAction(type);
    LOG_TRACE("OnFunctionShied: {}, url:{}.", name, url);
    reportEvent(QStringLiteral("FunctionShield"), QStringLiteral("action"), name, QStringLiteral("url"), url);
}

void OnChoiceBitrate(const QString& data) {
    LOG_TRACE("OnChoiceBitrate: {}.", data);
    gameData(QStringLiteral("choice_bitrate"), data);
}

void OnConnectGameError(const QString& data) {
    LOG_TRACE("OnConnectGameError: {}.", data);
    gameData(QStringLiteral("connect_game_error"), data);
}

// The flag is stored as a JSON boolean under "reconnect", not as text under "data", so first
// connections and reconnections share one step name.
void OnConnectGameSuccess(bool reconnect) {
    LOG_TRACE("OnConnectGameSuccess.");
    gameStep(QStringLiteral("connect_game_success"), QStringLiteral("reconnect"), reconnect);
}

void OnExitGame() {
    LOG_TRACE("OnExitGame.");
    gameStep(QStringLiteral("exit_game"));
}

void OnGameError(const QString& data) {
    LOG_TRACE("OnGameError: {}.", data);
    gameData(QStringLiteral("game_error"), data);
}

void OnGameSendMsgToApp(const QString& data) {
    LOG_TRACE("OnGameSendMsgToApp: {}.", data);
    gameData(QStringLiteral("game_send_msg_to_app"), data);
}

void OnSetBitrate(const QString& data) {
    LOG_TRACE("OnSetBitrate: {}.", data);
    gameData(QStringLiteral("get_bitrate_config"), data);
}

void OnGetNodeError(const QString& data) {
    LOG_TRACE("OnGetNodeError: {}.", data);
    gameData(QStringLiteral("get_node_error"), data);
}

void OnGetNodeSuccess(const QString& data) {
    LOG_TRACE("OnGetNodeSuccess: {}.", data);
    gameData(QStringLiteral("get_node_success"), data);
}

// The one game event here that uses "action" instead of "step". The logs are nested under "data"
// as an object rather than as a string, and no local trace line is written.
void OnPlayGameInputLogs(const QJsonObject& logs) {
    reportEvent(QStringLiteral("game"), QStringLiteral("action"), QStringLiteral("playgame_input_logs"),
                QStringLiteral("data"), logs);
}

void OnReceivedFirstFrame() {
    LOG_TRACE("OnReceivedFirstFrame.");
    gameStep(QStringLiteral("received_first_frame"));
}

void OnSendMsgToGame(QString data) {
    LOG_TRACE("OnSendMsgToGame: {}.", data);
    gameData(QStringLiteral("send_msg_to_game"), data);
}

void OnStartGameError(const QString& data) {
    LOG_TRACE("OnStartGameError: {}.", data);
    gameData(QStringLiteral("start_game_error"), data);
}

void OnStartGameSuccess() {
    LOG_TRACE("OnStartGameSuccess.");
    gameStep(QStringLiteral("start_game_success"));
}

void OnLaunchScreenUserAgreementUnexcept() {
    LOG_TRACE("OnLaunchScreenUserAgreementUnexcept.");
    action(QStringLiteral("launch_screen"), QStringLiteral("user_agreement_Unexcept"));
}

// Like the launcher events after it, this leaves no local log line and carries just the module and
// action.
void OnCheckMaintainStatus() {
    action(QStringLiteral("launcher"), QStringLiteral("check_maintain_status"));
}

void OnCheckUpdate() {
    action(QStringLiteral("launcher"), QStringLiteral("check_update"));
}

void OnCheckWallet() {
    action(QStringLiteral("launcher"), QStringLiteral("check_wallet"));
}

void OnDispatch() {
    action(QStringLiteral("launcher"), QStringLiteral("dispatch"));
}

void OnEnqueue() {
    action(QStringLiteral("launcher"), QStringLiteral("enqueue"));
}

void OnNoticeCost() {
    action(QStringLiteral("launcher"), QStringLiteral("notice_cost"));
}

void OnPingServer() {
    action(QStringLiteral("launcher"), QStringLiteral("ping_server"));
}

// The record says that a login failed but not why, as no code or message is passed in.
void OnLoginFailed() {
    action(QStringLiteral("login"), QStringLiteral("login_failed"));
}

void OnLoginSuccess() {
    action(QStringLiteral("login"), QStringLiteral("login_success"));
}

void OnStartLogin() {
    action(QStringLiteral("login"), QStringLiteral("start_login"));
}

// Common layout of the alerts: tk_code is the same for each of them, so the kind is told by
// alert_serial and the details by the message and extra. The timestamp is written as a string of
// milliseconds, and a new UUID in braces gives each record its own id.
void SendAlert(const QString& message, int serial, const QString& extra) {
    QJsonObject record;
    record.insert(QStringLiteral("module_name"), QStringLiteral("alert"));
    record.insert(QStringLiteral("tk_code"), -1);
    record.insert(QStringLiteral("tk_message"), message);
    record.insert(QStringLiteral("tk_timestamp"), QString::number(TimerOperator::currentMSecsSinceEpoch()));
    record.insert(QStringLiteral("alert_serial"), serial);
    record.insert(QStringLiteral("alert_record_id"), QUuid::createUuid().toString(QUuid::WithBraces));
    record.insert(QStringLiteral("extra"), extra);
    KibanaReporter* reporter = KibanaReporter::instance();
    reporter->report(record);
    // Alerts are flushed right after being reported, which the ordinary events are not.
    reporter->flush();
}

// Code 7 gives the message "游戏异常退出(7)", serial 1 and extra "7". Each alert function has its own
// serial, 1 to 5, so a new kind of alert needs an unused one.
void OnGameExitAlert(int code) {
    SendAlert(QStringLiteral("游戏异常退出(%1)").arg(code), 1, QString::number(code));
}

void OnStartGameFailedAlert(int code) {
    SendAlert(QStringLiteral("启动游戏失败 (%1)").arg(code), 2, QString::number(code));
}

// The message is the same for every code, so the code is found in extra alone.
void OnPayFailedAlert(int code) {
    SendAlert(QStringLiteral("云游戏支付失败"), 3, QString::number(code));
}

// There is no code to pass on; the extra field is still present, as an empty string.
void OnQueueErrorAlert() {
    SendAlert(QStringLiteral("云游戏排队异常"), 4, QString());
}

// Both codes appear in the message, but extra holds the status code alone. With status 3 and exit
// code 9 the message ends in "(StatusCode=3 Exit code=9)" and extra is "3".
void OnWebviewTerminatedAlert(int statusCode, int exitCode) {
    SendAlert(QStringLiteral("Webview终止运行(StatusCode=%1 Exit code=%2)").arg(statusCode).arg(exitCode), 5,
              QString::number(statusCode));
}

// Passed as a map with the single key "aid"; the session, transno and uid setters do the same with
// their own keys. An empty value is handed over like any other.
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

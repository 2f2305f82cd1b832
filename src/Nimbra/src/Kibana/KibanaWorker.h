#pragma once

#include <QJsonObject>
#include <QString>

// Kibana log events: each logs its line and hands one record to the Kibana reporter. The alerts are
// flushed at once. Any thread.
namespace KibanaWorker {

void OnActionStepMsg(const QString& msg);
// type 1 requestStart, 2 failure, 3 responseNull, 4 success; any other an empty action.
void OnFunctionShied(int type, const QString& url);

// The game.
void OnChoiceBitrate(const QString& data);
void OnConnectGameError(const QString& data);
void OnConnectGameSuccess(bool reconnect);
void OnExitGame();
void OnGameError(const QString& data);
void OnGameSendMsgToApp(const QString& data);
void OnSetBitrate(const QString& data);
void OnGetNodeError(const QString& data);
void OnGetNodeSuccess(const QString& data);
void OnPlayGameInputLogs(const QJsonObject& logs);
void OnReceivedFirstFrame();
void OnSendMsgToGame(QString data);
void OnStartGameError(const QString& data);
void OnStartGameSuccess();

// The launch screen and the launcher.
void OnLaunchScreenUserAgreementUnexcept();
void OnCheckMaintainStatus();
void OnCheckUpdate();
void OnCheckWallet();
void OnDispatch();
void OnEnqueue();
void OnNoticeCost();
void OnPingServer();

// The login.
void OnLoginFailed();
void OnLoginSuccess();
void OnStartLogin();

// Alerts: one record of the alert shape, reported and flushed at once.
void SendAlert(const QString& message, int serial, const QString& extra);
void OnGameExitAlert(int code);
void OnStartGameFailedAlert(int code);
void OnPayFailedAlert(int code);
void OnQueueErrorAlert();
void OnWebviewTerminatedAlert(int statusCode, int exitCode);

// The common fields "aid", "session", "transno" and "uid" of every later record.
void SetAid(const QString& aid);
void SetSession(const QString& session);
void SetTransno(const QString& transno);
void SetUid(const QString& uid);

}  // namespace KibanaWorker

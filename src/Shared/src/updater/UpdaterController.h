/*
 * Holds the state of one self-update from the offer to the installer start, with public methods to
 * begin each stage and slots that carry it on when network, dialog or MD5 worker answer. The offer
 * in data feeds all later stages, so a successful checkUpdate has to precede showUpdateInfo,
 * download and launchUpdater.
 */
#pragma once

#include <QDateTime>
#include <QPointer>

#include <functional>

#include "updater/IUpdateController.h"

namespace Shared::Updater {

// The self-update: latest-release check, reminder rules, package download with its progress
// dialog, MD5 check, installer start and the strategy reports.
class UpdaterController : public Interface::IUpdateController {
    Q_OBJECT
public:
    // The current local date-time; tests set their own.
    using Clock = std::function<QDateTime()>;

    explicit UpdaterController(QObject* parent = nullptr);
    ~UpdaterController() override;

    void setClock(Clock clock);
    static QString formatPackageSize(qint64 bytes);

    void checkUpdate() override;
    bool showUpdateInfo(Interface::IUpdateInfoDialog* infoDialog, Interface::IUpdateConfig* config) override;
    QVariant value(const QString& key) override;
    QJsonObject updateInfo() override;
    void download(Interface::IUpdateDialog* dialog, Interface::IUpdateReporter* reporter) override;
    void closeDialog() override;
    bool launchUpdater(const QString& programPath, QString* errorText,
                       Interface::IUpdateConfig* config) override;
    void reportActivation(Interface::IUpdateConfig* config) override;
    bool isForceUpdate() override;
    bool shouldShowDialog(Interface::IUpdateConfig* config) override;
    void updateDialogConfig(Interface::IUpdateConfig* config) override;
    bool sendRequest() override;
    void startDownload() override;
    bool startMD5Check() override;

    void setHttpApi(const QSharedPointer<BaseHttpApi>& api);
    void setDownloadTask(const QSharedPointer<Network::BaseDownloadTask>& task);

public slots:
    void onReqeustSucceed(QByteArray data);
    void onRequestFailed(int errorCode, int statusCode, QString msg);
    void onDownloadSucceed();
    void onDownloadFailed(int error);
    void onDownloadProgress(qint64 current, qint64 total);
    void onDialogCloseClicked();
    void onDialogRetryClicked();
    void onMD5CalcFinished(QString md5);

private:
    int number(const char* key) const;
    QString text(const char* key) const;
    qint64 packageBytes() const;
    int daysSince(qint64 secondsSinceEpoch) const;

    QSharedPointer<BaseHttpApi> httpApi;
    QSharedPointer<Network::BaseDownloadTask> downloadTask;
    // The last offer with an update; empty until one arrives.
    QJsonObject data;
    // The downloaded package: the file that is hashed, made executable and passed on with
    // downloadFinished.
    QString filePath;
    // Dialog and reporter are owned after download takes them; QPointer makes them null if they
    // are deleted elsewhere first.
    QPointer<Interface::IUpdateDialog> dialog;
    QPointer<Interface::IUpdateReporter> reporter;
    // True from the end of the transfer until a failure or the next download call.
    bool downloaded = false;
    Shared::MD5Worker* md5Worker = nullptr;

    // Set by the first effective close click and reset by download, so downloadCanceled is emitted
    // at most once per download call.
    bool canceled = false;
    quint64 taskGeneration = 0;
    quint64 workerGeneration = 0;
    Clock clock;
};

}  // namespace Shared::Updater

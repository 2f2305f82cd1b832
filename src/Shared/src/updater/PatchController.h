#pragma once

#include <atomic>

#include "updater/IUpdateController.h"

namespace Shared::Updater {

// The core patch: asks whether to install or remove a patch, downloads the zip into the core folder
// with automatic retries, checks its MD5 and hands the result over.
class PatchController : public Interface::IUpdateController {
    Q_OBJECT
public:
    explicit PatchController(QObject* parent = nullptr);
    ~PatchController() override;

    void setPatchDir(const QString& dir) { patchDir = dir; }
    void setCoreVersion(const QString& version) { coreVersion = version; }

    void checkUpdate() override;
    QVariant value(const QString& key) override;
    QJsonObject updateInfo() override;
    // Both arguments are ignored.
    void download(Interface::IUpdateDialog* dialog, Interface::IUpdateReporter* reporter) override;
    bool sendRequest() override;
    void startDownload() override;
    bool startMD5Check() override;

    void setHttpApi(const QSharedPointer<BaseHttpApi>& api);
    void setDownloadTask(const QSharedPointer<Network::BaseDownloadTask>& task);

signals:
    void UninstallPatch(QString patchDir);

public slots:
    void onReqeustSucceed(QByteArray data);
    void onRequestFailed(int errorCode, int statusCode, QString msg);
    void onDownloadSucceed();
    void onDownloadFailed(int error);
    void onMD5CalcFinished(QString md5);

private:
    // The zip's place in the patch folder; empty, with the reason logged, when there is none.
    QString targetPath() const;

    int maxRetry = 3;
    QSharedPointer<BaseHttpApi> httpApi;
    QSharedPointer<Network::BaseDownloadTask> downloadTask;
    QJsonObject data;
    QString filePath;
    bool idle = true;
    Shared::MD5Worker* md5Worker = nullptr;
    QString coreVersion;
    std::atomic<int> retryCount{0};
    QString patchDir;

    quint64 taskGeneration = 0;
    quint64 workerGeneration = 0;
};

}  // namespace Shared::Updater

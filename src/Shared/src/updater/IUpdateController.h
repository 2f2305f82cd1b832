/*
 * Declares the steps of an update and the signals that tell its progress. A check goes from
 * checkUpdate through sendRequest to checkUpdateFinished; a download goes from download through
 * startDownload and startMD5Check to downloadFinished or downloadCanceled. The create methods are
 * virtual, so a subclass can substitute the objects that do the work.
 */
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

class BaseHttpApi;

namespace Shared {
class MD5Worker;
namespace Network {
class BaseDownloadTask;
}
}  // namespace Shared

namespace Shared::Updater::Interface {

class IUpdateConfig;
class IUpdateDialog;
class IUpdateInfoDialog;
class IUpdateReporter;

// What the business layer's update runners drive: a check, a download checked by its MD5, and the
// hand-over of the result.
class IUpdateController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void checkUpdate() = 0;
    virtual bool showUpdateInfo(IUpdateInfoDialog* dialog, IUpdateConfig* config);
    virtual QVariant value(const QString& key) = 0;
    virtual QJsonObject updateInfo() = 0;
    // Both pointers may be null for a controller that works without a dialog, as PatchController
    // does.
    virtual void download(IUpdateDialog* dialog, IUpdateReporter* reporter) = 0;
    virtual void closeDialog();
    // errorText receives the reason when false is returned.
    virtual bool launchUpdater(const QString& programPath, QString* errorText, IUpdateConfig* config);
    virtual void reportActivation(IUpdateConfig* config);
    virtual bool isForceUpdate();
    virtual bool shouldShowDialog(IUpdateConfig* config);
    virtual void updateDialogConfig(IUpdateConfig* config);
    virtual QSharedPointer<BaseHttpApi> createHttpApi();
    virtual QSharedPointer<Network::BaseDownloadTask> createDownloadTask(const QString& url,
                                                                         const QString& filePath);
    virtual bool sendRequest() = 0;
    virtual void startDownload() = 0;
    // The caller owns the returned worker; a null result makes PatchController treat the MD5 check
    // as failed.
    virtual MD5Worker* createMD5Worker();
    virtual bool startMD5Check() = 0;

signals:
    void checkUpdateFinished(bool hasUpdate);
    void downloadStart();
    // Not only a user's choice: PatchController also emits it when it has no target path or its
    // retries are used up.
    void downloadCanceled();
    void downloadFinished(QString filePath);
};

}  // namespace Shared::Updater::Interface

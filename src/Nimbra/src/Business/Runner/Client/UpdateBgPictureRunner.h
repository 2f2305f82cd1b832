#pragma once

#include <QPointer>
#include <QSharedPointer>
#include <QSize>
#include <QString>

#include "Business/Runner/BusinessAbstractRunner.h"

class MainWindowDataController;
namespace Shared::Network {
class BaseDownloadTask;
}

// The home page's background picture chosen by the player service: downloaded into the cache
// folder once, checked by its MD5, trimmed to the launcher's proportions and recorded in config.ini;
// put on the home page only while the player does not look at it (the home page is hidden, or the
// account SDK opens a full-screen web page).
class UpdateBgPictureRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    using BusinessAbstractRunner::BusinessAbstractRunner;

    // Before run().
    void setMainWindowDataController(MainWindowDataController* controller) { mainWindow = controller; }

    bool check() override;
    // Sends its request itself: there is no operator to build.
    bool buildOperator() override { return true; }
    void startOperator() override;
    void onOperatorSucceed() override {}
    void onOperatorFailed(QString) override {}
    void onOperatorNetworkError(int, int) override {}

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The launcher's proportions fitted inside the picture's size.
    static QSize targetSize(const QSize& picture);
    // The picture's file in the cache folder; empty when the URL names no usable file.
    static QString localPicturePath(const QString& url);

    // The steps after the reply, apart for tests.
    void applyPictureInfo(const QString& url, qint64 size, const QString& md5);
    bool downloadPicture();
    // Worker thread: the MD5 check and the crop.
    void checkDownloadedPicture();
    void onPictureReady();
    void applyBackgroundNow();

private:
    QPointer<MainWindowDataController> mainWindow;
    QString pictureUrl;
    qint64 pictureSize = 0;
    QString pictureMd5;
    QSharedPointer<Shared::Network::BaseDownloadTask> download;
    bool applied = false;  // the runner is finished from then on
};

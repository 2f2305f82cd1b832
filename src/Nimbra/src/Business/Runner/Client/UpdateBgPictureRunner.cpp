/*
 * Asks the player service for a picture and passes the answer to applyPictureInfo, which either
 * records a file already in the cache or downloads it. A finished download is checked and cropped
 * on a worker thread, and a queued call then returns to the runner's thread. There onPictureReady
 * records the name and waits for one of two triggers, the first of which puts the picture up and
 * ends the run. The picture's URL and MD5 are set before the download and must not change while
 * the worker reads them.
 */
#include "Business/Runner/Client/UpdateBgPictureRunner.h"

#include <QCryptographicHash>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include "Apis/Gamer/GetUIConfig.h"
#include "Business/ViewDataController/MainWindowDataController.h"
#include "Config/ConfigCenter.h"
#include "NimbraApp.h"
#include "View/HomePageWidget.h"
#include "Utils/PathHelper.h"
#include "network/BaseDownloadTask.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"
#include "updater/UpdateService.h"

namespace {

// Only the ratio counts: targetSize scales this to each picture.
const QSize kLauncherProportions(1080, 620);

// The centre of the picture cut to the target, without scaling, written over the same file. Image
// data only, so it may run off the GUI thread.
void cropInPlace(const QString& path, const QImage& picture, const QSize& target) {
    // Half of the surplus is cut from each side: a 1920x1080 picture with target 1881x1080 starts
    // at left 19 and top 0.
    const int left = (picture.width() - target.width()) / 2;
    const int top = (picture.height() - target.height()) / 2;
    const QImage cropped = picture.copy(left, top, target.width(), target.height());
    QByteArray format = QFileInfo(path).suffix().toLatin1();
    // When the suffix names no readable format, the format is detected from the file's content,
    // which has to happen before the file is replaced.
    if (format.isEmpty() || !QImageReader::supportedImageFormats().contains(format.toLower())) {
        format = QImageReader::imageFormat(path);
    }
    // QSaveFile replaces the target only on commit, so a failure on the way leaves the uncropped
    // download in place.
    QSaveFile file(path);
    if (cropped.isNull() || !file.open(QIODevice::WriteOnly) ||
        !cropped.save(&file, format.constData(), 100) || !file.commit()) {
        LOG_ERROR("Crop of background picture {} not saved.", path);
    }
}

}  // namespace

bool UpdateBgPictureRunner::check() {
    return !mainWindow.isNull();
}

QSize UpdateBgPictureRunner::targetSize(const QSize& picture) {
    // The result never exceeds the picture, so cropping needs no enlargement: 1920x1080 gives
    // 1881x1080, and 1080x1920 gives 1080x620.
    return kLauncherProportions.scaled(picture, Qt::KeepAspectRatio);
}

QString UpdateBgPictureRunner::localPicturePath(const QString& url) {
    if (url.isEmpty()) {
        return QString();
    }
    return Shared::Updater::Service::targetPath(PathHelper::cacheDir(), url);
}

void UpdateBgPictureRunner::startOperator() {
    auto* request = new Apis::Gamer::GetUIConfig();
    // The request deletes itself through deleteLater in the callback, which also covers a failed
    // reply.
    connect(
        request, &Apis::Gamer::GetUIConfig::finished, this,
        [this, request](bool succeed) {
            request->deleteLater();
            if (!succeed) {
                emit finishedBusiness();
                return;
            }
            // Without a background image in the reply, the default message yields an empty URL,
            // and applyPictureInfo ends the run on that.
            const gamer::Image image =
                request->resp.has_bg_image() ? request->resp.bg_image() : gamer::Image();
            applyPictureInfo(QString::fromStdString(image.url()), image.size(),
                             QString::fromStdString(image.md5()));
        },
        Qt::QueuedConnection);
    // A reply still on its way goes with the runner.
    connect(this, &QObject::destroyed, request, &QObject::deleteLater);
    if (!request->request()) {
        delete request;
        emit finishedBusiness();
    }
}

void UpdateBgPictureRunner::applyPictureInfo(const QString& url, qint64 size, const QString& md5) {
    pictureUrl = url;
    pictureSize = size;
    pictureMd5 = md5;
    // The MD5 is as necessary as the URL, since a download could not be checked without it.
    if (pictureUrl.isEmpty() || pictureMd5.isEmpty()) {
        emit finishedBusiness();
        return;
    }
    const QString path = localPicturePath(pictureUrl);
    // A file already in the cache is not hashed again. Its name is written to the settings only if
    // it differs, and this run ends without changing the picture on the home page.
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        ConfigCenter* config = ConfigCenter::instance();
        const QString name = Shared::Updater::Service::localFileName(pictureUrl);
        if (config->backgroundPictureFilename() != name) {
            config->setBackgroundPictureFilename(name);
        }
        emit finishedBusiness();
        return;
    }
    // False means that no download was started, so the run ends here. Otherwise the task's signals
    // lead to the end.
    if (!downloadPicture()) {
        emit finishedBusiness();
    }
}

bool UpdateBgPictureRunner::downloadPicture() {
    const QString path = localPicturePath(pictureUrl);
    if (pictureUrl.isEmpty() || path.isEmpty()) {
        LOG_ERROR("Start download image failed, because download parameter miss.");
        return false;
    }
    // Kept in a member so that the task outlives this call.
    download = Shared::Network::BaseDownloadTask::create(pictureUrl, path, true);
    connect(download.data(), &Shared::Network::BaseDownloadTask::succeed, this, [this] {
        // Nothing waits for the job; it reads the URL and the MD5, which stay as they are meanwhile.
        (void)QtConcurrent::run(this, &UpdateBgPictureRunner::checkDownloadedPicture);
    });
    connect(download.data(), &Shared::Network::BaseDownloadTask::failed, this, [this](int error) {
        LOG_ERROR("Download background picture failed, error code:{}.", error);
        emit finishedBusiness();
    });
    // Started after both connections are made, so that no result is missed.
    download->start();
    return true;
}

void UpdateBgPictureRunner::checkDownloadedPicture() {
    const QString path = localPicturePath(pictureUrl);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        emit finishedBusiness();
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR("Check new download image is failed, because can't oepn local image file.");
        emit finishedBusiness();
        return;
    }
    // Hashed before the crop, because the cropped file no longer matches the service's MD5.
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    // Closed before the file is removed or replaced, which Windows refuses while it is open.
    file.close();
    const QString md5 = QString::fromLatin1(hash.result().toHex());
    if (!Shared::Updater::Service::md5Matches(md5, pictureMd5)) {
        LOG_ERROR("Check new download image is failed, because image md5 not correct.");
        // Removed, so that the next run downloads it again instead of taking it as checked.
        QFile::remove(path);
        emit finishedBusiness();
        return;
    }
    const QImage picture(path);
    const QSize target = targetSize(picture.size());
    // A picture that already has the proportions, such as 2160x1240, is left as downloaded and not
    // encoded again.
    if (!picture.isNull() && target != picture.size()) {
        cropInPlace(path, picture, target);
    }
    // Queued to the runner's thread, because the next step touches the home page widget.
    QMetaObject::invokeMethod(this, &UpdateBgPictureRunner::onPictureReady, Qt::QueuedConnection);
}

void UpdateBgPictureRunner::onPictureReady() {
    ConfigCenter::instance()->setBackgroundPictureFilename(
        Shared::Updater::Service::localFileName(pictureUrl));
    // Two triggers are armed, the home page being hidden and the SDK's full-screen page, and
    // whichever comes first applies the picture.
    if (QWidget* homePage = NimbraApp::instance()->homePageWidget()) {
        homePage->installEventFilter(this);
    }
    if (OstrelSDKWrapper* sdk = NimbraApp::instance()->ostrelSdkWrapper()) {
        connect(sdk, &OstrelSDKWrapper::triggerShowFullScreenWebview, this,
                &UpdateBgPictureRunner::applyBackgroundNow);
    }
}

void UpdateBgPictureRunner::applyBackgroundNow() {
    // The event filter and the connection stay in place after the first trigger, so later ones
    // have to be ignored here.
    if (mainWindow.isNull() || applied) {
        return;
    }
    // Set before the picture changes, so that an event raised by the change cannot apply it a
    // second time.
    applied = true;
    mainWindow->setBackgroundPicture(localPicturePath(pictureUrl));
    emit finishedBusiness();
}

bool UpdateBgPictureRunner::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide) {
        applyBackgroundNow();
    }
    // The hide event is only observed, and the base class decides whether it is passed on.
    return BusinessAbstractRunner::eventFilter(watched, event);
}

/*
 * Fetches the current announcement tip and brings the home page and the config in line with it. A
 * changed reply goes through onInfoChanged and updateTips, which decide whether the tip shows and
 * find its icon; an unchanged one only has its expiry checked. The icon may need a download, and
 * then the download's signals show the tip and end the run. Each path has to reach finish()
 * exactly once, as that is where finishedBusiness is emitted.
 */
#include "Business/Runner/Client/RefreshAnnouncementInfoRunner.h"

#include <QDateTime>
#include <QFileInfo>

#include "Apis/Gamer/GetAnnouncementInfo.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/ViewDataController/HomePageDataController.h"
#include "Config/ConfigCenter.h"
#include "TimerOperator/TimeSource.h"
#include "Utils/PathHelper.h"
#include "network/BaseDownloadTask.h"
#include "updater/UpdateService.h"

namespace {

// With this kind setAnnouncementIcon is given a file path; with kDefaultIcon the path is empty.
constexpr int kIconFile = 0;
constexpr int kDefaultIcon = 1;

// Uses the program's own time source, the same one for showing a tip and for expiring it.
QDateTime announcementNow() {
    return QDateTime::fromMSecsSinceEpoch(TimerOperator::currentMSecsSinceEpoch());
}

}  // namespace

bool RefreshAnnouncementInfoRunner::check() {
    return !homePage.isNull();
}

QString RefreshAnnouncementInfoRunner::iconFilePath(const QString& url) {
    return Shared::Updater::Service::targetPath(PathHelper::cacheDir(), url);
}

void RefreshAnnouncementInfoRunner::startOperator() {
    auto* request = new Apis::Gamer::GetAnnouncementInfo();
    request->comboToken = BusinessDataSource::instance()->comboToken();
    connect(
        request, &Apis::Gamer::GetAnnouncementInfo::finished, this,
        [this, request](bool succeed) {
            if (succeed) {
                // The reply is stored before the request is released, and the returned flag tells
                // whether it differs from what was held.
                const bool changed = BusinessDataSource::instance()->setAnnouncementInfo(request->resp);
                request->deleteLater();
                if (changed) {
                    onInfoChanged();
                } else {
                    checkTipsOverdue();
                }
                return;
            }
            request->deleteLater();
            // After a failed request the tip on the page and the config stay as they were.
            finish();
        },
        Qt::QueuedConnection);
    // A reply still on its way goes with the runner.
    connect(this, &QObject::destroyed, request, &QObject::deleteLater);
    // No reply will come, so the run has to be ended here.
    if (!request->request()) {
        delete request;
        finish();
    }
}

void RefreshAnnouncementInfoRunner::onInfoChanged() {
    BusinessDataSource* session = BusinessDataSource::instance();
    ConfigCenter* config = ConfigCenter::instance();
    if (!session->isAnnouncementComplete()) {
        config->setAnnouncementTipsVisible(false);
    }
    const int id = session->announcementId();
    // Only a new, nonzero id turns the tip on. With 12 stored, a reply with 15 stores 15 and makes
    // it visible; a changed reply that still has 12 leaves the visibility alone, so a hidden tip
    // is not brought back by new words.
    if (id != 0 && id != config->announcementTipsId()) {
        config->setAnnouncementTipsId(id);
        config->setAnnouncementTipsVisible(true);
        LOG_INFO("The announcement tips update,new config id:{}.", id);
    }
    updateTips();
}

void RefreshAnnouncementInfoRunner::updateTips() {
    if (homePage.isNull()) {
        finish();
        return;
    }
    ConfigCenter* config = ConfigCenter::instance();
    if (!config->announcementTipsVisible()) {
        homePage->clearAnnouncementTips();
        finish();
        return;
    }
    BusinessDataSource* session = BusinessDataSource::instance();
    const QDateTime current = announcementNow();
    // The start belongs to the period and the end does not: a tip from 10:00 to 12:00 shows at
    // 10:00 and is gone at 12:00.
    if (current < session->announcementStartTime() || current >= session->announcementEndTime()) {
        homePage->clearAnnouncementTips();
        config->setAnnouncementTipsVisible(false);
        LOG_INFO("Current announcement tips config is over due time.");
        finish();
        return;
    }
    const QString icon = session->announcementIcon();
    if (icon.isEmpty()) {
        setDefaultIcon();
        showTips();
        finish();
        return;
    }
    // On false, finish() is left to the download: its signals call it later, or
    // onIconDownloadFailed has already done so for a refused URL. Calling it here too would end
    // the run twice or drop a running download.
    if (downloadIcon(icon)) {
        showTips();
        finish();
    }
}

void RefreshAnnouncementInfoRunner::showTips() {
    BusinessDataSource* session = BusinessDataSource::instance();
    const QString words = session->announcementWords();
    // Without words no tip is shown, even if its icon has been set.
    if (!words.isEmpty() && !homePage.isNull()) {
        homePage->showAnnouncementTips(words, session->isAnnouncementFontStyleDefault() ? 1 : 0);
    }
}

bool RefreshAnnouncementInfoRunner::downloadIcon(const QString& url) {
    const QString path = iconFilePath(url);
    if (path.isEmpty()) {
        // A name that could leave the cache folder is never written.
        LOG_ERROR("Download announcement icon refused, the url names no file.");
        onIconDownloadFailed(1);
        return false;
    }
    // A file left by an earlier run is used as it is, with no download.
    if (QFileInfo::exists(path)) {
        if (!homePage.isNull()) {
            homePage->setAnnouncementIcon(kIconFile, path);
        }
        return true;
    }
    iconDownload = Shared::Network::BaseDownloadTask::create(url, path, true);
    // Connected before start(), so an early result is not lost. The member keeps the task
    // referenced until finish() releases it.
    connect(iconDownload.data(), &Shared::Network::BaseDownloadTask::succeed, this,
            [this, path] { onIconDownloaded(path); });
    connect(iconDownload.data(), &Shared::Network::BaseDownloadTask::failed, this,
            &RefreshAnnouncementInfoRunner::onIconDownloadFailed);
    iconDownload->start();
    return false;
}

void RefreshAnnouncementInfoRunner::onIconDownloaded(const QString& filePath) {
    // The task's success is not taken as proof of a file; if it is missing, the tip appears with
    // the default icon.
    if (QFileInfo::exists(filePath)) {
        if (!homePage.isNull()) {
            homePage->setAnnouncementIcon(kIconFile, filePath);
        }
    } else {
        LOG_ERROR("Download announcement icon succeed,but icon file:{}, not exists.", filePath);
        setDefaultIcon();
    }
    showTips();
    finish();
}

// Also called directly by downloadIcon, with code 1, when the URL gives no path. The words are
// still shown, with the default icon.
void RefreshAnnouncementInfoRunner::onIconDownloadFailed(int errorCode) {
    LOG_ERROR("Download announcement icon failed,error code:{}.", errorCode);
    setDefaultIcon();
    showTips();
    finish();
}

void RefreshAnnouncementInfoRunner::checkTipsOverdue() {
    BusinessDataSource* session = BusinessDataSource::instance();
    ConfigCenter* config = ConfigCenter::instance();
    const QDateTime current = announcementNow();
    // Clears a tip only if it is on the page and is the one last stored in the config. With an end
    // of 12:00, an unchanged reply handled at 12:05 removes it and marks it as not visible.
    if (!homePage.isNull() && homePage->isAnnouncementTipsShown() &&
        config->announcementTipsId() == session->announcementId() &&
        current >= session->announcementStartTime() && current >= session->announcementEndTime()) {
        homePage->clearAnnouncementTips();
        config->setAnnouncementTipsVisible(false);
        LOG_INFO("Current announcement tips config is visible,but over due time now.");
    }
    finish();
}

void RefreshAnnouncementInfoRunner::setDefaultIcon() {
    if (!homePage.isNull()) {
        homePage->setAnnouncementIcon(kDefaultIcon, QString());
    }
}

void RefreshAnnouncementInfoRunner::finish() {
    // Does nothing on the paths that started no download.
    iconDownload.reset();
    emit finishedBusiness();
}

#pragma once

#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include "Business/Runner/BusinessAbstractRunner.h"

class HomePageDataController;
namespace Shared::Network {
class BaseDownloadTask;
}

// The announcement tip beside the home page's announcement button: asks the player service for the
// current tip, shows it with its icon (downloaded once into the cache folder) while it is due, and
// hides it once it has run out. Whether it shows and which tip was seen last live in config.ini.
class RefreshAnnouncementInfoRunner : public BusinessAbstractRunner {
    Q_OBJECT
public:
    using BusinessAbstractRunner::BusinessAbstractRunner;

    // Before run().
    void setHomePageDataController(HomePageDataController* controller) { homePage = controller; }

    bool check() override;
    // Sends its request itself: there is no operator to build.
    bool buildOperator() override { return true; }
    void startOperator() override;
    void onOperatorSucceed() override {}
    void onOperatorFailed(QString) override {}
    void onOperatorNetworkError(int, int) override {}

    // The icon's file in the cache folder; empty when the URL names no usable file.
    static QString iconFilePath(const QString& url);

private:
    void onReply(bool succeed);
    void onInfoChanged();
    void updateTips();
    void showTips();
    // True when the icon file is there and was set; false when a download runs or none could start.
    bool downloadIcon(const QString& url);
    void onIconDownloaded(const QString& filePath);
    void onIconDownloadFailed(int errorCode);
    void checkTipsOverdue();
    void setDefaultIcon();
    void finish();

    QPointer<HomePageDataController> homePage;
    QSharedPointer<Shared::Network::BaseDownloadTask> iconDownload;
};

#pragma once

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

#include "App/ConfigData.h"

// The user settings in config.ini of the configuration folder: one typed getter and setter per key.
// Every getter reads the store and every setter writes it; the store flushes on its own schedule
// and on sync.
class ConfigCenter : public QObject, public ConfigData {
    Q_OBJECT
public:
    // Created on first use from any thread, never destroyed.
    static ConfigCenter* instance();

    // Opens config.ini; instance() is the one the client uses.
    explicit ConfigCenter(QObject* parent = nullptr);

    // SETTING
    int announcementTipsId();
    void setAnnouncementTipsId(int value);
    bool announcementTipsVisible();
    void setAnnouncementTipsVisible(bool value);
    int installedUpdateStrategy();
    void setInstalledUpdateStrategy(int value);
    int installedUpdatePeriodType();
    void setInstalledUpdatePeriodType(int value);
    int installedTotalNumPeriod();
    void setInstalledTotalNumPeriod(int value);
    int installedUpdateRemainingNum();
    void setInstalledUpdateRemainingNum(int value);
    int installedUpdatePeriodDay();
    void setInstalledUpdatePeriodDay(int value);
    // Seconds since 1970 UTC, kept as a decimal text; an unusable text reads as 0.
    qint64 installedUpdatePeriodStart();
    void setInstalledUpdatePeriodStart(qint64 value);
    bool installedUpdateActivation();
    void setInstalledUpdateActivation(bool value);
    QString installedUpdateVersion();
    void setInstalledUpdateVersion(const QString& value);
    int installedPatchStrategy();
    void setInstalledPatchStrategy(int value);
    QString installedPatchVersion();
    void setInstalledPatchVersion(const QString& value);

    // HOME
    QString backgroundPictureFilename();
    void setBackgroundPictureFilename(const QString& value);
    int closeWindowBehavior();
    void setCloseWindowBehavior(int value);
    bool closeWindowBehaviorTips();
    void setCloseWindowBehaviorTips(bool value);
    bool defaultEnterRecommendNode();
    void setDefaultEnterRecommendNode(bool value);
    bool displayCostTips();
    void setDisplayCostTips(bool value);

    // GAMEWINDOW
    QString gameDisplayLanguage();
    void setGameDisplayLanguage(const QString& value);
    int gameFpsSetting();
    void setGameFpsSetting(int value);
    bool gameFirstSettingSmoothPrior();
    void setGameFirstSettingSmoothPrior(bool value);
    int gameKeepAliveDuration();
    void setGameKeepAliveDuration(int value);
    QString gameLastSpeedLimitGear(const QString& defaultGear);
    void setGameLastSpeedLimitGear(const QString& value);
    int gameVideoQualityMode();
    void setGameVideoQualityMode(int value);
    bool gameWindowExclusiveFullscreen();
    void setGameWindowExclusiveFullscreen(bool value);
    bool gameWindowNetToastType();
    void setGameWindowNetToastType(bool value);
    bool gameWindowNetToastVisible();
    void setGameWindowNetToastVisible(bool value);
    // Without a stored non-empty size, the recommended size for the current screen.
    QSize gameWindowSize();
    void setGameWindowSize(const QSize& value);
    bool hasGameWindowSize();
    bool gamepadConnectedTipVisible();
    void setGamepadConnectedTipVisible(bool value);
    QSize hoverBallOverlaySize();
    void setHoverBallOverlaySize(const QSize& value);
    QPoint hoverBallPosition();
    void setHoverBallPosition(const QPoint& value);
    bool hoverBoardGuideVisible();
    void setHoverBoardGuideVisible(bool value);
    bool showCursorGuideVisible();
    void setShowCursorGuideVisible(bool value);
    int gameWindowStartGameLoadingTipsLastIndex();
    void setGameWindowStartGameLoadingTipsLastIndex(int value);
    int gameWindowStartGameLoadingTipsLastVersion();
    void setGameWindowStartGameLoadingTipsLastVersion(int value);

    // CONFIG
    // Reading creates the default folder (pictures folder and application name).
    QString saveGameScreenshotDirectory();
    void setSaveGameScreenshotDirectory(const QString& value);
    QString lastSelectedNodeRegionAlias();
    void setLastSelectedNodeRegionAlias(const QString& value);
    QString lastSelectedNodeRegion();
    void setLastSelectedNodeRegion(const QString& value);

    // GOODSPURCHASE
    bool goodsPurchaseType();
    void setGoodsPurchaseType(bool value);
};

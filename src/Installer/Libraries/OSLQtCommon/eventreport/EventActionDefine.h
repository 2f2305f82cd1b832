/*
 * Holds two enums, each registered with Qt's meta-object system so that a number can be turned
 * into its key's text at run time. EventReporter does this with the first one when it fills in the
 * action name of a report.
 */
#pragma once

#include <QObject>

// The action ids of the event reports; a key's text is the event's action name.
namespace EventActionDefine {
// The namespace needs its own meta-object, since Q_ENUM_NS below has nothing to register with
// otherwise.
Q_NAMESPACE

enum EventActionEnum {
    unknown = 0,
    // Both halves of an entry end up in the report: 603 is sent together with the text
    // playerInstallHomeInstall. Renaming a key therefore changes the data sent, and a new entry
    // needs a number not yet used, as a lookup by value yields a single key.
    playerAppLogin = 102,
    playerAppLogout = 103,
    playerAppOpen = 104,
    playerAppClose = 105,
    playerStartGame = 106,
    playerEnterGame = 107,
    playerQuitGame = 108,
    playerNetState = 109,
    playerStartGameFailed = 110,
    playerGameSetting = 301,
    playerSettingStart = 304,
    playerInLine = 402,
    playerLeftLine = 403,
    playerReSpeedTest = 404,
    playerNetOutChoice = 407,
    playerDisplayModeChoice = 417,
    playerBlackPageStart = 418,
    playerBlackPageEnd = 419,
    playerInstallHomeOpen = 601,
    playerInstallHomeAgreement = 602,
    playerInstallHomeInstall = 603,
    playerInstallingPage = 604,
    playerInstallingFinish = 605,
    playerInstallRunNow = 606,
    playerInstallCancelInstall = 607,
    playerUninstallConfirm = 608,
    playerUninstallStart = 609,
    playerUninstallFinish = 610,
    playerUpdatePageShow = 611,
    playerUpdateDownloadStart = 612,
    playerUpdateDownloadDownloading = 613,
    playerUpdateDownloadFinish = 614,
    playerUpdateUnzipStart = 615,
    playerUpdateUnzipFinish = 616,
};
Q_ENUM_NS(EventActionEnum)

}  // namespace EventActionDefine

namespace ReportDefine {
Q_NAMESPACE

enum ReportActionType {
    // Values here come from the position, starting at 0, so LAUNCHER_HOME_SHOW is 6. An entry
    // inserted in the middle shifts those after it; one added at the end does not.
    INSTALL_HOME_OPEN,
    INSTALL_HOME_INSTALL,
    INSTALL_INSTALLING_PAGE,
    INSTALL_HOME_AGREEMENT,
    INSTALL_INSTALL_FINISH,
    INSTALL_RUN_NOW,
    LAUNCHER_HOME_SHOW,
    LAUNCHER_HOME_DOWNLOAD,
    LAUNCHER_HOME_CONTINUE,
    LAUNCHER_HOME_DOWNLOAD_FINISH,
    LAUNCHER_HOME_INSTALL,
    LAUNCHER_HOME_INSTALL_FINISH,
    LAUNCHER_UPDATE_GAME,
    LAUNCHER_HOME_UPDATEGAME_FINISH,
    LAUNCHER_START_GAME,
    LAUNCHER_HOME_AD,
    LAUNCHER_QUIT,
    WEB_BANNER_CLICK,
    WEB_MENU_HOVER,
    WEB_MENU_CLICK,
    WEB_POST_CLICK,
    WEB_UNDEFINED_DATA,
    LAUNCHER_NETWORK_ERROR,
    LAUNCHER_NETWORK_TIMEOUT,
    LAUNCHER_DOWNLOAD_ERROR,
    LAUNCHER_GAME_SETUP_ERROR,
    LAUNCHER_HOME_PREDOWNLOAD_SHOW,
    LAUNCHER_HOME_PREDOWNLOAD_CLICK,
    LAUNCHER_HOME_PREDOWNLOAD_FINISH,
    LAUNCHER_HOME_PREDOWNLOAD_FAIL,
    LAUNCHER_HOME_DOWNLOADING,
    LAUNCHER_HOME_PREDOWNLOADING,
    LAUNCHER_POPUP_NOT_FIND_GAME,
    LAUNCHER_POPUP_DOWNLOAD_SPACE_NOT_ENOUGH,
    LAUNCHER_POPUP_UPDATE_SPACE_NOT_ENOUGH,
    LAUNCHER_POPUP_REPAIRING_CLOSE,
    UPDATE_POPUP_PROCESS_PARAM_ABNORMAL,
    UPDATE_POPUP_DOWNLOAD_URL_INVALID,
    UPDATE_POPUP_REPLACE_FAILED,
    UPDATE_POPUP_UPDATEING_CLOSE,
};
Q_ENUM_NS(ReportActionType)

}  // namespace ReportDefine

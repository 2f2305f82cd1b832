// The user settings (config.ini in the configuration folder), opened and read through every
// typed getter as the client does at start.
#include "Config/ConfigCenter.h"
#include "Utils/PathHelper.h"
#include "client_files.h"

// Runs once, before the first input. It points the home and XDG folders at the scratch folder, so
// it has to come before the configuration path is asked for below.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startClientApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The file is written before the settings object exists, so whatever that object reads, at
    // construction or in a getter, comes from this input. The write truncates, leaving no tail of
    // a longer earlier input, and an empty input gives an empty file.
    fuzz::put(PathHelper::configDir(QString()) + "/config.ini", data, size);
    // A new object for each input keeps values held by the last one from hiding what this file
    // does. The getters' results are dropped: a finding shows as a crash, a hang or a sanitizer
    // report.
    ConfigCenter settings;
    (void)settings.announcementTipsId();
    (void)settings.announcementTipsVisible();
    (void)settings.installedUpdateStrategy();
    (void)settings.installedUpdatePeriodType();
    (void)settings.installedTotalNumPeriod();
    (void)settings.installedUpdateRemainingNum();
    (void)settings.installedUpdatePeriodDay();
    (void)settings.installedUpdatePeriodStart();
    (void)settings.installedUpdateActivation();
    (void)settings.installedUpdateVersion();
    (void)settings.installedPatchStrategy();
    (void)settings.installedPatchVersion();
    (void)settings.backgroundPictureFilename();
    (void)settings.closeWindowBehavior();
    (void)settings.closeWindowBehaviorTips();
    (void)settings.defaultEnterRecommendNode();
    (void)settings.displayCostTips();
    (void)settings.gameDisplayLanguage();
    (void)settings.gameFpsSetting();
    (void)settings.gameFirstSettingSmoothPrior();
    (void)settings.gameKeepAliveDuration();
    (void)settings.gameVideoQualityMode();
    (void)settings.gameWindowExclusiveFullscreen();
    (void)settings.gameWindowNetToastType();
    (void)settings.gameWindowNetToastVisible();
    (void)settings.gameWindowSize();
    (void)settings.hasGameWindowSize();
    (void)settings.gamepadConnectedTipVisible();
    (void)settings.hoverBallOverlaySize();
    (void)settings.hoverBallPosition();
    (void)settings.hoverBoardGuideVisible();
    (void)settings.showCursorGuideVisible();
    (void)settings.gameWindowStartGameLoadingTipsLastIndex();
    (void)settings.gameWindowStartGameLoadingTipsLastVersion();
    (void)settings.saveGameScreenshotDirectory();
    (void)settings.lastSelectedNodeRegionAlias();
    (void)settings.lastSelectedNodeRegion();
    (void)settings.goodsPurchaseType();
    // Zero lets libFuzzer keep the input in its corpus if it reached new code.
    return 0;
}

// The statistics samples: the network cards and the bad-network notice; the player's stream
// choices on the hover board.
#include "NimbraWindow/GameWindowOverlayController.h"

#include <algorithm>

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/BusinessData/SpeedLimitDataSource.h"
#include "Business/ReportWorker/LauncherReportWorker.h"
#include "Config/ConfigCenter.h"
#include "DataBase/BadNetworkDataBase.h"
#include "Logging/Logging.h"
#include "NimbraWindow/GameOverlayComponents/CustomOptionBoards.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowHoverBoard.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowToasts.h"
#include "NimbraWindow/GameWindowOverlayControllerParts.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"
#include "TimerOperator/TickTimer.h"
#include "TimerOperator/TimeSource.h"

namespace {

constexpr int kVideoMode = 12;  // feature-switch id

constexpr int kBoardSource = 5;
// Counted from the latest start of networkDimTimer, so the detailed card stays bright for 10 s
// after a bad sample.
constexpr int kDimAfterMs = 10000;
constexpr int kFadeMs = 200;
const char kPlainValueColour[] = "rgba(255, 255, 255, 0.9)";

// 0 to 2 below the first, second and third level, 3 above them all.
template <typename T, typename V>
int levelOf(V value, const T (&levels)[3]) {
    // A value equal to a level counts as above it: with levels 50, 100 and 200, a value of 99
    // gives 1 and 100 gives 2.
    for (int i = 0; i < 3; ++i) {
        if (value < levels[i]) {
            return i;
        }
    }
    return 3;
}

// Indexed by the result of levelOf, which is 0 to 3, so there must be exactly one colour for each
// of its four results.
const char* const kDetailedColours[4] = {"#8FBA62", "#FFC013", "#FB9947", "#F96149"};

void reportBoardBanner(int type, int op) {
    IngameBannerReportWorker banner(type, op);
    banner.triggerReport();
}

// The quality, mode and frame-rate slots pass kinds 7, 9 and 6 here. The two network card slots
// send the same pair of reports themselves, with kind 8.
void reportSetting(int kind, int before, int after) {
    HoverBallSettingReportWorker setting;
    setting.reportSetting();
    SettingInfoSummaryReportWorker summary;
    summary.reportNumber(kind, kBoardSource, before, after);
}

}  // namespace

// Statistics and the network cards.

void GameWindowOverlayController::updateStatisticInfo(int ping, float loss, uint32_t speed, int renderFps) {
    // The delay text and the bad-network check go on even when the network card is switched off or
    // the first frame is still to come; only updateNetworkStatusToast returns early for those.
    if (hoverBoard != nullptr) {
        hoverBoard->setDelayText(QStringLiteral("延迟:%1ms").arg(ping));
    }
    updateNetworkStatusToast(ping, loss, speed, renderFps);
    checkBadNetwork(ping, loss);
}

void GameWindowOverlayController::updateNetworkStatusToast(int rtt, float loss, uint32_t speed, int renderFps) {
    ConfigCenter* config = ConfigCenter::instance();
    if (!firstFrameShown || !config->gameWindowNetToastVisible()) {
        return;
    }
    // The loss arrives as a fraction and the levels are in percent: 0.025 becomes 2.5.
    const float lossPercent = loss * 100.0f;
    // fpsType is used as a frame rate, so a setting of 60 makes anything under 30 frames count as
    // low.
    const uint32_t halfFps = static_cast<uint32_t>(fpsType) / 2;
    // A negative round trip counts as 0 ms; cast directly it would become a huge delay and turn
    // the card red.
    const uint32_t delay = rtt < 0 ? 0u : static_cast<uint32_t>(rtt);
    // The sign is tested before the cast, since a negative rate made unsigned would be huge and
    // pass as a good one.
    const bool fpsLow = renderFps < 0 || static_cast<uint32_t>(renderFps) < halfFps;
    if (config->gameWindowNetToastType() && networkStatusToast != nullptr) {
        networkStatusToast->setDelay(QString::number(delay), kDetailedColours[levelOf(delay, delayLevels)]);
        networkStatusToast->setPacketLoss(QString::number(lossPercent, 'f', 1),
                                          kDetailedColours[levelOf(static_cast<double>(lossPercent), lossLevels)]);
        // The speed is divided by 8 for KB/s and by 8192 for MB/s, with the unit changing at 1024
        // KB/s: 4000 shows as 500KB/s, 8192 as 1.00MB/s and 12288 as 1.50MB/s.
        const QString bandwidth =
            speed < 8192 ? QStringLiteral("%1KB/s").arg(QString::number(speed * 0.125, 'f', 0))
                         : QStringLiteral("%1MB/s").arg(QString::number(speed / 8192.0, 'f', 2));
        networkStatusToast->setBandwidth(bandwidth, kPlainValueColour);
        networkStatusToast->setFps(QString::number(renderFps),
                                   fpsLow ? QStringLiteral("red") : QString::fromLatin1(kPlainValueColour));
        networkStatusToast->show();
        // The first two tests match level 3 of levelOf, so a red delay or loss figure, or a low
        // frame rate, is enough to brighten the card.
        const bool bad = delay >= delayLevels[2] || lossPercent >= lossLevels[2] || fpsLow;
        if (bad) {
            if (networkDimTimer == nullptr) {
                networkDimTimer = TimerOperator::createTimer(this, true);
                // The handler keeps the card that was current when the timer was made and compares
                // it with the member before fading, so a card that has since been replaced or
                // cleared is left alone.
                GameWindowNetworkStatusToast* card = networkStatusToast;
                connect(networkDimTimer, &TimerOperator::TickTimer::timeout, this, [this, card] {
                    if (card == networkStatusToast && card != nullptr) {
                        card->fadeTo(0.5, kFadeMs);
                    }
                    if (networkDimTimer != nullptr) {
                        // This runs inside the timer's own signal, so the timer may only be
                        // deleted later. Clearing the member lets the next bad sample create a new
                        // one.
                        networkDimTimer->deleteLater();
                        networkDimTimer = nullptr;
                    }
                });
            }
            // While the timer runs, the card has already been sent to full opacity, so further bad
            // samples don't replay the fade.
            if (!networkDimTimer->isActive()) {
                networkStatusToast->fadeTo(1.0, kFadeMs);
            }
            networkDimTimer->start(kDimAfterMs);
        }
    } else if (networkStatusSimpleToast != nullptr) {
        QString shown = QStringLiteral("%1ms").arg(delay);
        QString colour = QStringLiteral("#F75A41");
        QString icon = QStringLiteral("url(:/images/wifi_red.png)");
        // Delay and loss must both lie below the same level, so the worse of the two decides: a
        // delay under the first level with a loss between the first and second gives yellow. The
        // values set above stand for the worst case, where a text replaces the delay.
        if (delay < delayLevels[0] && lossPercent < lossLevels[0]) {
            colour = QStringLiteral("#8FBA62");
            icon = QStringLiteral("url(:/images/wifi_green.png)");
        } else if (delay < delayLevels[1] && lossPercent < lossLevels[1]) {
            colour = QStringLiteral("#FFC013");
            icon = QStringLiteral("url(:/images/wifi_yellow.png)");
        } else if (delay < delayLevels[2] && lossPercent < lossLevels[2]) {
            colour = QStringLiteral("#FB9947");
            icon = QStringLiteral("url(:/images/wifi_orange.png)");
        } else {
            shown = QStringLiteral("网络较差");
        }
        networkStatusSimpleToast->setIcon(icon);
        networkStatusSimpleToast->setText(shown, colour);
        networkStatusSimpleToast->show();
    }
    refreshOverlay();
}

// Keeps a sliding window of good and bad samples and raises the notice once the share of bad ones
// is high enough. The early returns come before sampling, so nothing is collected while the tip is
// disabled, used up for this game or held back by the record.
void GameWindowOverlayController::checkBadNetwork(int rtt, float loss) {
    if (!badNetworkTipEnabled) {
        return;
    }
    if (data()->badNetworkTipCount() >= BusinessDataOperator::getBadNetworkTipLimitPerGame()) {
        return;
    }
    const qint64 now = TimerOperator::currentSecsSinceEpoch();
    if (!record()->canShowTip()) {
        return;
    }
    const uint32_t delay = rtt < 0 ? 0u : static_cast<uint32_t>(rtt);
    const bool good = delay < delayLevels[2] && loss * 100.0f < lossLevels[2];
    // A full window drops its oldest sample before taking the new one. Entries are true for good,
    // so dropping a false one lowers badSampleCount, which must equal the number of false entries
    // in the list.
    if (networkSamples.size() >= badNetworkWindow && !networkSamples.isEmpty()) {
        if (!networkSamples.takeFirst()) {
            --badSampleCount;
        }
    }
    networkSamples.append(good);
    if (!good) {
        ++badSampleCount;
    }
    if (badSampleCount < 0) {
        LOG_ERROR("Count of bad network point failed: {}.", badSampleCount);
        return;
    }
    // The divisor is the full window, not the samples taken so far. With a window of 10 and a
    // ratio of 0.5, four bad samples out of four give 0.4 and stay quiet, while a fifth triggers.
    // The pointer test keeps it to one notice at a time.
    if (static_cast<double>(badSampleCount) / badNetworkWindow >= badNetworkRatio && badNetworkNotice == nullptr) {
        showBadNetworkNotice(now);
    }
}

void GameWindowOverlayController::showBadNetworkNotice(qint64 now) {
    if (!overlay) {
        return;
    }
    auto* notice = new GameWindowMessageToast(overlay.data());
    notice->setObjectName(QStringLiteral("GameWindowBadNetworkNotice"));
    // Set until the notice is destroyed, which stops checkBadNetwork from raising a second one,
    // even while this one is still waiting to be shown.
    badNetworkNotice = notice;
    int bannerType = 5;
    QString closeText;
    // With the last gear selected the notice offers no button for changing the quality, and it is
    // reported under banner type 9 instead of 5.
    if (SpeedLimitDataSource::instance()->isLastGearSelected()) {
        notice->setText(uiText("notice_worse_network"));
        closeText = QStringLiteral("我知道了");
        bannerType = 9;
    } else {
        notice->setText(uiText("notice_bad_network"));
        notice->setPositiveButton(QStringLiteral("调整画质"), [this] {
            reportBoardBanner(5, 3);
            OverlayParts::reportOpen(3);
            // The board has to be opened before its quality page can be chosen, so the pointer is
            // tested after this call and not before it.
            openHoverBoard();
            if (hoverBoard != nullptr) {
                hoverBoard->showVideoQualityPage();
            }
        });
    }
    // Both callbacks copy bannerType, because they run after this method has returned and its
    // locals are gone.
    notice->setButton(
        closeText, [bannerType] { reportBoardBanner(bannerType, 1); },
        [bannerType] { reportBoardBanner(bannerType, 2); });
    notice->setTopOffset(OverlayParts::byHeight(55) + 24);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    connect(
        notice, &QObject::destroyed, this,
        [this](QObject* gone) {
            // Only the address is compared, as the notice is already being destroyed. A newer
            // notice stored in the member is not cleared by the end of an older one.
            if (gone == badNetworkNotice) {
                badNetworkNotice = nullptr;
            }
        },
        Qt::DirectConnection);
    connect(notice, &GameWindowBaseToast::triggerClose, this, &GameWindowOverlayController::applyFocusRule);
    // The tip is counted and its time saved before it is queued, so a notice that waits behind
    // other toasts already uses up part of the limit.
    data()->addBadNetworkTip();
    record()->recordShown(now);
    record()->save();
    notice->hide();
    addToast(notice, false);
    // The list and its counter are emptied together to stay in step; the next notice then needs a
    // fresh set of bad samples.
    networkSamples.clear();
    badSampleCount = 0;
}

// The player's stream choices.

void GameWindowOverlayController::refreshVideoQualityOptions() {
    SpeedLimitDataSource* gears = SpeedLimitDataSource::instance();
    if (hoverBoard == nullptr || gears->gears().isEmpty()) {
        return;
    }
    QList<QPair<QString, QString>> options;
    for (const SpeedLimitGear& gear : gears->gears()) {
        options.append(qMakePair(gear.name, gear.id));
    }
    hoverBoard->setVideoQualityOptions(options, gears->currentGearKey());
    // Done after the options are set, as GameWindowOverlayKeepPlayingEventFilter::watch walks only
    // the children that exist when it is called.
    watchKeepPlaying(hoverBoard->videoQualityBoard(), true);
}

void GameWindowOverlayController::gameWindowHoverBoard_selectVideoQuality_slot(QString gearKey) {
    SpeedLimitDataSource* gears = SpeedLimitDataSource::instance();
    if (gears->gears().isEmpty() || gearKey == gears->currentGearKey()) {
        return;
    }
    ReportDataSource* reports = ReportDataSource::instance();
    // Read before the gear changes, since the same call at the end supplies the new value for the
    // report. Without a report source both are -1.
    const int before = reports != nullptr ? reports->imageQuality() : -1;
    SpeedLimitGear gear;
    // The lookup comes before anything is stored, so an unknown key leaves the saved gear, the
    // current gear and the bitrate as they were.
    if (!gears->findGear(gear, gearKey)) {
        LOG_ERROR("Get speed limit item failed.");
        return;
    }
    ConfigCenter::instance()->setGameLastSpeedLimitGear(gearKey);
    gears->setCurrentGearKey(gearKey);
    // Negative limits become 0; cast directly, -1 would turn into 4294967295.
    const uint32_t minimum = static_cast<uint32_t>(std::max(gear.bottom, 0));
    const uint32_t maximum = static_cast<uint32_t>(std::max(gear.top, 0));
    LOG_INFO("Set bitrate: {}, {}.", minimum, maximum);
    emit setBitrate(minimum, maximum);
    reportSetting(7, before, reports != nullptr ? reports->imageQuality() : -1);
}

// Puts the stored mode back on the board, where 0 means quality first. The mode slot also relies
// on this to undo a choice that is not confirmed yet.
void GameWindowOverlayController::refreshVideoQualityMode() {
    if (hoverBoard == nullptr) {
        return;
    }
    const bool enabled = OverlayParts::functionEnabled(kVideoMode);
    hoverBoard->setVideoQualityModeVisible(enabled);
    if (enabled) {
        hoverBoard->setVideoQualityMode(ConfigCenter::instance()->gameVideoQualityMode() == 0);
    }
}

void GameWindowOverlayController::gameWindowHoverBoard_selectVideoQualityMode_slot(bool isQualityPrior) {
    ConfigCenter* config = ConfigCenter::instance();
    const int newMode = isQualityPrior ? 0 : 1;
    if (config->gameFirstSettingSmoothPrior() && newMode == 1) {
        // The board returns to the stored mode while the question is open; only the confirm
        // callback stores mode 1, announces it and moves the board again.
        refreshVideoQualityMode();
        showConfirmMessageBox(
            uiText("title_game_smooth_prior_tips"),
            uiText("content_game_smooth_prior_tips"), QStringLiteral("确认切换"),
            [this] {
                ConfigCenter::instance()->setGameVideoQualityMode(1);
                emit triggerVideoQualityModeChanged();
                refreshVideoQualityMode();
                reportSetting(9, qualityModeReportValue(0), qualityModeReportValue(1));
            },
            QStringLiteral("暂不切换"), nullptr);
        // Cleared whatever the player answers, so the question comes once and later switches to
        // mode 1 take the direct path below.
        config->setGameFirstSettingSmoothPrior(false);
        return;
    }
    const int old = config->gameVideoQualityMode();
    if (newMode == old) {
        return;
    }
    config->setGameVideoQualityMode(newMode);
    emit triggerVideoQualityModeChanged();
    reportSetting(9, qualityModeReportValue(old), qualityModeReportValue(newMode));
}

void GameWindowOverlayController::gameWindowHoverBoard_clickedVideoQualityModeTips_slot() {
    showInformationDialog(uiText("title_video_quality_mode_tips"),
                          uiText("content_video_quality_mode_tips"));
}

void GameWindowOverlayController::gameWindowHoverBoard_selectFpsType_slot(int choice) {
    ConfigCenter* config = ConfigCenter::instance();
    const int old = config->gameFpsSetting();
    if (choice == old) {
        return;
    }
    // updateNetworkStatusToast halves this value for its limit, so going from 60 to 120 moves the
    // low-rate mark from 30 to 60 with the next sample.
    fpsType = choice;
    config->setGameFpsSetting(choice);
    emit triggerFpsTypeChanged();
    reportSetting(6, old, choice);
}

void GameWindowOverlayController::gameWindowHoverBoard_toggledNetStatus_slot(bool toggled) {
    ConfigCenter* config = ConfigCenter::instance();
    const bool old = config->gameWindowNetToastVisible();
    if (toggled == old) {
        return;
    }
    config->setGameWindowNetToastVisible(toggled);
    const bool detailed = config->gameWindowNetToastType();
    // Only the card of the stored type is switched. The cast gives both branches of the
    // conditional a common pointer type.
    QWidget* card = detailed ? static_cast<QWidget*>(networkStatusToast) : networkStatusSimpleToast;
    if (card != nullptr) {
        card->setVisible(toggled);
    }
    refreshOverlay();
    HoverBallSettingReportWorker setting;
    SettingInfoSummaryReportWorker summary;
    summary.reportNumber(8, kBoardSource, netToastReportValue(old, detailed), netToastReportValue(toggled, detailed));
    setting.reportSetting();
}

void GameWindowOverlayController::gameWindowHoverBoard_switchedNetStatusCard_slot(bool simpled) {
    ConfigCenter* config = ConfigCenter::instance();
    if (!config->gameWindowNetToastVisible()) {
        return;
    }
    // Visibility is set before the check for an unchanged type, so the two cards end up opposite
    // to each other even when the choice is already stored.
    if (networkStatusSimpleToast != nullptr) {
        networkStatusSimpleToast->setVisible(simpled);
    }
    if (networkStatusToast != nullptr) {
        networkStatusToast->setVisible(!simpled);
    }
    refreshOverlay();
    const bool detailed = !simpled;
    const bool old = config->gameWindowNetToastType();
    if (detailed == old) {
        return;
    }
    config->setGameWindowNetToastType(detailed);
    SettingInfoSummaryReportWorker summary;
    summary.reportNumber(8, kBoardSource, netToastReportValue(true, old), netToastReportValue(true, detailed));
    HoverBallSettingReportWorker setting;
    setting.reportSetting();
}

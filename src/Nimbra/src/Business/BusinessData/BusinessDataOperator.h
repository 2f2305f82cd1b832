#pragma once

#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <string>

class QWidget;
namespace dispatcher {
class DispatchMaintenanceInfo;
}

namespace BusinessDataOperator {

struct ResolutionOptions {
    QList<QSize> sizes;  // the screen first, then descending by width and height, at most 5
    int recommendIndex = -1;
    int defaultIndex = 0;
};

// The id sent as x-rpc-device_id; made and stored on first use, never empty.
QString getDeviceId();
// "<kernel type>/<product type>", the device-model header of every operator's requests.
QString getDeviceModel();

// The machine-wide registry's processor name; empty when the system does not tell it.
QString getCpuName();
// Total physical memory in MiB; queried once for the machine facts in use, again while it is 0.
quint32 getTotalMemoryMiB();

// Pixel size of the monitor showing the widget; (-2, -2) without a widget, (-3, -3) without a screen.
QSize getScreenResolution(QWidget* widget);
// The monitor of the window manager's current window; (-2, -2) without a window manager or window.
QSize getCurrentScreenResolution();
// The machine facts handed to the core, as one compact JSON object with its keys in ascending order;
// also written to the debug log.
std::string getDeviceStatsInfo();

// The offered game resolutions from the configured list text ("W*H" texts in a JSON array) and the
// area limit (a text holding an integer), for a screen.
ResolutionOptions resolutionOptionsFor(const QSize& screen, const QVariant& resolutions,
                                       const QVariant& areaLimit, bool recommendEnabled);
// From the box's pc_resolutions and pc_resolution_area on the current screen; a size is recommended
// while the ResolutionRecommend switch is on or no switch centre exists.
ResolutionOptions getResolutionOptions();
QSize getRecommendGameSize();
// The saved game window size while it is offered (the monitor's size in exclusive full screen),
// else the recommended size, which is saved with its full-screen flag.
QSize getGameResolution();
QSize getGameResolutionCopy();

// The command line the core hands the remote game. The language is taken only when it is a language
// tag (letters, digits and "-", not first), else "zh-CN"; the user address only when it is a dotted
// IPv4 address, else the fallback address (deployment setting [client] FALLBACK_USER_IP).
QString buildGameLaunchParams(int width, int height, QString systemLanguage, bool directLink, QString userIp);
// A kicked-offline notice: a JSON object with "type", "title" and "msg". False, with nothing written,
// for any other text.
bool parseKickedOfflineMessage(QString json, int& type, QString& title, QString& msg);
bool isMaintenanceInfoComplete(const dispatcher::DispatchMaintenanceInfo& info);
// The colour of a network-state level.
QString netStateColor(int level);
// The label and colour of a node's queue state.
QPair<QString, QString> queueStateStyle(int queueState);

// Typed values of the remote box (BoxCenter::currentValue). A missing or null key, a value of the
// wrong type or one outside the range gives the default; integers must be whole numbers or decimal
// texts, booleans take the variant's conversion ("", "0" and "false" are false).
int getBadNetworkDialogFpsLimit();   // 0..30, else 0
int getBadNetworkDialogTimeLimit();  // 1..99, else 8
bool isBadNetworkDialogEnabled();    // true
// enable_bad_network_tip true, length_point_queue 1..600, ratio_show_bad_network_tip 0..1; false
// otherwise, with lengthPointQueue written once it was valid.
bool getBadNetworkTipConfig(int& lengthPointQueue, double& ratio);
int getBadNetworkTipLimitPerGame();   // 1..999, else 10
int getBadNetworkTipLimitPerHour();   // 1..999, else 5
int getCreditAlertDisplayDuration();  // 5..99, else 15
int getDurationFresherWizard();       // 3..60, else 10
int getLaunchGameLoadingThreshold();  // any integer, else 15
// The next loading tip, its index and version kept in config.ini; empty without tips.
QString getStartGameLoadingTips();
bool isGameKeepAliveSettingEnabled();  // false
// The player's keep-alive minutes when the box switch is on, else 5.
int getGameKeepAliveMinutes();
bool isImageFolderGuideEnabled();     // true
bool isSaveImageLoadingEnabled();     // true
qint64 getSaveImageLoadingTimeout();  // any integer, else 10
bool isHttpRetryEnabled();            // true
bool isH5LogReportImmediately();      // true
bool isFloatViewGamingTimeEnabled();  // true
// False when the box holds any value other than the text "true"; else the business layer's flag.
bool isPatchUpdateAlertDue(bool patchUpdatePending);
// The game language key → ISO code map of the box; false, out empty, without a non-empty one.
bool getLanguageSystemCodes(QVariantMap& out);
// Three strictly rising thresholds of net_state_config, the delays in milliseconds from 0 to
// INT_MAX (fractions cut); false with the defaults 30, 75, 180 and 0.1, 1, 5.
bool getNetStateDelayLevels(int& a, int& b, int& c);
bool getNetStateLossLevels(double& a, double& b, double& c);
// Whether a core disconnect code is one after which the game start is retried.
bool isStartGameRetryErrorCode(int code);
int getPlayGameInputLogReportThreshold();  // 0..100, else 0
// The feedback page of the box (feedback_url_qa in Dev, else feedback_url_online), percent-decoded;
// the built-in page of the environment when it is no valid http or https URL.
QUrl getFeedbackUrl();
bool isBetaTipEnabled();                    // pc_show_beta_tip, false
bool isTeenagerPayTipEnabled();             // teenager_pay_tip, false
bool isUnlimitedPlayTimeIconEnabled();      // true
bool isFastChannelIconEnabled();            // true
bool isGlintCoinSpeedUpPrivilegeEnabled();  // true

}  // namespace BusinessDataOperator

// The first of the system locale's UI languages, "unknown" without any.
QString getSystemUiLanguage();

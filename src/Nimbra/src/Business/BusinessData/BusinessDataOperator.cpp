/*
 * Gathers facts about the machine and its screen, works out which game resolutions to offer, and
 * builds the command line for the remote game. Resolution data runs from the box values through
 * resolutionOptionsFor() to getRecommendGameSize() and getGameResolution(), and the last of these
 * may save its result in ConfigCenter. getDeviceStatsInfo() and buildGameLaunchParams() share the
 * processor and memory readers, whose memory figure is cached between calls. The remaining
 * functions parse a kicked-offline notice, check a maintenance notice and map state numbers to
 * labels and colours.
 */
#include "Business/BusinessData/BusinessDataOperator.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScreen>
#include <QSysInfo>
#include <QThread>
#include <QWidget>

#include <algorithm>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/BusinessData/ReportDataSource.h"
#include "Business/ReportWorker/ReportWorker.h"
#include "Config/BoxCenter.h"
#include "Config/ConfigCenter.h"
#include "Config/Deployment.h"
#include "Config/FunctionSwitchCenter.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "System/System.h"
#include "TimerOperator/TimeSource.h"
#include "dispatcher/dispatcher.pb.h"
#include "win/machine_facts.h"
#include "win/machine_id.h"
#include "win/registry.h"

namespace BusinessDataOperator {

namespace {

// In pixels, and just above 1920 * 1080 = 2073600, so that size still fits when the box gives no
// usable limit.
constexpr int kDefaultAreaLimit = 2100000;
// Counts the screen's own size as well, so at most four other sizes are offered beside it.
constexpr int kMaxOptions = 5;
constexpr int kResolutionRecommendFunction = 14;
constexpr char kDefaultLanguage[] = "zh-CN";
constexpr char kUnknownFallbackIp[] = "0.0.0.0";

// The result may be null, so each caller tests it before use.
NimbraWindowManager* windowManager() {
    return NimbraApp::instance()->windowManager();
}

// Letters, digits and "-", not first: nothing that adds an argument to the game's command line.
bool isLanguageTag(const QString& text) {
    // The closing \z, unlike $, refuses a text that ends in a line break. The first character
    // class must match once, so an empty text fails as well.
    static const QRegularExpression tag(QStringLiteral("\\A[A-Za-z0-9][A-Za-z0-9-]*\\z"));
    return tag.match(text).hasMatch();
}

bool isDottedIpv4(const QString& text) {
    static const QRegularExpression dotted(
        QStringLiteral("\\A([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\z"));
    const QRegularExpressionMatch match = dotted.match(text);
    if (!match.hasMatch()) {
        return false;
    }
    for (int i = 1; i <= 4; ++i) {
        if (match.captured(i).toInt() > 255) {
            return false;
        }
    }
    return true;
}

// The configured address ends up unquoted in the game's command line, so it passes the same check
// as an address given by the caller.
QString fallbackUserIp() {
    const QString ip =
        Deployment::instance()->value(QStringLiteral("client"), QStringLiteral("FALLBACK_USER_IP"));
    if (!isDottedIpv4(ip)) {
        LOG_ERROR("Deployment setting [client] FALLBACK_USER_IP is missing or no IPv4 address, using {}.",
                  kUnknownFallbackIp);
        return QString::fromLatin1(kUnknownFallbackIp);
    }
    return ip;
}

// Encoding the UTF-8 bytes leaves pure ASCII, so fromLatin1 loses nothing: a space becomes %20 and
// é becomes %C3%A9.
QString percentEncoded(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

// Qt gives screen geometry in device-independent pixels. Multiplying by the ratio restores the
// physical ones: 1280x720 at 1.5 gives 1920x1080.
QSize pixelSize(const QScreen* screen) {
    const qreal ratio = screen->devicePixelRatio();
    const QSize size = screen->geometry().size();
    return QSize(qRound(size.width() * ratio), qRound(size.height() * ratio));
}

// Text that is not a JSON array gives an empty list, and a bad entry is skipped without losing the
// others. "1920*1080" gives a size; "1920", "1920*x" and a bare number do not.
QList<QSize> parseResolutions(const QVariant& value) {
    QList<QSize> sizes;
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
    for (const QJsonValue& element : document.array()) {
        const QStringList parts = element.toString().split('*');
        bool widthOk = false;
        bool heightOk = false;
        const int width = parts.size() == 2 ? parts[0].toInt(&widthOk) : 0;
        const int height = parts.size() == 2 ? parts[1].toInt(&heightOk) : 0;
        if (widthOk && heightOk) {
            sizes.append(QSize(width, height));
        }
    }
    return sizes;
}

void dropUnfit(QList<QSize>& sizes, const QSize& screen) {
    sizes.erase(std::remove_if(sizes.begin(), sizes.end(),
                               [&](const QSize& s) {
                                   // A size must fit in both directions. One equal to the screen
                                   // goes too, because resolutionOptionsFor() adds the screen
                                   // itself and would otherwise list it twice.
                                   return s.width() > screen.width() || s.height() > screen.height() ||
                                          s == screen;
                               }),
                sizes.end());
}

bool widerFirst(const QSize& a, const QSize& b) {
    return a.width() != b.width() ? a.width() > b.width() : a.height() > b.height();
}

// Only a text is read; a box value that arrives as a number gives the default. Values outside
// 1000000 to 9000000 also give the default instead of being clamped.
int areaLimitFrom(const QVariant& value) {
    if (value.userType() != QMetaType::QString) {
        return kDefaultAreaLimit;
    }
    bool ok = false;
    const int limit = value.toString().toInt(&ok);
    return ok && limit >= 1000000 && limit <= 9000000 ? limit : kDefaultAreaLimit;
}

}  // namespace

QString getDeviceId() {
    // The maker strips the GUID's dashes and braces and appends the current time in milliseconds,
    // so ids made at different moments differ even on one machine. Changing the key or value name
    // would make existing installations get a new id.
    return win::registryStringOrInsert(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\OstrelSDK"), QStringLiteral("OSTRELSDK_DEVICE_ID"), [] {
            QString id = win::machineGuid();
            id.remove('-').remove('{').remove('}');
            return id + QString::number(TimerOperator::currentMSecsSinceEpoch());
        });
}

QString getDeviceModel() {
    return QStringLiteral("%1/%2").arg(QSysInfo::kernelType(), QSysInfo::productType());
}

QString getCpuName() {
    QString name;
    win::readMachineRegistryString(
        QStringLiteral("HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0"),
        QStringLiteral("ProcessorNameString"), &name);
    return name;
}

quint32 getTotalMemoryMiB() {
    // GUI thread only, as every reader is.
    static quint32 cached = 0;
    // The all-ones start value stands for no generation yet, so the first call normally takes the
    // reset branch.
    static quint64 cachedFor = ~quint64(0);
    const quint64 generation = win::machineFactsGeneration();
    if (cachedFor != generation) {
        cachedFor = generation;
        cached = 0;
    }
    // Zero counts as not known, so a failed query is repeated on the next call. The shift by 20
    // turns bytes into MiB: 17179869184 becomes 16384.
    if (cached == 0) {
        cached = static_cast<quint32>(win::machineFacts()->totalPhysicalMemory() >> 20);
    }
    return cached;
}

QSize getScreenResolution(QWidget* widget) {
    if (widget == nullptr) {
        LOG_WARN("Screen resolution({},{}) is invalid from system api.", -2, -2);
        return QSize(-2, -2);
    }
    const QScreen* screen = widget->screen();
    const QSize size = screen != nullptr ? pixelSize(screen) : QSize(-3, -3);
    // A QSize with a negative side is not valid, so the (-3, -3) of a missing screen falls through
    // to the top-level window's screen.
    if (size.isValid()) {
        return size;
    }
    LOG_WARN("Screen resolution({},{}) is invalid from system api.", size.width(), size.height());
    const QScreen* topScreen = widget->window()->screen();
    return topScreen != nullptr ? topScreen->size() : size;
}

QSize getCurrentScreenResolution() {
    NimbraWindowManager* manager = windowManager();
    return getScreenResolution(manager != nullptr ? manager->currentWindow() : nullptr);
}

std::string getDeviceStatsInfo() {
    // The buffer starts zeroed, and its text is used only when the query returns 0; any other
    // result reports "unknown".
    wchar_t gpu[128] = {};
    const QString gpuName =
        queryGpuDescription(gpu) == 0 ? QString::fromWCharArray(gpu) : QStringLiteral("unknown");
    QString vendor;
    if (!win::readMachineRegistryString(
            QStringLiteral("HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\BIOS"),
            QStringLiteral("SystemManufacturer"), &vendor)) {
        vendor = QStringLiteral("unknown");
    }
    // Without a window manager or current window both numbers are -2, and they go into the JSON
    // like that.
    const QSize screen = getCurrentScreenResolution();
    QJsonObject stats;
    stats.insert(QStringLiteral("accountId"), BusinessDataSource::instance()->openId());
    stats.insert(QStringLiteral("deviceCpu"), getCpuName());
    stats.insert(QStringLiteral("deviceGpu"), gpuName);
    stats.insert(QStringLiteral("deviceId"), getDeviceId());
    stats.insert(QStringLiteral("deviceName"), QSysInfo::machineHostName());
    stats.insert(QStringLiteral("deviceSystem"), QSysInfo::prettyProductName());
    stats.insert(QStringLiteral("deviceVender"), vendor);
    stats.insert(QStringLiteral("environment"), ReportDataSource::envCodeFor(currentServerEnvironment()));
    // Only Wi-Fi is told apart; every other network type is reported as ethernet.
    stats.insert(QStringLiteral("networkType"), System::networkType() == System::NetworkType::Wifi
                                                    ? QStringLiteral("wifi")
                                                    : QStringLiteral("ethernet"));
    stats.insert(QStringLiteral("screenHeight"), screen.height());
    stats.insert(QStringLiteral("screenWidth"), screen.width());
    // The memory size is sent as a text, while the screen sides above are JSON numbers.
    stats.insert(QStringLiteral("totalMem"), QString::number(getTotalMemoryMiB()));
    // QJsonObject keeps its keys in ascending order.
    const std::string text = QJsonDocument(stats).toJson(QJsonDocument::Compact).toStdString();
    LOG_DEBUG("deviceStatsInfo: {}", text);
    return text;
}

ResolutionOptions resolutionOptionsFor(const QSize& screen, const QVariant& resolutions,
                                       const QVariant& areaLimit, bool recommendEnabled) {
    ResolutionOptions options;
    QList<QSize> sizes = parseResolutions(resolutions);
    dropUnfit(sizes, screen);
    // The built-in pair replaces a list that is empty or has nothing that fits, and is filtered
    // the same way. On a 1366x768 screen only 1280x720 remains of it.
    if (sizes.isEmpty()) {
        sizes = {QSize(1920, 1080), QSize(1280, 720)};
        dropUnfit(sizes, screen);
    }
    // The unfit sizes are gone by now, so no other entry is wider, or as wide and higher, and the
    // sort keeps the screen at index 0.
    sizes.prepend(screen);
    std::stable_sort(sizes.begin(), sizes.end(), widerFirst);
    // The list is cut before the recommendation is searched, so a recommended size is one that is
    // really offered.
    while (sizes.size() > kMaxOptions) {
        sizes.removeLast();
    }
    options.sizes = sizes;
    if (!recommendEnabled) {
        return options;
    }
    // The limit is 64 bits wide to match the areas, which are multiplied as qint64 so that large
    // sides cannot overflow an int.
    const qint64 limit = areaLimitFrom(areaLimit);
    QList<QSize> byArea = sizes;
    std::stable_sort(byArea.begin(), byArea.end(), [](const QSize& a, const QSize& b) {
        const qint64 areaA = qint64(a.width()) * a.height();
        const qint64 areaB = qint64(b.width()) * b.height();
        return areaA != areaB ? areaA > areaB : a.width() > b.width();
    });
    const auto fit = std::find_if(byArea.begin(), byArea.end(),
                                  [&](const QSize& s) { return qint64(s.width()) * s.height() <= limit; });
    // Something is recommended only when the largest area is over the limit. With 2100000, a
    // 2560x1440 screen (3686400) and 1920x1080 (2073600) next, the index becomes 1. On a 1920x1080
    // screen the first entry already fits, so recommendIndex stays -1 and defaultIndex 0.
    if (fit != byArea.end() && fit != byArea.begin()) {
        options.recommendIndex = sizes.indexOf(*fit);
        options.defaultIndex = options.recommendIndex;
    }
    return options;
}

ResolutionOptions getResolutionOptions() {
    FunctionSwitchCenter* switches = NimbraApp::instance()->functionSwitchCenter();
    const bool recommend = switches == nullptr || switches->isFunctionEnabled(kResolutionRecommendFunction);
    return resolutionOptionsFor(getCurrentScreenResolution(), BoxCenter::currentValue("pc_resolutions"),
                                BoxCenter::currentValue("pc_resolution_area"), recommend);
}

QSize getRecommendGameSize() {
    const ResolutionOptions options = getResolutionOptions();
    // An index of -1 means that no smaller size is advised, so the screen's own size is taken.
    const QSize size = options.recommendIndex != -1 ? options.sizes.at(options.recommendIndex)
                                                    : getCurrentScreenResolution();
    LOG_INFO("Current device recommend game size is ({},{})", size.width(), size.height());
    return size;
}

QSize getGameResolution() {
    ConfigCenter* config = ConfigCenter::instance();
    QSize size = config->gameWindowSize();
    // The options are worked out afresh on each call, so a saved size that the present screen or
    // box list no longer offers is replaced below.
    if (getResolutionOptions().sizes.contains(size)) {
        if (config->gameWindowExclusiveFullscreen()) {
            NimbraWindowManager* manager = windowManager();
            size = manager != nullptr ? manager->currentScreenResolution() : getCurrentScreenResolution();
        }
        return size;
    }
    size = getRecommendGameSize();
    // Size and full-screen flag are saved together. The flag is set only when the size equals the
    // screen, so a smaller recommended size is stored as windowed.
    config->setGameWindowSize(size);
    config->setGameWindowExclusiveFullscreen(size == getCurrentScreenResolution());
    return size;
}

// Only forwards, so a call here can write to the configuration as well.
QSize getGameResolutionCopy() {
    return getGameResolution();
}

QString buildGameLaunchParams(int width, int height, QString systemLanguage, bool directLink,
                              QString userIp) {
    // directLink affects this log line alone; an empty address still gets the fallback below.
    if (directLink && userIp.isEmpty()) {
        LOG_ERROR("Direct link to game, user ip MUST to be set.");
    }
    if (!isLanguageTag(systemLanguage)) {
        LOG_WARN("Game language is no language tag, {} is used.", kDefaultLanguage);
        systemLanguage = QString::fromLatin1(kDefaultLanguage);
    }
    QString ip = userIp;
    if (!isDottedIpv4(ip)) {
        if (!ip.isEmpty()) {
            LOG_WARN("User ip is no IPv4 address, the fallback address is used.");
        }
        ip = fallbackUserIp();
    }
    // 96 is the density at ratio 1 and stays when no window manager or screen exists. A ratio of
    // 1.5 gives 144, and fractions are cut.
    int dpi = 96;
    if (NimbraWindowManager* manager = windowManager()) {
        if (const QScreen* screen = manager->currentScreen()) {
            dpi = static_cast<int>(screen->devicePixelRatio() * 96);
        }
    }
    const QString productVersion = QSysInfo::productVersion();
    QJsonObject device;
    // The five texts go in through one arg() call, so a percent sign inside a processor name is
    // not taken for a later place marker.
    device.insert(QStringLiteral("deviceInfo"),
                  QStringLiteral("operatingSystem:%1&deviceModel:%2&processorCount=%3&processorType=%4&"
                                 "systemMemorySize:%5")
                      .arg(productVersion, QStringLiteral("PC"), QString::number(QThread::idealThreadCount()),
                           getCpuName(), QString::number(getTotalMemoryMiB())));
    device.insert(QStringLiteral("deviceName"), percentEncoded(QSysInfo::machineHostName()));
    device.insert(QStringLiteral("systemVersion"), percentEncoded(productVersion));
    // Base64 leaves no spaces or quotes in the JSON, so it stays a single argument.
    const QString deviceInfo =
        QString::fromLatin1(QJsonDocument(device).toJson(QJsonDocument::Compact).toBase64());
    // The values are joined with spaces and without quotes. This holds because the address and
    // language were checked above, the numbers are formatted here and the device text is Base64; a
    // new text value needs the same care.
    return QStringLiteral("-is_sdk_proxy 1 -user_ip ") + ip + QStringLiteral(" -user_screen_dpi ") +
           QString::number(dpi) + QStringLiteral(" -user_screen_width ") + QString::number(width) +
           QStringLiteral(" -user_screen_height ") + QString::number(height) +
           QStringLiteral(" -user_system_language ") + systemLanguage +
           QStringLiteral(" -is_cloud 1 -pipe_name ") + QStringLiteral("rorazu -device_info ") + deviceInfo;
}

bool parseKickedOfflineMessage(QString json, int& type, QString& title, QString& msg) {
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject()) {
        LOG_DEBUG("{}", json);
        LOG_ERROR("Parse game kicked offline message json error: json invalid.");
        return false;
    }
    const QJsonObject object = document.object();
    // The outputs are written only from here on. A missing key gives 0 or an empty text and still
    // returns true, and a type sent as a text also gives 0.
    type = object.value(QStringLiteral("type")).toInt(0);
    title = object.value(QStringLiteral("title")).toString();
    msg = object.value(QStringLiteral("msg")).toString();
    return true;
}

// Protobuf gives an empty string for an unset field, so a notice without its title or content
// counts as incomplete.
bool isMaintenanceInfoComplete(const dispatcher::DispatchMaintenanceInfo& info) {
    return !info.title().empty() && !info.content().empty();
}

QString netStateColor(int level) {
    switch (level) {
        case 2:
            return QStringLiteral("#FFFA8A2C");
        case 3:
            return QStringLiteral("#FFEE371A");
        // Any level but 2 and 3 is shown in green, including 0, negative and larger ones. The
        // leading FF is the alpha part of Qt's #AARRGGBB form.
        default:
            return QStringLiteral("#FF8BC853");
    }
}

QPair<QString, QString> queueStateStyle(int queueState) {
    switch (queueState) {
        case 1:
            return {QStringLiteral("空闲"), QStringLiteral("#FF8BC853")};
        case 2:
            return {QStringLiteral("少量"), QStringLiteral("#FFEDC50E")};
        case 3:
            return {QStringLiteral("拥挤"), QStringLiteral("#FFFA8A2C")};
        case 4:
            return {QStringLiteral("爆满"), QStringLiteral("#FFEE371A")};
        default:
            // Shares its red with state 4, so only the label tells an unknown state from a full
            // queue.
            return {QStringLiteral("未知"), QStringLiteral("#FFEE371A")};
    }
}

}  // namespace BusinessDataOperator

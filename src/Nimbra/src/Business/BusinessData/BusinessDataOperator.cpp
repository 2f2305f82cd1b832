#include "Business/BusinessData/BusinessDataOperator.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>
#include <QSysInfo>
#include <QWidget>

#include <algorithm>

#include "Config/BoxCenter.h"
#include "Logging/Logging.h"
#include "TimerOperator/TimeSource.h"
#include "win/machine_id.h"
#include "win/registry.h"

namespace BusinessDataOperator {

namespace {

constexpr int kDefaultAreaLimit = 2100000;
constexpr int kMaxOptions = 5;

QSize pixelSize(const QScreen* screen) {
    const qreal ratio = screen->devicePixelRatio();
    const QSize size = screen->geometry().size();
    return QSize(qRound(size.width() * ratio), qRound(size.height() * ratio));
}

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
                                   return s.width() > screen.width() || s.height() > screen.height() ||
                                          s == screen;
                               }),
                sizes.end());
}

bool widerFirst(const QSize& a, const QSize& b) {
    return a.width() != b.width() ? a.width() > b.width() : a.height() > b.height();
}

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

QSize getScreenResolution(QWidget* widget) {
    if (widget == nullptr) {
        LOG_WARN("Screen resolution({},{}) is invalid from system api.", -2, -2);
        return QSize(-2, -2);
    }
    const QScreen* screen = widget->screen();
    const QSize size = screen != nullptr ? pixelSize(screen) : QSize(-3, -3);
    if (size.isValid()) {
        return size;
    }
    LOG_WARN("Screen resolution({},{}) is invalid from system api.", size.width(), size.height());
    const QScreen* topScreen = widget->window()->screen();
    return topScreen != nullptr ? topScreen->size() : size;
}

QSize getCurrentScreenResolution() {
    if (QWidget* window = QApplication::activeWindow()) {
        return getScreenResolution(window);
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? pixelSize(primary) : QSize(-3, -3);
}

ResolutionOptions resolutionOptionsFor(const QSize& screen, const QVariant& resolutions,
                                       const QVariant& areaLimit, bool recommendEnabled) {
    ResolutionOptions options;
    QList<QSize> sizes = parseResolutions(resolutions);
    dropUnfit(sizes, screen);
    if (sizes.isEmpty()) {
        sizes = {QSize(1920, 1080), QSize(1280, 720)};
        dropUnfit(sizes, screen);
    }
    sizes.prepend(screen);
    std::stable_sort(sizes.begin(), sizes.end(), widerFirst);
    while (sizes.size() > kMaxOptions) {
        sizes.removeLast();
    }
    options.sizes = sizes;
    if (!recommendEnabled) {
        return options;
    }
    const qint64 limit = areaLimitFrom(areaLimit);
    QList<QSize> byArea = sizes;
    std::stable_sort(byArea.begin(), byArea.end(), [](const QSize& a, const QSize& b) {
        const qint64 areaA = qint64(a.width()) * a.height();
        const qint64 areaB = qint64(b.width()) * b.height();
        return areaA != areaB ? areaA > areaB : a.width() > b.width();
    });
    const auto fit = std::find_if(byArea.begin(), byArea.end(),
                                  [&](const QSize& s) { return qint64(s.width()) * s.height() <= limit; });
    if (fit != byArea.end() && fit != byArea.begin()) {
        options.recommendIndex = sizes.indexOf(*fit);
        options.defaultIndex = options.recommendIndex;
    }
    return options;
}

ResolutionOptions getResolutionOptions() {
    return resolutionOptionsFor(getCurrentScreenResolution(), BoxCenter::currentValue("pc_resolutions"),
                                BoxCenter::currentValue("pc_resolution_area"), true);
}

QSize getRecommendGameSize() {
    const ResolutionOptions options = getResolutionOptions();
    const QSize size = options.recommendIndex != -1 ? options.sizes.at(options.recommendIndex)
                                                    : getCurrentScreenResolution();
    LOG_INFO("Current device recommend game size is ({},{})", size.width(), size.height());
    return size;
}

}  // namespace BusinessDataOperator

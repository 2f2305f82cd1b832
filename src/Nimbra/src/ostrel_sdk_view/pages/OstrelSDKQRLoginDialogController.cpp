/*
 * Drives the QR sign-in page from numbered states. notify() copies the state and its JSON text and
 * posts them to this object's thread, where dispatch() picks the visible page and sets its texts,
 * code or app list. App icons are decoded on worker threads and come back as images, which are
 * matched to their labels by app key. Clicks run the callbacks stored by the latest show(). Since
 * show() also empties the app list, the apps have to be announced after it, and their icons after
 * the apps.
 */
#include "ostrel_sdk_view/pages/OstrelSDKQRLoginDialogController.h"

#include <QBuffer>
#include <QByteArray>
#include <QFutureWatcher>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QPixmap>
#include <QtConcurrent/QtConcurrentRun>

#include "Logging/Logging.h"
#include "Utils/ImageHelper.h"
#include "ostrel_sdk_view/pages/OstrelSDKQRLoginWidget.h"

namespace OstrelSdkQtView {

namespace {

// These numbers are compared directly with the type given to notify(), so they must keep their
// values. A type above 7 reaches the default branch and changes nothing on the page.
enum QRState : unsigned {
    kLoading = 0,
    kCodeReady = 1,
    kExpired = 2,
    kLoadFailed = 3,
    kScanned = 4,
    kLoggingIn = 5,
    kApps = 6,
    kAppIcons = 7,
};

// Each key is both the JSON member holding the app's name and the key under which its label is
// stored. The order here is the order of the icons in the row.
const char* const kAppKeys[] = {"qr_game_name", "qr_bbs_name", "qr_cloud_name"};

// Larger pictures are refused before they are decoded: an icon field is outside input, and a few
// hundred kilobytes of it can declare gigabytes of pixels.
constexpr int kIconCap = 256;
// In logical pixels; decodeIcons() multiplies it by the screen's pixel ratio.
const QSize kIconSize(24, 24);

// An unknown size, which Qt gives as -1 x -1, is not valid and is refused. 256 x 256 passes, 257 x
// 10 does not.
bool withinCap(const QSize& size) {
    return size.isValid() && size.width() <= kIconCap && size.height() <= kIconCap;
}

// Writes to the object only on success. Empty text, broken JSON and a top-level array all return
// false.
bool jsonObject(const QString& text, QJsonObject* object) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) {
        return false;
    }
    *object = document.object();
    return true;
}

}  // namespace

OstrelSDKQRLoginDialogController::OstrelSDKQRLoginDialogController(QObject* parent)
    : OstrelSDKLoginAbstractController(parent) {}

// A key that is not matched here gets the game icon.
QString OstrelSDKQRLoginDialogController::defaultIcon(const QString& appKey) {
    if (appKey == QLatin1String("qr_bbs_name")) {
        return QStringLiteral(":/passport/qrlogin_bbs_icon.png");
    }
    if (appKey == QLatin1String("qr_cloud_name")) {
        return QStringLiteral(":/passport/qrlogin_nimbra_icon.png");
    }
    return QStringLiteral(":/passport/qrlogin_game_icon.png");
}

QImage OstrelSDKQRLoginDialogController::decodeAppIcon(const QByteArray& base64, const QSize& target) {
    // The buffer reads from this array without copying it, so the array has to outlive the reader.
    // By default fromBase64() skips characters outside the alphabet instead of failing, so bad
    // input comes to light only when the picture is read.
    QByteArray bytes = QByteArray::fromBase64(base64);
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return QImage();
    }
    QImageReader reader(&buffer);
    if (!withinCap(ImageHelper::decodedSize(reader, bytes))) {
        return QImage();
    }
    QImage image;
    // The size is checked again on the decoded picture, since the one obtained beforehand need not
    // match what the reader delivers.
    if (!reader.read(&image) || !withinCap(image.size())) {
        return QImage();
    }
    // Only shrinks, keeping the proportions: for a 48 x 48 target, a 96 x 48 picture becomes 48 x
    // 24 and a 32 x 32 one stays as it is.
    if (target.isValid() && (image.width() > target.width() || image.height() > target.height())) {
        image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

void OstrelSDKQRLoginDialogController::setWidget(QWidget* widget) {
    auto* qrPage = qobject_cast<OstrelSDKQRLoginWidget*>(widget);
    if (qrPage == nullptr) {
        return;
    }
    page = qrPage;
    // Kept beside the pointer because a QPointer is not meant to be tested on one thread while the
    // page is destroyed on another.
    pageAlive = true;
    using C = OstrelSDKQRLoginDialogController;
    connect(qrPage, &OstrelSDKQRLoginWidget::clickedSwitchLogin, this, &C::clickedSwitchLogin_slot);
    connect(qrPage, &OstrelSDKQRLoginWidget::clickedClose, this, &C::clickedClose_slot);
    connect(qrPage, &OstrelSDKQRLoginWidget::clickedRefreshQRCode, this, &C::clickedRefreshQRCode_slot);
    connect(qrPage, &QObject::destroyed, this, [this] { pageAlive = false; });
}

void OstrelSDKQRLoginDialogController::show(const char*, ostrel_sdk::VoidCallback refresh,
                                            ostrel_sdk::VoidCallback switchLogin, ostrel_sdk::VoidCallback close) {
    QMetaObject::invokeMethod(
        this,
        [this, refresh = std::move(refresh), switchLogin = std::move(switchLogin), close = std::move(close)]() mutable {
            refreshCallback = std::move(refresh);
            switchLoginCallback = std::move(switchLogin);
            closeCallback = std::move(close);
            if (page) {
                // The reset empties the app row, and page 1, the one with the code, is then chosen
                // whatever an earlier session left visible.
                page->reset();
                page->setPage(1);
            }
            emit triggerShowWidget();
        },
        Qt::QueuedConnection);
}

bool OstrelSDKQRLoginDialogController::isShowing() {
    return pageAlive.load();
}

void OstrelSDKQRLoginDialogController::hide() {
    emit triggerHideWidget();
}

void OstrelSDKQRLoginDialogController::notify(unsigned type, const char* json) {
    // A null pointer becomes empty text. The states that need JSON then stop at the parse, while
    // the others do not look at the text.
    const QString text = QString::fromUtf8(json != nullptr ? json : "");
    QMetaObject::invokeMethod(
        this, [this, type, text] { dispatch(type, text); }, Qt::QueuedConnection);
}

void OstrelSDKQRLoginDialogController::dispatch(unsigned type, const QString& text) {
    // The page may have been deleted between notify() and this step.
    if (!page) {
        return;
    }
    LOG_INFO("QR login page state {}.", type);
    OstrelSDKQRLoginInformationWidget* information = page->information();
    switch (type) {
    case kLoading:
        page->setPage(1);
        information->showLoading();
        break;
    case kCodeReady: {
        QJsonObject object;
        if (!jsonObject(text, &object)) {
            return;
        }
        page->setPage(1);
        // Brings back the app row that the expired state replaced with its hint.
        information->showAppRow();
        information->loadQRCode(object.value(QStringLiteral("qr_login_url")).toString());
        break;
    }
    case kExpired:
        page->setPage(1);
        information->showExpired(QStringLiteral("二维码已过期，点击刷新"));
        break;
    case kLoadFailed:
        page->setPage(2);
        page->loadFailed()->setTitle(QStringLiteral("加载失败"));
        page->loadFailed()->setTip(QStringLiteral("请检查网络状态或刷新重试"));
        page->loadFailed()->setButtonText(QStringLiteral("刷新"));
        break;
    case kScanned:
        page->setPage(3);
        page->succeed()->setTitle(QStringLiteral("扫码成功"));
        page->succeed()->setTip(QStringLiteral("请在手机上点击【确认登录】"));
        page->succeed()->setButtonText(QStringLiteral("切换账号"));
        // Needed after a cancelled sign-in, because state 5 leaves the button disabled.
        page->succeed()->setButtonEnabled(true);
        break;
    case kLoggingIn:
        page->setPage(3);
        // Title and tip are left as they were, normally the texts of the scanned state, which the
        // page also carries after a reset.
        page->succeed()->setButtonText(QStringLiteral("正在登录..."));
        page->succeed()->setButtonEnabled(false);
        break;
    case kApps:
        showApps(text);
        break;
    case kAppIcons:
        decodeIcons(text);
        break;
    default:
        break;
    }
}

void OstrelSDKQRLoginDialogController::showApps(const QString& text) {
    QJsonObject object;
    if (!jsonObject(text, &object)) {
        return;
    }
    OstrelSDKQRLoginInformationWidget* information = page->information();
    // Clearing first keeps a repeated state 6 from listing the apps twice. It comes after the
    // parse, so unreadable text leaves the old row standing.
    information->clearApps();
    information->setAppsTitle(QStringLiteral("支持APP："));
    for (const char* key : kAppKeys) {
        // A missing or non-string member gives an empty name, and that app is left out.
        const QString name = object.value(QLatin1String(key)).toString();
        if (!name.isEmpty()) {
            information->addApp(name, defaultIcon(QLatin1String(key)), QLatin1String(key));
        }
    }
}

void OstrelSDKQRLoginDialogController::decodeIcons(const QString& text) {
    QJsonObject object;
    if (!jsonObject(text, &object)) {
        return;
    }
    const std::pair<const char*, const char*> iconKeys[] = {{"qr_game_icon_base64", "qr_game_name"},
                                                            {"qr_bbs_icon_base64", "qr_bbs_name"},
                                                            {"qr_cloud_icon_base64", "qr_cloud_name"}};
    for (const auto& [member, appKey] : iconKeys) {
        const QJsonValue value = object.value(QLatin1String(member));
        if (!value.isString()) {
            continue;
        }
        const QByteArray data = value.toString().toLatin1();
        // A pixel ratio of 1.5 gives 36 x 36, and 2 gives 48 x 48. It is worked out here because a
        // widget must not be queried from the worker thread.
        const QSize target = kIconSize * page->devicePixelRatioF();
        // One watcher per icon, so each appears as soon as it is ready. As a child of the
        // controller it is also freed if the controller goes first.
        auto* watcher = new QFutureWatcher<QImage>(this);
        const QString key = QLatin1String(appKey);
        connect(
            watcher, &QFutureWatcher<QImage>::finished, this,
            [this, watcher, key] {
                // The worker returns a QImage because a QPixmap belongs on the GUI thread. A
                // failed decode gives a null pixmap, and the default icon then stays.
                const QPixmap pixmap = QPixmap::fromImage(watcher->result());
                if (!pixmap.isNull() && page) {
                    page->information()->setAppIcon(key, pixmap);
                }
                // Deferred because this handler was called by the watcher's own signal.
                watcher->deleteLater();
            },
            Qt::QueuedConnection);
        // Started after the connection is made, so that even a very quick decode is reported. The
        // worker has its own copies of the data and size and touches no member.
        watcher->setFuture(QtConcurrent::run([data, target] { return decodeAppIcon(data, target); }));
    }
}

void OstrelSDKQRLoginDialogController::clickedSwitchLogin_slot() {
    if (switchLoginCallback) {
        switchLoginCallback();
    }
}

void OstrelSDKQRLoginDialogController::clickedRefreshQRCode_slot() {
    if (refreshCallback) {
        refreshCallback();
    }
}

}  // namespace OstrelSdkQtView

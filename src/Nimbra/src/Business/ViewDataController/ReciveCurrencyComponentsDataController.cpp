/*
 * Turns the JSON text of a received-currency notification into a notice, either a dialog on the
 * launcher or a toast over the game. parseNotification has to run first, because both show methods
 * and all the text helpers work from the fields it fills. The name, icon, amount and units are
 * chosen by type, and the over-limit tip also depends on num. Both show methods lead to
 * triggerNotificationClose: through the notice's own close signal, or at once when there is no
 * window to show it on.
 */
#include "Business/ViewDataController/ReciveCurrencyComponentsDataController.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "Business/ReportWorker/InGameReportWorker.h"
#include "Business/ViewDataController/ViewDataTypes.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "NimbraWindow/GameOverlayComponents/GameWindowToasts.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "View/AppReciveCurrencyDialog.h"
#include "View/MainWindowController.h"

namespace {

// Values of the "type" field in the notification. Any other value falls to the default branches:
// the name becomes "unknown", while the icon, amount and units stay empty.
constexpr int kCoin = 1;
constexpr int kFreeTime = 2;
constexpr int kPlayCard = 4;

// The toast button passes 1 from its first callback and 2 from its second, which is how the two
// outcomes are told apart in the report.
void reportToast(int value) {
    IngameBannerReportWorker banner(3, value);
    banner.triggerReport();
}

}  // namespace

ReciveCurrencyComponentsDataController::ReciveCurrencyComponentsDataController(QObject* parent)
    : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

void ReciveCurrencyComponentsDataController::parseNotification(const QString& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Stays empty when the text is not a JSON object. The reads below then give 0 and an empty
    // msg, so values from an earlier notification do not survive a failed parse.
    QJsonObject object;
    if (document.isObject()) {
        object = document.object();
    } else {
        LOG_ERROR("Parse notification msg json error.");
    }
    num = object.value(QStringLiteral("num")).toInt();
    overNum = object.value(QStringLiteral("over_num")).toInt();
    // num is the part that was credited and overNum the part beyond the limit. With num 30 and
    // over_num 60 the notice shows 90, while the tip mentions only the 30.
    total = num + overNum;
    type = object.value(QStringLiteral("type")).toInt();
    msg = object.value(QStringLiteral("msg")).toString();
}

QString ReciveCurrencyComponentsDataController::currencyName() const {
    switch (type) {
    case kCoin:
        return QStringLiteral("晶云币");
    case kFreeTime:
        return QStringLiteral("免费时长");
    case kPlayCard:
        return QStringLiteral("畅玩卡");
    default:
        return QStringLiteral("unknown");
    }
}

QString ReciveCurrencyComponentsDataController::currencyIcon() const {
    switch (type) {
    case kCoin:
        return QStringLiteral(":/images/icon_glint_cloud_coin.png");
    case kFreeTime:
        return QStringLiteral(":/images/icon_free_times.png");
    case kPlayCard:
        return QStringLiteral(":/images/icon_play_card33x32.png");
    default:
        return QString();
    }
}

// Free time is counted in minutes and split into hours only from 60 up: 45 gives "45分钟".
QString ReciveCurrencyComponentsDataController::amountText(int value) const {
    switch (type) {
    case kCoin:
        return QStringLiteral("%1个").arg(value);
    case kPlayCard:
        return QStringLiteral("%1天").arg(value);
    case kFreeTime: {
        const int hours = value / 60;
        const int minutes = value % 60;
        if (hours == 0) {
            return QStringLiteral("%1分钟").arg(value);
        }
        QString text = QStringLiteral("%1小时").arg(hours);
        // Full hours leave out the minutes, so 120 gives "2小时" and not "2小时0分钟".
        if (minutes != 0) {
            text += QStringLiteral("%1分钟").arg(minutes);
        }
        return text;
    }
    default:
        return QString();
    }
}

// Has to split the total the same way as showOnHomePage does for setAmount, or numbers and units
// would not match. For free time, 45 gives only minutes, 120 only hours and 90 both.
QPair<QString, QString> ReciveCurrencyComponentsDataController::unitTexts() const {
    switch (type) {
    case kCoin:
        return {QStringLiteral("个"), QString()};
    case kPlayCard:
        return {QStringLiteral("天"), QString()};
    case kFreeTime: {
        const int hours = total / 60;
        const int minutes = total % 60;
        if (hours == 0) {
            return {QStringLiteral("分钟"), QString()};
        }
        if (minutes == 0) {
            return {QStringLiteral("小时"), QString()};
        }
        return {QStringLiteral("小时"), QStringLiteral("分钟")};
    }
    default:
        return {};
    }
}

// Both callers ask for this only when overNum is not 0. A num of 0 then means nothing was
// credited, which selects the failure text; otherwise the credited part is named.
QString ReciveCurrencyComponentsDataController::overLimitTip() const {
    if (num != 0) {
        return QStringLiteral("%1已达到上限，本次领取%2").arg(currencyName(), amountText(num));
    }
    return QStringLiteral("%1已达到上限，本次领取失败").arg(currencyName());
}

// Tests num just as overLimitTip does, so the colour goes with the partial or the failed wording.
QString ReciveCurrencyComponentsDataController::overLimitTipColour() const {
    return num != 0 ? QStringLiteral("#FFFB9947") : QStringLiteral("#FFF96149");
}

// The QPointer turns null when the dialog is destroyed, and qobject_cast passes null on, so
// callers must expect null.
AppReciveCurrencyDialog* ReciveCurrencyComponentsDataController::shownDialog() const {
    return qobject_cast<AppReciveCurrencyDialog*>(dialog.data());
}

GameWindowReciveCurrencyToast* ReciveCurrencyComponentsDataController::shownToast() const {
    return qobject_cast<GameWindowReciveCurrencyToast*>(toast.data());
}

void ReciveCurrencyComponentsDataController::showOnHomePage() {
    MainWindowController* window = NimbraApp::instance()->mainWindowController();
    if (window == nullptr) {
        LOG_ERROR("Main window instance is null!");
        // Emitted before this method returns, so a caller that waits for the signal must connect
        // to it before calling.
        emit triggerNotificationClose();
        return;
    }
    auto* notice = new AppReciveCurrencyDialog(window);
    dialog = notice;
    // Queued, so receivers run from the event loop after the dialog's own close handling has
    // returned.
    connect(notice, &BaseBlurBgDialog::triggerClose, this,
            &ReciveCurrencyComponentsDataController::triggerNotificationClose, Qt::QueuedConnection);
    notice->setTitle(msg);
    notice->setCurrency(currencyIcon(), currencyName());
    // The same limit of 60 as in unitTexts: a total of 90 is passed as 1 and 30, a total of 45 as
    // 45 and 0 with the second unit empty.
    if (type == kFreeTime && total >= 60) {
        notice->setAmount(total / 60, total % 60);
    } else {
        notice->setAmount(total, 0);
    }
    const QPair<QString, QString> units = unitTexts();
    notice->setUnits(units.first, units.second);
    if (overNum != 0) {
        notice->setTips(overLimitTip(), overLimitTipColour());
    }
    notice->showDialog();
    LOG_INFO("Show currency notification message on home page.");
}

void ReciveCurrencyComponentsDataController::showOnGame() {
    NimbraWindowController* game = NimbraApp::instance()->windowController();
    if (game == nullptr) {
        LOG_ERROR("Game window instance is null!");
        emit triggerNotificationClose();
        return;
    }
    GameWindowOverlayController* overlay = game->overlayController();
    if (overlay == nullptr) {
        LOG_ERROR("Overlay controller is null!");
        emit triggerNotificationClose();
        return;
    }
    GameWindowReciveCurrencyToast* currency = overlay->createReciveCurrencyToast();
    if (currency == nullptr) {
        // The overlay has no window to put the toast on.
        LOG_ERROR("Overlay controller is null!");
        emit triggerNotificationClose();
        return;
    }
    toast = currency;
    connect(currency, &GameWindowBaseToast::triggerClose, this,
            &ReciveCurrencyComponentsDataController::triggerNotificationClose, Qt::QueuedConnection);
    currency->setCurrency(msg, currencyIcon(), amountText(total));
    // The callbacks capture nothing, so they do not depend on this controller still being alive
    // when the button is used.
    currency->setButton(QStringLiteral("我知道了"), [] { reportToast(1); }, [] { reportToast(2); });
    if (overNum != 0) {
        currency->setTips(overLimitTip(), overLimitTipColour());
    }
    overlay->addToast(currency, false);
    LOG_INFO("Show currency notification message on game.");
}

/*
 * Shows the player's place in the dispatch queue and keeps one dialog up to date with each new
 * queue information. The first update creates the dialog and connects its buttons, and later ones
 * only replace its contents until closeDialog() lets go of it. The queue type and two function
 * switches together decide the title, the speed-up tip and the offer to buy.
 */
#include "Business/ViewDataController/QueueingDialogDataController.h"

#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Config/FunctionSwitchCenter.h"
#include "Config/TextCenter.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "View/MainWindowController.h"
#include "View/QueueingDialog.h"

namespace {

constexpr int kQueueingChargeFunction = 1;
constexpr int kQueueingPlayCardFunction = 7;

}  // namespace

QueueingDialogDataController::QueueingDialogDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

void QueueingDialogDataController::showQueueInfo(dispatcher::DispatchQueueInfo info, int& queueState) {
    NimbraApp* app = NimbraApp::instance();
    // The signals are connected only on creation; doing so on each update would make a single
    // click emit several times.
    if (!dialog) {
        dialogCreated = true;
        auto* shown = new QueueingDialog(app != nullptr ? app->mainWindowController() : nullptr);
        dialog = shown;
        connect(shown, &QueueingDialog::clickedExitQueue, this, &QueueingDialogDataController::clickedExitQueue);
        connect(shown, &QueueingDialog::clickedBuyFreePlayCard, this,
                &QueueingDialogDataController::clickedBuyFreePlayCard);
    }
    dialog->setServerName(QStringLiteral("服务器：%1").arg(QString::fromStdString(info.node_alias())));
    dialog->setQueuePosition(static_cast<int>(info.queue_rank()), static_cast<int>(info.queue_length()));
    const QPair<QString, QString> status = BusinessDataOperator::queueStateStyle(queueState);
    dialog->setServerStatus(true, status.first, status.second);

    // Without a switch centre both functions count as off, which leaves the normal title, no tip
    // and no offer to buy.
    FunctionSwitchCenter* switches = app != nullptr ? app->functionSwitchCenter() : nullptr;
    const bool charge = switches != nullptr && switches->isFunctionEnabled(kQueueingChargeFunction);
    const bool playCard = switches != nullptr && switches->isFunctionEnabled(kQueueingPlayCardFunction);
    const bool pay = info.queue_type() == "pay";
    const bool coin = info.queue_type() == "coin";
    const bool payOn = charge && playCard;

    if (pay && payOn) {
        dialog->setTitle(uiText(QStringLiteral("title_enqueue_dialog_pay_queue")));
    } else if (coin && BusinessDataSource::instance()->coinNum() > 0 && charge) {
        dialog->setTitle(uiText(QStringLiteral("title_enqueue_dialog_coin_queue")));
    } else {
        dialog->setTitle(uiText(QStringLiteral("title_enqueue_dialog_normal_queue")));
    }

    // Here the coin balance plays no part, unlike in the title; the switch and the queue
    // information decide.
    bool tipVisible = false;
    QString tipText;
    if (pay && payOn && info.vip_queue()) {
        tipVisible = true;
        tipText = uiText(QStringLiteral("icon_vip_speed_up"));
    } else if (charge && coin && info.coin_queue_display()) {
        tipVisible = true;
        tipText = uiText(QStringLiteral("icon_coin_queue_speed_up"));
    }
    // Offered only in a queue that is neither pay nor coin. In a pay queue, for example, it stays
    // hidden even if vip_buy() is true.
    dialog->setBuyEntry(!pay && !coin && info.vip_buy() && payOn,
                        uiText(QStringLiteral("action_speed_up_confirm")),
                        uiText(QStringLiteral("icon_vip_open_speed_up")));
    dialog->setSpeedUpIcon(tipVisible, tipText);
    dialog->show();
    // Comes last, when all texts and optional parts of this update are in place.
    dialog->adjustDialog();
}

void QueueingDialogDataController::closeDialog() {
    if (dialog) {
        dialog->closeDialog();
    }
    // Dropped at once, so the next showQueueInfo() builds a new dialog instead of filling the
    // closing one.
    dialog = nullptr;
}

QueueingDialog* QueueingDialogDataController::shownDialog() const {
    return dialog.data();
}

/*
 * Shows the measured bandwidth and latency next to the minimum and recommended values, and passes
 * the player's reaction on as signals. At most one dialog is tracked at a time: a new request
 * closes the previous one, and so does a forced logout.
 */
#include "Business/ViewDataController/NetworkStatusDialogDataController.h"

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Config/TextCenter.h"
#include "NimbraApp.h"
#include "System/System.h"
#include "View/MainWindowController.h"
#include "View/NetworkStatusDialog.h"

NetworkStatusDialogDataController::NetworkStatusDialogDataController(QObject* parent) : QObject(parent) {
    ViewDataTypes::registerMetaTypes();
}

// In each pair the first number is the bandwidth and the second the latency in milliseconds.
void NetworkStatusDialogDataController::showDialog(NetworkValue current, NetworkValue minimum,
                                                   NetworkValue recommended) {
    if (dialog != nullptr) {
        dialog->closeDialog();
        dialog = nullptr;
    }
    NimbraApp* app = NimbraApp::instance();
    auto* shown = new NetworkStatusDialog(app != nullptr ? app->mainWindowController() : nullptr);
    dialog = shown;
    connect(shown, &NetworkStatusDialog::restartPingServer, this, &NetworkStatusDialogDataController::restartPingServer,
            Qt::QueuedConnection);
    connect(shown, &BaseRoundedDialog::clickedClose, this, &NetworkStatusDialogDataController::triggerPingServerAbort,
            Qt::QueuedConnection);
    connect(shown, &QObject::destroyed, this, [this, shown] {
        // The old dialog may be destroyed after a new one has been stored. Comparing the pointers
        // keeps that late signal from clearing the new dialog.
        if (dialog == shown) {
            dialog = nullptr;
        }
    });

    shown->setTitle(QStringLiteral("当前网络环境较差"));
    shown->setDescription(uiText(QStringLiteral("desc_badnetwork_alert")));

    NetworkInformationCard* card = shown->card();
    // Only values worse than the minimum are flagged. With a minimum latency of 50, a measured 50
    // is not flagged and 51 is.
    card->setMeasuredBandwidth(formatSpeedText(current.first), current.first < minimum.first);
    card->setMeasuredLatency(QStringLiteral("%1ms").arg(current.second), minimum.second < current.second);
    card->setMinimumRequirement(QStringLiteral(">%1").arg(formatSpeedText(minimum.first)),
                                QStringLiteral("<%1ms").arg(minimum.second));
    card->setRecommendedRequirement(QStringLiteral(">%1").arg(formatSpeedText(recommended.first)),
                                    QStringLiteral("<%1ms").arg(recommended.second));
    shown->show();
}

void NetworkStatusDialogDataController::triggerLogoutIsKicked_slot() {
    if (dialog != nullptr) {
        dialog->closeDialog();
        dialog = nullptr;
    }
}

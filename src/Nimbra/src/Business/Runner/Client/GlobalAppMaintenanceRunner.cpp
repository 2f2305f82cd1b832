/*
 * Shows the maintenance notice for the whole application and asks to quit once its button is
 * pressed. No operator is involved: buildOperator() just returns true, and startOperator() sends
 * its own request for the notice text. Whether that request succeeds, fails or cannot be sent,
 * showMaintenance() follows with the best text at hand. It picks the game overlay or the launcher
 * window, and the button leads to quit(), which ends the step.
 */
#include "Business/Runner/Client/GlobalAppMaintenanceRunner.h"

#include "Apis/Gamer/GetGlobalApplicationMaintenance.h"
#include "Business/BusinessData/BusinessDataOperator.h"
#include "Business/BusinessData/BusinessDataSource.h"
#include "Business/ViewDataController/GameWindowDataController.h"
#include "Business/ViewDataController/MainWindowDataController.h"
#include "Config/TextCenter.h"
#include "NimbraApp.h"
#include "NimbraWindow/GameWindowOverlayController.h"
#include "NimbraWindow/NimbraWindowManager.h"

// Both texts start from the same default, so there is something to show even if no message is set
// and the request fails.
GlobalAppMaintenanceRunner::GlobalAppMaintenanceRunner()
    : content(uiText(QStringLiteral("title_default_maintenance"))),
      title(uiText(QStringLiteral("title_default_maintenance"))) {}

void GlobalAppMaintenanceRunner::setMainWindowDataController(MainWindowDataController* controller) {
    mainWindowDataController = controller;
}

void GlobalAppMaintenanceRunner::setGameWindowDataController(GameWindowDataController* controller) {
    gameWindowDataController = controller;
}

void GlobalAppMaintenanceRunner::setMaintenanceMessage(QString msg) {
    if (!msg.isEmpty()) {
        content = msg;
    }
    title = uiText(QStringLiteral("title_default_maintenance"));
}

bool GlobalAppMaintenanceRunner::check() {
    // Both pointers are QPointers and turn null when their controller is destroyed, which is why
    // showMaintenance() tests them again after the reply.
    return mainWindowDataController && gameWindowDataController;
}

void GlobalAppMaintenanceRunner::startOperator() {
    auto* request = new Apis::Gamer::GetGlobalApplicationMaintenance();
    request->comboToken = BusinessDataSource::instance()->comboToken();
    request->deviceModel = BusinessDataOperator::getDeviceModel();
    connect(
        request, &Apis::Gamer::GetGlobalApplicationMaintenance::finished, this,
        [this, request](bool succeed) {
            // Only non-empty fields replace the stored text. With the message "Back soon" set
            // earlier, a notice with a title but no content shows the new title above "Back soon";
            // a failed request leaves both texts as they were.
            if (succeed) {
                const gamer::GlobalApplicationMaintenance& notice = request->resp.application_maintenance();
                if (!notice.title().empty()) {
                    title = QString::fromStdString(notice.title());
                }
                if (!notice.content().empty()) {
                    content = QString::fromStdString(notice.content());
                }
            }
            request->deleteLater();
            showMaintenance();
        },
        Qt::QueuedConnection);
    // The request dies with the runner when the reply never comes.
    connect(this, &QObject::destroyed, request, &QObject::deleteLater);
    // A false return is handled as a request that will bring no reply: the object is deleted at
    // once and the notice appears with the stored text.
    if (!request->request()) {
        delete request;
        showMaintenance();
    }
}

void GlobalAppMaintenanceRunner::showMaintenance() {
    NimbraWindowManager* windows = NimbraApp::instance()->windowManager();
    // The game comes first when its window is the current one; otherwise the notice goes to the
    // launcher.
    if (gameWindowDataController && windows != nullptr && windows->isGameWindowCurrent()) {
        GameWindowOverlayController* overlay = windows->gameOverlayController();
        if (overlay == nullptr) {
            // Nothing can show the notice now; the runner goes, so a later answer can
            // be shown.
            LOG_ERROR("Game window overlay controller unexpected.");
            emit finishedBusiness();
            return;
        }
        // The game is stopped before the box appears. The result is only logged, so the notice is
        // shown even if stopping did not succeed.
        const bool stopped = gameWindowDataController->stopCoreGame();
        // The callback may run after the runner is gone, so it holds a QPointer and does nothing
        // once that is null. The launcher branch does the same.
        const QPointer<GlobalAppMaintenanceRunner> self(this);
        overlay->showAlertMessageBox(title, content, QStringLiteral("退出应用"), [self] {
            if (self) {
                self->quit();
            }
        });
        LOG_INFO(
            "Global app maintenance on game, exit game result:{}, title:{}, "
            "content:{}.",
            stopped, title, content);
        return;
    }
    if (mainWindowDataController) {
        const QPointer<GlobalAppMaintenanceRunner> self(this);
        mainWindowDataController->showSingleButtonMessageBox(
            title, content, QStringLiteral("退出应用"),
            [self] {
                if (self) {
                    self->quit();
                }
            },
            true);
        LOG_INFO("On global app maintenance, title:{}, content:{}.", title, content);
    }
}

void GlobalAppMaintenanceRunner::quit() {
    // The quit request goes out first, while the runner still counts as running.
    emit triggerQuitApp();
    emit finishedBusiness();
}

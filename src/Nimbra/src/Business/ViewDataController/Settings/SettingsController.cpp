#include "Business/ViewDataController/Settings/SettingsController.h"

#include "Logging/Logging.h"
#include "View/Settings/SettingsView.h"

namespace Business::Settings {

SettingsController::SettingsController(QObject* parent) : QObject(parent) {}

void SettingsController::bindView(View::Settings::SettingsView* settingsView) {
    view = settingsView;
    if (view) {
        connect(view, &View::Settings::SettingsView::closed, this, &SettingsController::dialogClosed);
    }
}

void SettingsController::dialogClosed() {
    emit requestClose();
}

void SettingsController::changedGameScreenshotSaveDirectory_slot() {
    LOG_INFO("Settings: choose the screenshot folder again.");
}

}  // namespace Business::Settings

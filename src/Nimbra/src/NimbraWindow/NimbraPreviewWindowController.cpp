#include "NimbraWindow/NimbraPreviewWindowController.h"

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Logging/Logging.h"

NimbraPreviewWindowController::NimbraPreviewWindowController(QObject* parent) : QObject(parent) {}

void NimbraPreviewWindowController::showPreviewWindow(QSize) {
    // The preview window comes with the game window's own subsystem.
    LOG_VIEW_CALL();
}

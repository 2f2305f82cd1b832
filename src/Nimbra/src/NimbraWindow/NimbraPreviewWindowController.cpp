#include "NimbraWindow/NimbraPreviewWindowController.h"

NimbraPreviewWindowController::NimbraPreviewWindowController(QObject* parent) : QObject(parent) {}

#include "NimbraWindow/NimbraWindowController.h"

NimbraWindowController::NimbraWindowController(QObject* parent) : QObject(parent) {}

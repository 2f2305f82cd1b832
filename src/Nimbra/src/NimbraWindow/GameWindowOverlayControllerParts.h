#pragma once

// What the files of GameWindowOverlayController share: feature switches, the game-window scaler
// and the settings-opening report, each with its fallback while the application object (or
// the part of it) does not exist.

#include <QString>

#include "Business/ReportWorker/InGameReportWorker.h"
#include "Config/FunctionSwitchCenter.h"
#include "Config/TextCenter.h"
#include "NimbraApp.h"
#include "NimbraWindow/NimbraWindowController.h"

namespace OverlayParts {

// Off without a feature-switch centre.
inline bool functionEnabled(int id) {
    NimbraApp* app = NimbraApp::instance();
    FunctionSwitchCenter* switches = app != nullptr ? app->functionSwitchCenter() : nullptr;
    return switches != nullptr && switches->isFunctionEnabled(id);
}

inline NimbraWindowScaler* scaler() {
    return NimbraWindowScaler::instance();
}

// The design value unscaled without a scaler.
inline int byWidth(int value, bool bounded = false, int a = 0, int b = 0, int c = 0) {
    NimbraWindowScaler* s = scaler();
    return s != nullptr ? s->scaleByWidth(value, bounded, a, b, c) : value;
}

inline int byHeight(int value, bool bounded = false, int a = 0, int b = 0, int c = 0) {
    NimbraWindowScaler* s = scaler();
    return s != nullptr ? s->scaleByHeight(value, bounded, a, b, c) : value;
}

inline int bySize(int value, int minimum, int upper) {
    NimbraWindowScaler* s = scaler();
    return s != nullptr ? s->scaleBySize(value, minimum, upper) : value;
}

// The hover board was opened: 1 from the ball, 2 by a shortcut, 3 from the bad-network notice.
inline void reportOpen(int source) {
    HoverBallSettingStartReportWorker report;
    report.reportStart(source);
}

}  // namespace OverlayParts

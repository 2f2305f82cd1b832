/*
 * Looks up the game-window scaler on each call, so nothing is cached here and a scaler created
 * later takes effect.
 */
#include "NimbraWindow/GameOverlayComponents/OverlayScale.h"

#include <algorithm>
#include <climits>

#include "NimbraWindow/NimbraWindowController.h"

namespace OverlayScale {

int sH(int value) {
    NimbraWindowScaler* scaler = NimbraWindowScaler::instance();
    return scaler != nullptr ? scaler->scaleByHeight(value, false, 0, 0, 0) : value;
}

int sW(int value) {
    NimbraWindowScaler* scaler = NimbraWindowScaler::instance();
    return scaler != nullptr ? scaler->scaleByWidth(value, false, 0, 0, 0) : value;
}

// The minimum holds without a scaler too: sS(8, 10) then gives 10, while sH(8) gives 8.
int sS(int value, int minimum) {
    NimbraWindowScaler* scaler = NimbraWindowScaler::instance();
    return scaler != nullptr ? scaler->scaleBySize(value, minimum, INT_MAX) : std::max(value, minimum);
}

}  // namespace OverlayScale

#pragma once

// Design sizes of the widgets over the game (given for a 1920 x 1080 game window), scaled by the
// game-window scaler. Without a scaler the design value stands.
namespace OverlayScale {

int sH(int value);
int sW(int value);
int sS(int value, int minimum);

}  // namespace OverlayScale

#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>

// What the X server shows, read back on a connection of the test's own, and the player's pointer
// through the server (XTEST), which hands its events to whichever window the server finds there.
// All of it goes through $DISPLAY.
namespace OverlayScreen {

// Moves the pointer to a place of the screen.
void movePointer(QPoint global);
// Presses or releases the left button where the pointer is.
void pressButton(bool down);

// The rectangle of the screen (root coordinates) as the server shows it; null when it cannot be read.
QImage grab(const QRect& rect);
// The window's bounding shape in its own coordinates (its whole rectangle when it has none set);
// empty while the window is not mapped.
QRegion boundingShape(unsigned long window);
// The window's input shape, clipped to its bounding shape as the server does; empty while unmapped.
QRegion inputShape(unsigned long window);

}  // namespace OverlayScreen

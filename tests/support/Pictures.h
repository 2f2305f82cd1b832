#pragma once

#include <QByteArray>

namespace TestSupport {

// A GIF whose logical screen is width x height with one 1 x 1 frame at its corner: the size a
// picture reader reports is the frame's, the memory its decode takes is the screen's.
QByteArray gifOnScreen(quint16 width, quint16 height);

}  // namespace TestSupport

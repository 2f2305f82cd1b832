#pragma once

#include <QRegion>

namespace InstallerTest {

// The bounding shape the X server gives a top-level window, in the window's own pixels; an empty
// region when the display cannot be asked.
QRegion windowShape(unsigned long window);

}  // namespace InstallerTest

#pragma once

#include <QString>

namespace win {

// The full path of the running program's own file, from /proc/self/exe. Readable before any Qt
// application exists.
QString moduleFileName();
// Tests point it at another file (an installer image); an empty path returns to the program's own.
void setModuleFileNameForTest(const QString& path);

}  // namespace win

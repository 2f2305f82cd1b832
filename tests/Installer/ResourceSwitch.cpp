/*
 * Registers and unregisters compiled-in Qt resources for tests that need one to be absent; the
 * registration holds for the whole process, so each removal needs its restore before other tests
 * run.
 */
#include "ResourceSwitch.h"

#include <QtGlobal>

// The resource macros name functions at global scope.
static void cleanupStyle() { Q_CLEANUP_RESOURCE(installer_style); }
static void initStyle() { Q_INIT_RESOURCE(installer_style); }
static void cleanupLanguages() { Q_CLEANUP_RESOURCE(installer_languages); }
static void initLanguages() { Q_INIT_RESOURCE(installer_languages); }

namespace InstallerTest {

void removeStyleResource() { cleanupStyle(); }
void restoreStyleResource() { initStyle(); }
void removeLanguageResource() { cleanupLanguages(); }
void restoreLanguageResource() { initLanguages(); }

}  // namespace InstallerTest

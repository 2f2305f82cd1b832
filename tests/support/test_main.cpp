#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>
#include <QApplication>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "TempHome.h"

namespace {

// For every web view of a test and of the programs it starts: no sandbox (the suite runs as root, where
// the web engine refuses one, and as users whose kernel may not allow one) and no GPU, the switches
// given kept.
void useWebEngineTestEnvironment() {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.split(' ').contains("--disable-gpu")) {
        flags = flags.isEmpty() ? QByteArray("--disable-gpu") : flags + " --disable-gpu";
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

}  // namespace

// Every test executable: a Qt application on the offscreen platform (or the one named by
// NIMBRA_TEST_PLATFORM) and a throwaway home folder, so no test touches the real per-user files.
int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    const QByteArray platform = qEnvironmentVariableIsSet("NIMBRA_TEST_PLATFORM")
                                    ? qgetenv("NIMBRA_TEST_PLATFORM")
                                    : QByteArray("offscreen");
    qputenv("QT_QPA_PLATFORM", platform);
    useWebEngineTestEnvironment();
    // Web engine tests need a shared GL context before the application exists; the others make
    // none. Mesa unloads its GL driver when the last GL display closes, and the leak checker then
    // finds the driver's blocks under no module it can name or suppress.
    if (dlopen("libQt5WebEngineCore.so.5", RTLD_NOW | RTLD_NOLOAD)) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
#if defined(__SANITIZE_ADDRESS__)
        // Kept loaded, its blocks stay reachable.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#endif
    }
    int result = 0;
    {
        TestSupport::TempHome home;
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    // The HTTP worker pools live with the process, as in the client, which ends with _exit too:
    // static destructors (Qt's regular-expression stacks among them) must not run under a pool
    // thread that is still logging.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(result);
}

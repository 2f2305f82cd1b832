// A play session's game window on the display and at the scale its environment names (DISPLAY,
// QT_SCALE_FACTOR), for the tests that read that display back: the session starts on the recording
// core, its first frame arrives, and once the window is up and active the probe prints
//   window <X window id> active <0|1> geometry <x> <y> <w> <h> screen <x> <y> <w> <h> ratio <r>
//   call <text>      one line for each call the core received, in order
//   ready
// and stays until its input ends. Argument: "full-screen" or "windowed" (1280 x 720).
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Business/ViewDataController/GameWindowDataController.h"
#include "CallLog.h"
#include "Config/ConfigCenter.h"
#include "GameSessionFixture.h"
#include "NimbraApp.h"
#include "NimbraSDK/NimbraEventHandler.h"
#include "NimbraWindow/NimbraWindow.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "View/MainWindowController.h"

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "full-screen") != 0 && std::strcmp(argv[1], "windowed") != 0)) {
        std::fprintf(stderr, "usage: game_window_probe full-screen|windowed\n");
        return 2;
    }
    QApplication app(argc, argv);
    ConfigCenter* config = ConfigCenter::instance();
    config->setGameWindowSize(QSize(1280, 720));
    config->setGameWindowExclusiveFullscreen(std::strcmp(argv[1], "full-screen") == 0);
    // The first-use guide is done: its mask would lie over the window.
    config->setHoverBoardGuideVisible(false);

    BusinessTest::CallLog log;
    BusinessTest::SessionBridge bridge{log};
    MainWindowController launcher;
    NimbraWindowController windows;
    NimbraWindowManager manager;
    NimbraApp::ComponentScope scope;
    scope.setNimbraSdkWrapper(&bridge)
        .setMainWindowController(&launcher)
        .setWindowController(&windows)
        .setWindowManager(&manager);
    // The game opens from the launcher, on its screen.
    manager.showMainWindow();
    GameWindowDataController controller;
    if (!controller.startGame("c2Vzc2lvbg==", "sid", qMakePair(QString("alias"), QString("node")))) {
        std::fprintf(stderr, "the start was refused\n");
        return 1;
    }
    bridge.handler->onFirstFrame();
    NimbraWindow* window = windows.gameWindowIfAny();
    // Up, active and settled: the window manager's answers and the full-screen move come as events.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000 &&
           (window == nullptr || !window->isActiveWindow() || waited.elapsed() < 500)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    if (window == nullptr) {
        std::fprintf(stderr, "no game window\n");
        return 1;
    }
    const QRect geometry = window->geometry();
    const QRect screen = window->screen() != nullptr ? window->screen()->geometry() : QRect();
    std::printf("window %llu active %d geometry %d %d %d %d screen %d %d %d %d ratio %g\n",
                static_cast<unsigned long long>(window->nativeWindowHandle()),
                window->isActiveWindow() ? 1 : 0, geometry.x(), geometry.y(), geometry.width(),
                geometry.height(), screen.x(), screen.y(), screen.width(), screen.height(),
                window->devicePixelRatioF());
    for (const QString& call : log.names()) {
        std::printf("call %s\n", call.toUtf8().constData());
    }
    std::printf("ready\n");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    app.exec();
    controller.stopGame();
    return 0;
}

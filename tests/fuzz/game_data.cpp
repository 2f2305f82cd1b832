// A message of the in-game SDK on the game-data channel, as the session controller's dispatcher reads
// it while a session runs: deciphered, parsed, and answered by the call interceptors, the local data
// store, the picture receiver and the web view, or forwarded to the account SDK. With the first byte
// odd the rest is the channel's payloads as they arrive, one a line; with it even the rest is one
// deciphered message, enciphered here with the channel key as the game's SDK does.
#include <QApplication>
#include <QByteArray>
#include <memory>

#include "Business/ViewDataController/GameWindowDataController.h"
#include "CallLog.h"
#include "Config/ConfigCenter.h"
#include "Config/Deployment.h"
#include "GameSessionFixture.h"
#include "MachineDoubles.h"
#include "NimbraApp.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "NimbraWindow/NimbraWindowManager.h"
#include "System/AesHelper.h"
#include "Utils/PathHelper.h"
#include "client_files.h"
#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"
#include "win/library.h"

namespace {

using namespace BusinessTest;

struct Session {
    CallLog log;
    SessionBridge bridge{log};
    NimbraWindowController windows;
    NimbraWindowManager manager;
    FunctionSwitchCenterDouble switches;
    OstrelSDKWrapper sdk;
    NimbraApp::ComponentScope scope;
    std::unique_ptr<GameWindowDataController> controller;
    QByteArray key;

    void start() {
        if (!controller->startGame("c2Vzc2lvbg==", "sid", qMakePair(QString("alias"), QString("node")))) {
            abort();
        }
        QCoreApplication::processEvents();
    }
};

Session* session;

void resetSdk() {
    static const win::LibraryHandle library = win::loadLibrary(QStringLiteral(GAME_DATA_SDK_DIR "/libOstrelSDK.so"));
    reinterpret_cast<void (*)()>(win::getProcAddress(library, "GameDataSdkReset"))();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("NIMBRA_DEPLOYMENT", NIMBRA_SOURCE_DIR "/deployment/deployment.ini");
    fuzz::startClientApp<QApplication>(argc, argv);
    session = new Session;
    session->key = Deployment::instance()->secret(QStringLiteral("GAME_DATA_CHANNEL_KEY")).toUtf8();
    if (!session->sdk.loadSdk(0, "bz6w", "zh-cn", "device", GAME_DATA_SDK_DIR, QString(), "Nimbra", "maker",
                              PathHelper::configDir(), 9)) {
        abort();
    }
    session->scope.setNimbraSdkWrapper(&session->bridge)
        .setWindowController(&session->windows)
        .setWindowManager(&session->manager)
        .setOstrelSdkWrapper(&session->sdk)
        .setFunctionSwitchCenter(&session->switches);
    ConfigCenter::instance()->setSaveGameScreenshotDirectory(QString::fromStdString((fuzz::scratch() / "shots").string()));
    session->controller = std::make_unique<GameWindowDataController>();
    session->start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // A logout function ends the session; the next message finds a new one.
    if (!session->controller->isSessionLive()) {
        session->start();
    }
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    QList<QByteArray> payloads;
    if (data[0] & 1) {
        payloads = rest.split('\n');
    } else {
        std::string error;
        payloads << AesHelper::encryptBytes(rest, session->key, &error).toBase64();
    }
    for (const QByteArray& payload : payloads) {
        session->bridge.handler->onGameData("SDK", payload.constData(), unsigned(payload.size()));
        QCoreApplication::processEvents();
    }
    if (SessionCore* core = session->bridge.current()) {
        core->gameData.clear();
    }
    session->log.clear();
    resetSdk();
    fuzz::clear(fuzz::scratch() / "shots");
    return 0;
}

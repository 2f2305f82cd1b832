// The account SDK's notifications and its answers to the agreement check, the login and the logout,
// as the client's bridge and its view data controller read them, from the SDK's own thread. Each
// line is one: its first byte's low two bits pick a notification (0) or the answer to the agreement
// check (1), the login (2) or the logout (3); the rest is the text. A login answered with ret 0 and
// an object keeps that object as the sign-in data, any other answer none.
#include <QApplication>
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

#include "SdkTestSupport.h"
#include "Utils/PathHelper.h"
#include "client_files.h"

namespace {

SdkTest::OpenWrapper* wrapper;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startClientApp<QApplication>(argc, argv);
    wrapper = new SdkTest::OpenWrapper;
    if (!wrapper->loadSdk(0, "bz6w", "zh-cn", "device", SdkTest::libraryDir("recording_sdk"), QString(), "Nimbra",
                          "maker", PathHelper::configDir(), 9)) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SdkTest::resetRecording();
    wrapper->clearLoginInfo();
    for (const QByteArray& line : QByteArray(reinterpret_cast<const char*>(data), int(size)).split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        const QByteArray text = line.mid(1);
        switch (line[0] & 3) {
            case 0:
                wrapper->onSdkNotification(QString::fromUtf8(text));
                break;
            case 1:
                wrapper->checkUserAgreement(wrapper->userAgreementParams(0));
                SdkTest::answer("launch_show_user_agreement_with_parameters", text.constData());
                break;
            case 2: {
                wrapper->clearLoginInfo();
                wrapper->login();
                SdkTest::answer("login_login", text.constData());
                const QJsonObject answer = QJsonDocument::fromJson(text).object();
                const QJsonValue ret = answer.value("ret");
                const bool kept = ret.isDouble() && ret.toDouble() == 0 && answer.value("data").isObject();
                if (wrapper->loginInfo() != (kept ? answer.value("data").toObject() : QJsonObject())) {
                    abort();
                }
                break;
            }
            default:
                wrapper->logout();
                SdkTest::answer("login_logout", text.constData());
                break;
        }
        QCoreApplication::processEvents();
    }
    return 0;
}

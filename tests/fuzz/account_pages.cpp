// The sign-in steps' pages as their controllers read the account SDK's page data: the new device's
// page (its description), the mail code page (the masked mail put into the SDK's text), and the code
// pages before a second identity entry by phone or by mail (two texts), each drawn once filled. The
// first byte's low two bits pick the page in that order; the rest is its text, or its two texts
// split at the first line break.
#include <QApplication>
#include <QByteArray>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>

#include "client_files.h"
#include "ostrel_sdk_view/pages/OstrelSDKRealNameControllers.h"
#include "ostrel_sdk_view/pages/OstrelSDKVerificationControllers.h"
#include "ostrel_sdk_view/pages/PassportVerificationBaseWidget.h"

namespace {

using namespace OstrelSdkQtView;

// The SDK's texts the pages read by number.
class Texts : public ostrel_sdk::IOstrelSDKUIContext {
public:
    const char* text(const int& id) override {
        static const std::map<int, std::string> texts = {
            {65, "短信验证码"}, {67, "发送"},       {68, "邮件验证码"}, {74, "再次发送"},     {97, "新设备安全验证"},
            {171, "发往%s，请查收%s"}, {231, "其他验证"}, {243, "身份安全验证"}, {244, "改用邮箱"}, {245, "改用手机"},
            {251, "邮箱验证"}};
        const auto found = texts.find(id);
        return found == texts.end() ? nullptr : strdup(found->second.c_str());
    }
    void reserved() override {}
    void releaseText(const char* text) override { std::free(const_cast<char*>(text)); }
};

Texts texts;

// A page and its controller for the run, as the client keeps them; each input shows the page afresh.
template <typename Page, typename Controller>
struct Step {
    Step() {
        page.resize(420, 520);
        controller.setWidget(&page);
        controller.setContext(&texts);
    }
    template <typename Show>
    void show(Show call) {
        call(controller);
        QCoreApplication::processEvents();
        (void)page.grab();
    }
    Page page;
    Controller controller;
};

Step<PassportDeviceVerificationWidget, OstrelSDKDeviceVerificationController>* device;
Step<PassportVerifyMailWidget, OstrelSDKVerifyMailDialogController>* mail;
Step<PassportSRNGrantPhoneWidget, OstrelSDKSRNGrantPhoneController>* grantPhone;
Step<PassportSRNGrantMailWidget, OstrelSDKSRNGrantMailController>* grantMail;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startClientApp<QApplication>(argc, argv);
    device = new std::remove_pointer_t<decltype(device)>;
    mail = new std::remove_pointer_t<decltype(mail)>;
    grantPhone = new std::remove_pointer_t<decltype(grantPhone)>;
    grantMail = new std::remove_pointer_t<decltype(grantMail)>;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    const int split = rest.indexOf('\n');
    const QByteArray first = split < 0 ? rest : rest.left(split);
    const QByteArray second = split < 0 ? QByteArray() : rest.mid(split + 1);
    switch (data[0] & 3) {
        case 0:
            device->show([&](auto& controller) { controller.show(rest.constData(), {}, {}, {}, {}); });
            break;
        case 1:
            mail->show([&](auto& controller) { controller.showVerifyMail(rest.constData(), {}, {}, {}, {}); });
            break;
        case 2:
            grantPhone->show([&](auto& controller) { controller.show(first.constData(), second.constData(), {}, {}, {}); });
            break;
        default:
            grantMail->show([&](auto& controller) { controller.show(first.constData(), second.constData(), {}, {}, {}); });
            break;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

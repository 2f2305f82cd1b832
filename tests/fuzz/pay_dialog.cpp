// The cashier of the account SDK as its dialog reads the SDK's data: the pay parameters of a show
// (product, currency, the amount in hundredths) and the notices that follow (loading, the order's
// code, expired, failed, paid), then drawn. The first byte's low two bits are the pay type of the
// show; the rest is the show's parameters on the first line, then one notice a line, its first byte's
// low three bits the notice type and the rest its JSON.
#include <QApplication>
#include <QByteArray>
#include <QList>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "client_files.h"
#include "ostrel_sdk_view/pages/OstrelSDKPayDialogController.h"

namespace {

// The SDK's texts the cashier reads by number.
class Texts : public ostrel_sdk::IOstrelSDKUIContext {
public:
    const char* text(const int& id) override {
        static const std::map<int, std::string> texts = {
            {37, "二维码加载失败，请刷新重试"}, {119, "支付"}, {120, "支付宝"}, {129, "支付成功"},
            {133, "微信支付"}, {183, "请使用手机扫码支付"}, {285, "打开支付宝扫一扫"}, {286, "打开微信扫一扫"}};
        const auto found = texts.find(id);
        return found == texts.end() ? nullptr : strdup(found->second.c_str());
    }
    void reserved() override {}
    void releaseText(const char* text) override { std::free(const_cast<char*>(text)); }
};

Texts texts;
// One cashier for the run, as the client keeps one; each input shows it afresh.
OstrelSdkQtView::OstrelSDKPayDialogController* dialog;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startClientApp<QApplication>(argc, argv);
    dialog = new OstrelSdkQtView::OstrelSDKPayDialogController;
    dialog->setContext(&texts);
    dialog->resize(540, 360);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const QList<QByteArray> lines = QByteArray(reinterpret_cast<const char*>(data) + 1, int(size - 1)).split('\n');
    dialog->show(data[0] & 3, lines.first().constData(), [](int, const char*) {}, [] {});
    QCoreApplication::processEvents();
    for (int i = 1; i < lines.size(); ++i) {
        if (!lines[i].isEmpty()) {
            dialog->notify(unsigned(uint8_t(lines[i][0])) & 7, lines[i].mid(1).constData());
            QCoreApplication::processEvents();
        }
    }
    (void)dialog->grab();
    dialog->hide();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

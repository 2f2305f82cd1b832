// The QR-code sign-in page's data from the account SDK, as its controller reads it: the code's
// address, the apps that can scan it and their icons in Base64, decoded on the thread pool. With the
// first byte odd the rest is the SDK's notices, one a line: a line's first byte's low three bits the
// notice type, the rest its JSON text. With it even the rest is an icon file, sent Base64-encoded as
// the game app's icon once a notice has named the app.
#include <QApplication>
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include "client_files.h"
#include "ostrel_sdk_view/pages/OstrelSDKQRLoginDialogController.h"
#include "ostrel_sdk_view/pages/OstrelSDKQRLoginWidget.h"

namespace {

constexpr unsigned kApps = 6;
constexpr unsigned kAppIcons = 7;

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One page for the run, as the client keeps one; each input starts it afresh.
OstrelSdkQtView::OstrelSDKQRLoginWidget* page;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startClientApp<QApplication>(argc, argv);
    page = new OstrelSdkQtView::OstrelSDKQRLoginWidget;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    OstrelSdkQtView::OstrelSDKQRLoginDialogController controller;
    controller.setWidget(page);
    // The controller posts every notice to the GUI thread and decodes icons on the pool.
    const auto notify = [&](unsigned type, const QByteArray& json) {
        controller.notify(type, json.constData());
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    };
    if (data[0] & 1) {
        page->reset();
        for (const QByteArray& line : rest.split('\n')) {
            if (!line.isEmpty()) {
                notify(unsigned(uint8_t(line[0])) & 7, line.mid(1));
            }
        }
    } else {
        // The app's label stays from the last icon file, as it does while a code is shown.
        if (page->information()->appLabel(QStringLiteral("qr_game_name")) == nullptr) {
            notify(kApps, compact({{"qr_game_name", "game"}}));
        }
        notify(kAppIcons, compact({{"qr_game_icon_base64", QString::fromLatin1(rest.toBase64())}}));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

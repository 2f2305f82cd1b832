#pragma once

#include <QImage>
#include <QPointer>

#include <atomic>
#include <functional>

#include "ostrel_sdk_view/bridge/OstrelSDKAbstractController.h"
#include "ostrelsdk/ostrel_sdk.h"

namespace OstrelSdkQtView {

class OstrelSDKQRLoginWidget;

// Drives the QR-code sign-in page through the SDK's numbered states; the SDK's function objects
// travel with the step posted to the GUI thread, where the page's clicks read them.
class OstrelSDKQRLoginDialogController : public OstrelSDKLoginAbstractController,
                                         public ostrel_sdk::IOstrelSDKQRLoginDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKQRLoginDialogController(QObject* parent = nullptr);
    void setWidget(QWidget* widget) override;

    void notify(unsigned type, const char* json) override;
    void show(const char* text, ostrel_sdk::VoidCallback refresh, ostrel_sdk::VoidCallback switchLogin,
              ostrel_sdk::VoidCallback close) override;
    // The page exists, shown or not.
    bool isShowing() override;
    void hide() override;

    // The default icon of an app key.
    static QString defaultIcon(const QString& appKey);
    // An app icon from its Base64 field, at most the target's size; null when the data is no picture
    // or its header declares more than 256 x 256 pixels.
    static QImage decodeAppIcon(const QByteArray& base64, const QSize& target);

protected slots:
    void clickedEnterGame_slot() override {}
    void clickedSwitchLogin_slot();
    void clickedRefreshQRCode_slot();

private:
    void dispatch(unsigned type, const QString& text);
    void showApps(const QString& text);
    void decodeIcons(const QString& text);

    QPointer<OstrelSDKQRLoginWidget> page;
    // Set on the GUI thread; read from any thread.
    std::atomic<bool> pageAlive{false};
    std::function<void()> switchLoginCallback;
    std::function<void()> refreshCallback;
};

}  // namespace OstrelSdkQtView

#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>

#include "ostrel_sdk_view/kit/BaseRoundedDialog.h"
#include "ostrelsdk/ostrel_sdk.h"

class QPushButton;

namespace OstrelSdkQtView {

class OstrelSDKPaymentInformationWidget;
class OstrelSDKPaymentLoadFailedWidget;
class OstrelSDKPaySucceedWidget;

// The cashier dialog: information (1), load failed (2) and succeeded (3) pages and a back button.
class OstrelSDKPaymentDialog : public BaseRoundedDialog {
    Q_OBJECT
public:
    explicit OstrelSDKPaymentDialog(QWidget* parent = nullptr);

    void setPage(int page);
    void setBackButtonVisible(bool visible);
    // 1 to 3, 0 when none is shown.
    int currentPage() const;
    OstrelSDKPaymentInformationWidget* informationPage() const { return information; }
    OstrelSDKPaymentLoadFailedWidget* loadFailedPage() const { return loadFailed; }
    OstrelSDKPaySucceedWidget* succeededPage() const { return succeeded; }
    QPushButton* backButtonWidget() const { return backButton; }

signals:
    void clickedBack();

protected:
    OstrelSDKPaymentInformationWidget* information = nullptr;
    OstrelSDKPaymentLoadFailedWidget* loadFailed = nullptr;
    OstrelSDKPaySucceedWidget* succeeded = nullptr;
    QList<QWidget*> pages;
    QPushButton* backButton = nullptr;
};

// The SDK's pay dialog: shows what the SDK reports, asks it for QR codes and reports the outcome.
class OstrelSDKPayDialogController : public OstrelSDKPaymentDialog, public ostrel_sdk::IOstrelSDKPayDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKPayDialogController(QWidget* parent = nullptr);

    void notify(unsigned type, const char* json) override;
    void show(int payType, const char* params, std::function<void(int, const char*)> onRequestQrCode,
              ostrel_sdk::VoidCallback onBack) override;
    void hide() override;
    bool isShowing() override;

    // The price as the page writes it: "￥" for CNY (or none), else the code; hundredths with two digits.
    static QString currencySymbol(const QString& currency);
    static QString amountText(qint64 hundredths);
    // The amount member of the params: empty for a value outside the 32-bit range or not finite, as
    // for params that cannot be read.
    static QString amountText(const QJsonValue& amount);

signals:
    void requestShowPaymentDialog(QWidget* widget);
    void triggerPaymentDialogHide(QString params);

public slots:
    void clickedPayOption_slot(int payType);
    void clickedRefreshQRCode_slot();
    void clickedBackToGame_slot();
    void clickedBack_slot();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fillInformation();
    void requestQrCode();
    void hideOnGuiThread();
    QString sdkText(int id) const { return QString::fromStdString(text(id)); }

    int payType = 0;
    QString params;
    bool result = false;
    // An outcome is owed from a show until the hide that reports it.
    bool outcomeOwed = false;
    // The options are made once, with the SDK's texts of that moment; the client has one controller.
    bool optionsPending = true;
    std::function<void(int, const char*)> onRequestQrCode;
    ostrel_sdk::VoidCallback onBack;
    std::atomic<bool> visibleFlag{false};
};

}  // namespace OstrelSdkQtView

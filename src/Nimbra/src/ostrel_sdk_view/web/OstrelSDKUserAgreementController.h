#pragma once

#include <QPointer>
#include <QString>

#include <functional>

#include "ostrel_sdk_view/bridge/OstrelSDKAbstractController.h"
#include "ostrelsdk/ostrel_sdk.h"

namespace OstrelSdkQtView {

class PassportUserAgreementAbstractWidget;

// Drives the agreement page for the SDK: fills it from the SDK's texts and hands the player's clicks
// back through the SDK's function objects.
class OstrelSDKUserAgreementController : public OstrelSDKAbstractController,
                                         public ostrel_sdk::IOstrelSDKUserAgreementDialogBase {
    Q_OBJECT
public:
    explicit OstrelSDKUserAgreementController(QObject* parent = nullptr);

    void setWidget(QWidget* widget) override;

    void showAgreementPage(bool alternativeTitle, ostrel_sdk::VoidCallback userAgreement,
                           ostrel_sdk::VoidCallback privacy, ostrel_sdk::VoidCallback minorsPrivacy,
                           ostrel_sdk::VoidCallback accept, ostrel_sdk::VoidCallback refuse) override;
    void setThirdPrivacyCallback(ostrel_sdk::VoidCallback thirdPrivacy) override;
    void hideAgreementPage() override;
    bool isAgreementPageShowing() override;

    // The template's "%s" markers filled, in order, with the four links; markers beyond the fourth are left.
    static QString agreementParagraph(const QString& templateText, const QString& userAgreementLink,
                                      const QString& privacyLink, const QString& minorsPrivacyLink,
                                      const QString& thirdPrivacyLink);

protected slots:
    void clickAcceptButton_slot();
    void clickRefuseButton_slot();
    void clickedProtocol_slot(QString protocolKey);

private:
    struct Callbacks {
        std::function<void()> userAgreement;
        std::function<void()> privacy;
        std::function<void()> minorsPrivacy;
        std::function<void()> accept;
        std::function<void()> refuse;
    };
    void fill(bool alternativeTitle);
    QString sdkText(int id) const;
    QString link(const QString& key, int textId) const;

    const QString userAgreementKey = QStringLiteral("userAgreementKey");
    const QString privacyKey = QStringLiteral("privacyKey");
    const QString minorsPrivacyKey = QStringLiteral("minorsPrivacyKey");
    const QString thirdPrivacyKey = QStringLiteral("thirdPrivacyKey");
    QPointer<PassportUserAgreementAbstractWidget> page;
    // Written and read on the GUI thread only: the SDK's calls hand them over in the posted step.
    std::function<void()> userAgreementCallback;
    std::function<void()> privacyCallback;
    std::function<void()> minorsPrivacyCallback;
    std::function<void()> acceptCallback;
    std::function<void()> refuseCallback;
    std::function<void()> thirdPrivacyCallback;
};

}  // namespace OstrelSdkQtView

#pragma once

#include <QString>

#include "ostrel_sdk_view/bridge/OstrelSDKWrapper.h"
#include "ostrel_sdk_view/bridge/PassportContainerDialog.h"
#include "ostrel_sdk_view/bridge/SdkViewDataController.h"
#include "ostrel_sdk_view/pages/OstrelSDKControllers.h"
#include "ostrel_sdk_view/web/OstrelSDKUserAgreementController.h"

namespace SdkTest {

// The folder of one of the test's SDK libraries: "no_export", "null_object", "recording_sdk".
QString libraryDir(const QString& kind);
// The recording library's calls since its last reset, one a line.
QString recordedCalls();
void resetRecording();
// Answers the recorded command from a thread of the library's own; false when none is pending.
bool answer(const char* command, const char* text);

// The view data controller with its controllers in reach, and with controllers left out on demand.
class OpenViewDataController : public OstrelSdkQtView::SdkViewDataController {
public:
    using SdkViewDataController::SdkViewDataController;
    bool createControllers() override;

    bool withoutSecondRealName = false;
    bool withoutUiTool = false;
    OstrelSdkQtView::OstrelSDKAccountLoginController* accountLogin() const { return accountLoginController; }
    OstrelSdkQtView::OstrelSDKUserAgreementController* userAgreement() const { return userAgreementController; }
    OstrelSdkQtView::OstrelSDKVerifyMailDialogController* verifyMail() const { return verifyMailController; }
    OstrelSdkQtView::OstrelSDKSRNGrantPhoneController* grantPhone() const { return srnGrantPhoneController; }
};

class OpenWrapper : public OstrelSDKWrapper {
public:
    using OstrelSDKWrapper::OstrelSDKWrapper;
    OpenViewDataController* view = nullptr;
    bool withoutSecondRealName = false;
    bool withoutUiTool = false;

protected:
    OstrelSdkQtView::SdkViewDataController* createViewDataController() override;
};

}  // namespace SdkTest

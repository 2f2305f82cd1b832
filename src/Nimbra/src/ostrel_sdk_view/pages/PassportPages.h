#pragma once

#include "ostrel_sdk_view/kit/PassportBaseWidget.h"
#include "ostrel_sdk_view/pages/PassportPhoneLoginWidget.h"
#include "ostrel_sdk_view/pages/PassportRealNameWidget.h"
#include "ostrel_sdk_view/pages/PassportSafePhoneWidget.h"
#include "ostrel_sdk_view/pages/PassportVerificationBaseWidget.h"

// The container pages; those still to be filled in are empty panels of their size.
namespace OstrelSdkQtView {

class OstrelSDKQRLoginWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit OstrelSDKQRLoginWidget(QWidget* parent = nullptr);
};

}  // namespace OstrelSdkQtView

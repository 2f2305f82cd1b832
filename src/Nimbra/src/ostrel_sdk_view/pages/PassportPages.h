#pragma once

#include "ostrel_sdk_view/kit/PassportBaseWidget.h"
#include "ostrel_sdk_view/pages/PassportPhoneLoginWidget.h"
#include "ostrel_sdk_view/pages/PassportSafePhoneWidget.h"
#include "ostrel_sdk_view/pages/PassportVerificationBaseWidget.h"

// The container pages; those still to be filled in are empty panels of their size.
namespace OstrelSdkQtView {

class PassportRealNameWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit PassportRealNameWidget(QWidget* parent = nullptr);
};

class PassportSecondRealNameWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit PassportSecondRealNameWidget(QWidget* parent = nullptr);
};

class PassportSRNGrantPhoneWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit PassportSRNGrantPhoneWidget(QWidget* parent = nullptr);
};

class PassportSRNGrantMailWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit PassportSRNGrantMailWidget(QWidget* parent = nullptr);
};

class OstrelSDKQRLoginWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit OstrelSDKQRLoginWidget(QWidget* parent = nullptr);
};

}  // namespace OstrelSdkQtView

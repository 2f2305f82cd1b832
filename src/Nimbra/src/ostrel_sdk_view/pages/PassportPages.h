#pragma once

#include "ostrel_sdk_view/kit/PassportBaseWidget.h"

// The container pages whose contents come with their own controllers: each is an empty panel of its size.
namespace OstrelSdkQtView {

class PassportPhoneLoginWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit PassportPhoneLoginWidget(QWidget* parent = nullptr);
};

class PassportDeviceVerificationWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit PassportDeviceVerificationWidget(QWidget* parent = nullptr);
};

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

class PassportVerifyMailWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit PassportVerifyMailWidget(QWidget* parent = nullptr);
};

class PassportSafePhoneWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit PassportSafePhoneWidget(QWidget* parent = nullptr);
};

class OstrelSDKQRLoginWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit OstrelSDKQRLoginWidget(QWidget* parent = nullptr);
};

}  // namespace OstrelSdkQtView

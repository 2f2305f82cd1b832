#include "ostrel_sdk_view/pages/PassportPages.h"

namespace OstrelSdkQtView {

PassportPhoneLoginWidget::PassportPhoneLoginWidget(QWidget* parent) : PassportBaseWidget(parent) {
    setBorderRadius(12);
    setFixedSize(448, 420);
}

PassportDeviceVerificationWidget::PassportDeviceVerificationWidget(QWidget* parent) : PassportBaseWidget(parent) {
    setBorderRadius(12);
    setFixedSize(448, 268);
}

PassportRealNameWidget::PassportRealNameWidget(QWidget* parent) : PassportBaseWidget(parent) {
    setBorderRadius(12);
    setFixedSize(448, 320);
}

PassportSecondRealNameWidget::PassportSecondRealNameWidget(QWidget* parent) : PassportBaseWidget(parent) {
    setBorderRadius(12);
    setFixedSize(448, 348);
}

PassportSRNGrantPhoneWidget::PassportSRNGrantPhoneWidget(QWidget* parent) : PassportBaseWidget(parent) {
    setBorderRadius(12);
    setFixedSize(448, 348);
}

PassportSRNGrantMailWidget::PassportSRNGrantMailWidget(QWidget* parent) : PassportBaseWidget(parent) {
    setBorderRadius(12);
    setFixedSize(448, 348);
}

PassportVerifyMailWidget::PassportVerifyMailWidget(QWidget* parent) : PassportBaseWidget(parent) {
    setBorderRadius(12);
    setFixedSize(448, 268);
}

PassportSafePhoneWidget::PassportSafePhoneWidget(QWidget* parent) : PassportBaseWidget(parent) {
    setBorderRadius(12);
    setFixedSize(448, 296);
}

OstrelSDKQRLoginWidget::OstrelSDKQRLoginWidget(QWidget* parent) : PassportBaseWidget(parent) {
    setBorderRadius(12);
    setFixedSize(448, 420);
}

}  // namespace OstrelSdkQtView

#include "ostrel_sdk_view/pages/PassportPages.h"

namespace OstrelSdkQtView {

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

OstrelSDKQRLoginWidget::OstrelSDKQRLoginWidget(QWidget* parent) : PassportBaseWidget(parent) {
    setBorderRadius(12);
    setFixedSize(448, 420);
}

}  // namespace OstrelSdkQtView

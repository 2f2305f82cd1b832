/*
 * Gives the QR sign-in page its fixed 448 x 420 size and rounded corners.
 */
#include "ostrel_sdk_view/pages/PassportPages.h"

namespace OstrelSdkQtView {

OstrelSDKQRLoginWidget::OstrelSDKQRLoginWidget(QWidget* parent) : PassportBaseWidget(parent) {
    setBorderRadius(12);
    setFixedSize(448, 420);
}

}  // namespace OstrelSdkQtView

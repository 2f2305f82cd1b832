#pragma once

#include "ostrel_sdk_view/kit/PassportBaseWidget.h"
#include "ostrel_sdk_view/pages/OstrelSDKQRLoginWidget.h"
#include "ostrel_sdk_view/pages/PassportPhoneLoginWidget.h"
#include "ostrel_sdk_view/pages/PassportRealNameWidget.h"
#include "ostrel_sdk_view/pages/PassportSafePhoneWidget.h"
#include "ostrel_sdk_view/pages/PassportVerificationBaseWidget.h"

// The container's pages, all in one include.

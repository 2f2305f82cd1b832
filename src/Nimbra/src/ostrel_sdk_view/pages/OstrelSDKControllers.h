#pragma once

// The controllers of the SDK's pages and popups, each in its own file.
#include "ostrel_sdk_view/bridge/OstrelSDKAbstractController.h"
#include "ostrel_sdk_view/pages/OstrelSDKAccountLoginController.h"
#include "ostrel_sdk_view/pages/OstrelSDKLogoutTipsController.h"
#include "ostrel_sdk_view/pages/OstrelSDKPayDialogController.h"
#include "ostrel_sdk_view/pages/OstrelSDKPhoneLoginController.h"
#include "ostrel_sdk_view/pages/OstrelSDKQRLoginDialogController.h"
#include "ostrel_sdk_view/pages/OstrelSDKRealNameControllers.h"
#include "ostrel_sdk_view/pages/OstrelSDKUIToolController.h"
#include "ostrel_sdk_view/pages/OstrelSDKVerificationControllers.h"
#include "ostrel_sdk_view/pages/PassportPages.h"
#include "ostrelsdk/ostrel_sdk.h"

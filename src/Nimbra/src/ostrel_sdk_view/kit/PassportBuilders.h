#pragma once

#include "WidgetBuilders/CheckBoxBuilder.h"
#include "WidgetBuilders/LabelBuilder.h"
#include "WidgetBuilders/PushButtonBuilder.h"

// The account pages style their widgets with the shared builder family.
namespace OstrelSdkQtView {
namespace WidgetBuilders = ::WidgetBuilders;
}  // namespace OstrelSdkQtView

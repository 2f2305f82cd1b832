#pragma once

namespace OstrelSdkQtView {

// Registers the account pages' pictures (":/passport/..."); the linker drops the resource data of a
// static library unless something asks for it. Any number of calls; GUI thread.
void registerPassportResources();

}  // namespace OstrelSdkQtView

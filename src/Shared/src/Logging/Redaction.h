#pragma once

#include <QString>

namespace Logging {

// The text with the values of token keys ("sign" and any key holding "token", in any letter case)
// replaced by "***", in JSON members and in query, form and cookie pairs. For URLs, bodies and
// records that reach logs or telemetry.
QString redactTokens(const QString& text);

}  // namespace Logging

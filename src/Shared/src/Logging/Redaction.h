#pragma once

#include <QString>

class QUrl;

namespace Logging {

// The text with the values of token keys ("sign", "sdk_param" and any key holding "token", in any
// letter case) replaced by "***", in JSON members and in query, form and cookie pairs. For URLs,
// bodies and records that reach logs or telemetry.
QString redactTokens(const QString& text);
// The URL fully percent-encoded, then redacted: in its decoded form a value holding a space would
// end the match early and leave the rest of the token in the text.
QString redactTokens(const QUrl& url);

}  // namespace Logging

#include "Logging/Redaction.h"

#include <QRegularExpression>
#include <QUrl>

namespace Logging {

namespace {

// sdk_param is the Base64 of the dispatch item, which holds the session's game token.
const QString kKey = QStringLiteral(R"((?:[\w.\-]*token[\w.\-]*|sign|sdk_param))");

// Per thread: pool threads redact at the same time.
const QRegularExpression& jsonMember() {
    thread_local const QRegularExpression re(
        QStringLiteral(R"(("%1"\s*:\s*)(?:"(?:[^"\\]|\\.)*"|[^\s,}\]]+))").arg(kKey),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& pair() {
    thread_local const QRegularExpression re(QStringLiteral(R"((^|[?&;\s])(%1=)[^&#;\s"]*)").arg(kKey),
                                             QRegularExpression::CaseInsensitiveOption);
    return re;
}

}  // namespace

QString redactTokens(const QString& text) {
    QString out = text;
    out.replace(jsonMember(), QStringLiteral(R"(\1"***")"));
    out.replace(pair(), QStringLiteral(R"(\1\2***)"));
    return out;
}

QString redactTokens(const QUrl& url) {
    return redactTokens(url.toString(QUrl::FullyEncoded));
}

}  // namespace Logging

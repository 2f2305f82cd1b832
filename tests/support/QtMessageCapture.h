#pragma once

#include <QString>
#include <QStringList>

namespace TestSupport {

// Collects Qt's messages (qDebug to qFatal, from any thread) while it lives, instead of printing
// them; the handler it replaced comes back afterwards. One at a time.
class QtMessageCapture {
public:
    QtMessageCapture();
    ~QtMessageCapture();
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    QStringList messages() const;
    int count(const QString& text) const;
};

}  // namespace TestSupport

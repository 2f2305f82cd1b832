#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace TestSupport {

// Collects the client's log lines (message text only) from the default logger while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    // The number of lines that contain the text.
    int count(const QString& text) const;

    class Sink;

private:
    std::shared_ptr<Sink> sink;
};

}  // namespace TestSupport

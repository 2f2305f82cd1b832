#pragma once

#include <QString>

#include <memory>

namespace spdlog {
class logger;
}

// Makes the client's log lines readable in the test: while it lives, the default logger writes into memory.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QString text() const;
    int count(const QString& line) const { return text().count(line); }

    class Sink;

private:
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

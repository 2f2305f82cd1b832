#pragma once

#include <QString>
#include <QtGlobal>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>

// fmt support for Qt texts, so log statements take QString arguments directly.
template <>
struct fmt::formatter<QString> : fmt::formatter<fmt::string_view> {
    template <typename Ctx>
    auto format(const QString& s, Ctx& ctx) const -> decltype(ctx.out()) {
        const QByteArray utf8 = s.toUtf8();
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(utf8.constData(), utf8.size()), ctx);
    }
};

template <>
struct fmt::formatter<QByteArray> : fmt::formatter<fmt::string_view> {
    template <typename Ctx>
    auto format(const QByteArray& s, Ctx& ctx) const -> decltype(ctx.out()) {
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(s.constData(), s.size()), ctx);
    }
};

namespace Logging {

// The part of a compile-time file path after the last separator.
constexpr const char* sourceBaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/') {
            base = p + 1;
        }
    }
    return base;
}

long processId();

template <typename... Args>
void write(spdlog::level::level_enum level, const char* file, int line, fmt::format_string<Args...> format,
           Args&&... args) {
    spdlog::logger* logger = spdlog::default_logger_raw();
    if (!logger->should_log(level)) {
        return;
    }
    logger->log(level, "[{}] [{}:{}] {}", processId(), sourceBaseName(file), line,
                fmt::format(format, std::forward<Args>(args)...));
}

// A logger with the daily file sink of filePath and the debugger-output sink, registered under name.
// Throws spdlog::spdlog_ex when the file cannot be opened or the name is taken.
std::shared_ptr<spdlog::logger> createDefaultLogger(std::string name, std::string filePath);

// The debugger-output sink on its own: the fallback when no log file can be opened.
std::shared_ptr<spdlog::logger> createDebuggerOnlyLogger(std::string name);

}  // namespace Logging

#define LOG_TRACE(...) ::Logging::write(::spdlog::level::trace, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_DEBUG(...) ::Logging::write(::spdlog::level::debug, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_INFO(...) ::Logging::write(::spdlog::level::info, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_WARN(...) ::Logging::write(::spdlog::level::warn, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_ERROR(...) ::Logging::write(::spdlog::level::err, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_CRITICAL(...) ::Logging::write(::spdlog::level::critical, __FILE__, __LINE__, __VA_ARGS__)

class QMessageLogContext;
void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// Owns the client log: opening it writes the start banner, destroying it the end banner.
class LogStructor {
public:
    explicit LogStructor(const char* logFilePath);
    virtual ~LogStructor();
    LogStructor(const LogStructor&) = delete;
    LogStructor& operator=(const LogStructor&) = delete;

    static spdlog::level::level_enum toSpdlogLevel(int debugToolLevel);
    static void applyDebuggerLogLevel();

private:
    qint64 callbackId = 0;
};

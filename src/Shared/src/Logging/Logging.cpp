/*
 * Sets up the process-wide spdlog logger that the LOG macros write to and takes it down again.
 * LogStructor opens the daily file, falls back to standard error if that fails, and then follows
 * the level reported by the remote debugger server through a callback. Its destructor undoes these
 * steps and leaves a console logger behind, so logging keeps working afterwards. Qt's own messages
 * can be led into the same log through qtMessageHandler.
 */
#include "Logging/Logging.h"

#include <QMessageLogContext>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <unistd.h>

#include "Debug/RemoteDebuggerServer.h"
#include "Logging/DailyFileSink.h"

namespace Logging {

namespace {
constexpr std::size_t kMaxLogFiles = 30;

// Stands in for the debugger output: every formatted line goes to the standard error stream.
std::shared_ptr<spdlog::sinks::sink> debuggerSink() {
    return std::make_shared<spdlog::sinks::stderr_sink_mt>();
}
}  // namespace

long processId() {
    static const long pid = static_cast<long>(::getpid());
    return pid;
}

std::shared_ptr<spdlog::logger> createDefaultLogger(std::string name, std::string filePath) {
    // The sink opens its file on construction, so a failure throws before a logger is registered
    // and the name stays free for the fallback.
    auto file = std::make_shared<DailyFileSink>(std::move(filePath), kMaxLogFiles);
    auto logger = std::make_shared<spdlog::logger>(std::move(name), spdlog::sinks_init_list{file, debuggerSink()});
    spdlog::register_logger(logger);
    return logger;
}

std::shared_ptr<spdlog::logger> createDebuggerOnlyLogger(std::string name) {
    auto logger = std::make_shared<spdlog::logger>(std::move(name), debuggerSink());
    spdlog::register_logger(logger);
    return logger;
}

}  // namespace Logging

namespace {
constexpr char kClientLoggerName[] = "-";
}

LogStructor::LogStructor(const char* logFilePath) {
    callbackId = 0;
    // A logger of an earlier LogStructor in this process would make the registration fail.
    spdlog::drop(kClientLoggerName);
    std::shared_ptr<spdlog::logger> logger;
    std::string openError;
    try {
        logger = Logging::createDefaultLogger(kClientLoggerName, logFilePath ? logFilePath : "");
    } catch (const spdlog::spdlog_ex& e) {
        // Kept for later, since it can be logged only once the fallback logger is in place.
        openError = e.what();
        logger = Logging::createDebuggerOnlyLogger(kClientLoggerName);
    }
    spdlog::set_default_logger(logger);
    spdlog::flush_on(spdlog::level::err);
    // Lines below error reach the file within a second too: a reader tailing the log sees them, and a
    // killed client loses at most the last second.
    spdlog::flush_every(std::chrono::seconds(1));
    // Applies the current level straight away; the callback registered next handles later changes.
    applyDebuggerLogLevel();
    callbackId = Debug::RemoteDebuggerServer::instance()->addCallback(&LogStructor::applyDebuggerLogLevel);
    LOG_INFO("*************************** Log Start ********************************");
    if (!openError.empty()) {
        LOG_ERROR("The log file cannot be opened, logging to the debugger output only: {}", openError);
    }
}

LogStructor::~LogStructor() {
    LOG_INFO("*************************** Log End ********************************");
    // Flushing is automatic from error level up, so the end banner, an info line, needs an
    // explicit flush.
    spdlog::default_logger_raw()->flush();
    spdlog::flush_every(std::chrono::seconds::zero());  // stops the flushing thread
    Debug::RemoteDebuggerServer::instance()->removeCallback(callbackId);
    // Later lines go to a console logger again, and the file is closed.
    spdlog::drop(kClientLoggerName);
    // Logging::write dereferences the default logger without a null check, so a replacement must
    // be installed after the drop.
    spdlog::set_default_logger(
        std::make_shared<spdlog::logger>("", std::make_shared<spdlog::sinks::stdout_color_sink_mt>()));
}

// Values without a case, such as 0, 3 or 8, give info.
spdlog::level::level_enum LogStructor::toSpdlogLevel(int debugToolLevel) {
    switch (debugToolLevel) {
        case 1: return spdlog::level::trace;
        case 2: return spdlog::level::debug;
        case 4: return spdlog::level::warn;
        case 5: return spdlog::level::err;
        case 6: return spdlog::level::critical;
        case 7: return spdlog::level::off;
        default: return spdlog::level::info;
    }
}

// Static, so it can be registered as a callback without an object. set_level also stores the level
// as spdlog's global one, beyond the loggers that exist now.
void LogStructor::applyDebuggerLogLevel() {
    const auto level = toSpdlogLevel(Debug::RemoteDebuggerServer::instance()->logLevel());
    spdlog::apply_all([level](const std::shared_ptr<spdlog::logger>& l) { l->set_level(level); });
    spdlog::set_level(level);
}

void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Qt may leave file and function null; they then print as "[]-[]". The three-argument arg()
    // substitutes in one pass, so a "%1" inside the message stays as it is.
    const QString text = QStringLiteral("\n[%1]-[%2] %3")
                             .arg(QString::fromUtf8(context.file ? context.file : ""),
                                  QString::fromUtf8(context.function ? context.function : ""), message);
    switch (type) {
        case QtDebugMsg: LOG_DEBUG("{}", text); break;
        case QtInfoMsg: LOG_INFO("{}", text); break;
        case QtWarningMsg: LOG_WARN("{}", text); break;
        case QtCriticalMsg:
        // Fatal messages are logged as errors, the level at which LogStructor has the file
        // flushed, so the line is written out before Qt ends the process.
        case QtFatalMsg: LOG_ERROR("{}", text); break;
    }
}

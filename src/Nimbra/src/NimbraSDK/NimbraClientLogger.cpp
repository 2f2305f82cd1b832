/*
 * Connects the core's log callback to a spdlog logger registered under one fixed name.
 * Construction finds or creates that logger and writes a start banner; log then maps the core's
 * severity to a spdlog level and forwards the text, and destruction writes the end banner. If no
 * logger could be obtained, the object stays usable and drops the lines it is given.
 */
#include "NimbraSDK/NimbraClientLogger.h"

#include <QCoreApplication>

#include <spdlog/spdlog.h>

#include <string>

#include "Logging/Logging.h"
#include "Utils/PathHelper.h"

namespace NimbraSDKWrapperSpace {

namespace {

constexpr const char* kLoggerName = "core";

// A core line ends with a full stop of its own; the banners do not.
void writeCore(spdlog::logger& logger, spdlog::level::level_enum level, int line, const std::string& text,
               bool fullStop = true) {
    // The file and line name the call in this bridge, not the place in the core that logged.
    logger.log(level, "[{}] [{}:{}] {}{}", Logging::processId(), Logging::sourceBaseName(__FILE__), line, text,
               fullStop ? "." : "");
}

}  // namespace

NimbraClientLogger::NimbraClientLogger() {
    const QString path =
        QStringLiteral("%1/corvell.log").arg(PathHelper::logsDir(QCoreApplication::applicationName()));
    try {
        // The "core" logger stays registered once made, so a second bridge in one process reuses it.
        logger = spdlog::get(kLoggerName);
        if (!logger) {
            logger = Logging::createDefaultLogger(kLoggerName, path.toLocal8Bit().toStdString());
        }
    } catch (const std::exception& error) {
        LOG_ERROR("Create core logger failed: {}.", error.what());
        // Picks up a logger that was registered under the name in the meantime; otherwise this
        // stays null.
        logger = spdlog::get(kLoggerName);
    }
    if (logger) {
        logger->set_level(spdlog::level::trace);
        writeCore(*logger, spdlog::level::info, __LINE__,
                  "***************************Corvell Log Start ********************************", false);
    }
}

NimbraClientLogger::~NimbraClientLogger() {
    if (logger) {
        writeCore(*logger, spdlog::level::info, __LINE__,
                  "***************************Corvell Log End ********************************", false);
        // The registry still holds the logger after the reset, so buffered lines are flushed
        // explicitly here.
        logger->flush();
        logger.reset();
    }
}

void NimbraClientLogger::log(corvell::IClientLogger::Type type, const char* text, int length) {
    if (!logger || text == nullptr || length < 0) {
        return;
    }
    spdlog::level::level_enum level;
    switch (type) {
    case corvell::IClientLogger::Debug:
        level = spdlog::level::debug;
        break;
    case corvell::IClientLogger::Info:
        level = spdlog::level::info;
        break;
    case corvell::IClientLogger::Warning:
        level = spdlog::level::warn;
        break;
    case corvell::IClientLogger::Error:
        level = spdlog::level::err;
        break;
    default:
        return;
    }
    // The length bounds the text, so no terminating null is needed: "abcdef" with length 3 is
    // written as "abc.".
    writeCore(*logger, level, __LINE__, std::string(text, static_cast<size_t>(length)));
}

}  // namespace NimbraSDKWrapperSpace

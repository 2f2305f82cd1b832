/*
 * Swaps spdlog's default logger for one that writes into a string, and puts the earlier logger
 * back at the end.
 */
#include "LogCapture.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <string>

// Lines may come from the SDK's thread while the test reads them.
class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::string lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

protected:
    // The base class already holds the mutex here, so this must not lock it again; lines() is
    // called from outside and has to.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        text_.append(formatted.data(), formatted.size());
    }
    void flush_() override {}

private:
    std::string text_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger()) {
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    // A new logger starts at info level and would drop debug and trace lines.
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() { spdlog::set_default_logger(previous_); }

QString LogCapture::text() const { return QString::fromStdString(sink_->lines()); }

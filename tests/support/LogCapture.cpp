#include "LogCapture.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>

namespace TestSupport {

// Lines may come from any thread while the test reads them.
class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    QStringList lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return kept;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        kept << QString::fromUtf8(msg.payload.data(), static_cast<int>(msg.payload.size()));
    }
    void flush_() override {}

private:
    QStringList kept;
};

LogCapture::LogCapture() : sink(std::make_shared<Sink>()) {
    auto logger = spdlog::default_logger();
    for (auto& existing : logger->sinks()) {
        existing->set_level(spdlog::level::warn);
    }
    logger->sinks().push_back(sink);
    logger->set_level(spdlog::level::trace);
}

LogCapture::~LogCapture() {
    auto logger = spdlog::default_logger();
    auto& sinks = logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
    logger->set_level(spdlog::level::info);
}

QStringList LogCapture::lines() const {
    return sink->lines();
}

int LogCapture::count(const QString& text) const {
    int n = 0;
    for (const QString& line : lines()) {
        n += line.contains(text) ? 1 : 0;
    }
    return n;
}

}  // namespace TestSupport

#include "LogCapture.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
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

namespace {

// The captures hang off one sink that stays in the logger: the logger's own sink list is not safe
// to change while a pool thread logs, the distributing sink's list is (it takes the lock a line
// being written holds).
std::shared_ptr<spdlog::sinks::dist_sink_mt> captures() {
    static const auto sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
    return sink;
}

}  // namespace

LogCapture::LogCapture() : sink(std::make_shared<Sink>()) {
    auto logger = spdlog::default_logger();
    const auto all = captures();
    auto& sinks = logger->sinks();
    for (auto& existing : sinks) {
        if (existing != all) {
            existing->set_level(spdlog::level::warn);
        }
    }
    // Once per logger; a replaced default logger gets it again.
    if (std::find(sinks.begin(), sinks.end(), all) == sinks.end()) {
        sinks.push_back(all);
    }
    all->add_sink(sink);
    logger->set_level(spdlog::level::trace);
}

LogCapture::~LogCapture() {
    captures()->remove_sink(sink);
    spdlog::default_logger()->set_level(spdlog::level::info);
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

/*
 * Pushes records through LogStream and checks where they arrive: at the external logger set on
 * SlsLogger, or on stderr when there is none. The fixture installs a logger that stores each
 * record, and some tests put their own in its place. The logger and the UTC switch belong to the
 * whole process, so TearDown puts both back. As time and thread id vary, the tests strip them off
 * or search past them.
 */
#include "common/log_stream.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "common/cloud_logger.h"

namespace {

struct Received {
    int type;
    std::string text;
    size_t length;
};

class LogStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        common::SlsLogger::resetForTest();
        // The logger captures the fixture, so it must not stay installed once the fixture is gone.
        // It is set after the reset so that it is the one in place when the test starts.
        common::SlsLogger::setExternalLogger([this](int type, const char* text, size_t length) {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back({type, std::string(text, length), length});
            // The byte just past the given length has to be zero, so that a logger may also treat
            // the text as a C string.
            EXPECT_EQ(text[length], '\0');
        });
    }
    void TearDown() override {
        common::SlsLogger::resetForTest();
        common::Alog::setUtcTime(false);
    }

    std::vector<Received> received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

    std::mutex mutex_;
    std::vector<Received> received_;
};

// "[YYYY-MM-DD HH:MM:SS.mmm][tid]" at the start of a record; returns what follows it.
bool stripTimeAndThread(std::string& text) {
    // A d stands for one digit and every other character for itself. The shape ends with the
    // bracket that opens the thread id, whose number of digits is not fixed.
    const std::string shape = "[dddd-dd-dd dd:dd:dd.ddd][";
    if (text.size() < shape.size()) {
        return false;
    }
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : shape[i] != text[i]) {
            return false;
        }
    }
    size_t end = shape.size();
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
        ++end;
    }
    // The thread id needs at least one digit and a closing bracket. On failure the text is left
    // unchanged.
    if (end == shape.size() || end >= text.size() || text[end] != ']') {
        return false;
    }
    text.erase(0, end + 1);
    return true;
}

TEST_F(LogStreamTest, EveryPushReachesTheExternalLoggerOnceWithTypeTextAndLength) {
    for (int type = 0; type < 4; ++type) {
        common::LogStream::push(type, "/some/dir/source_file.cpp", 40 + type,
                                "corvell::CorvellImpl::startGame", "value %d of %s", type, "four");
    }
    const std::vector<Received> got = received();
    ASSERT_EQ(got.size(), 4u);
    for (int type = 0; type < 4; ++type) {
        EXPECT_EQ(got[type].type, type);
        EXPECT_EQ(got[type].length, got[type].text.size());
        std::string rest = got[type].text;
        ASSERT_TRUE(stripTimeAndThread(rest)) << got[type].text;
        // Only the file name is left of the path. For type 2 the rest is
        // "[source_file.cpp:42][corvell::CorvellImpl::startGame] value 2 of four".
        EXPECT_EQ(rest, "[source_file.cpp:" + std::to_string(40 + type) +
                            "][corvell::CorvellImpl::startGame] value " + std::to_string(type) + " of four");
    }
}

TEST_F(LogStreamTest, ALongRecordArrivesWhole) {
    // The end marker comes after 5000 characters, so formatting into a smaller fixed buffer would
    // lose it.
    const std::string big(5000, 'x');
    common::LogStream::push(1, "f.cpp", 1, "f", "%s|end", big.c_str());
    const std::vector<Received> got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].text.find(big + "|end"), std::string::npos);
}

TEST_F(LogStreamTest, ANewLoggerReplacesTheOldOneAndNoneWritesToStderr) {
    int second = 0;
    // This logger refers to a local variable, so it has to be removed before the test returns;
    // setting null below does that.
    common::SlsLogger::setExternalLogger([&](int, const char*, size_t) { ++second; });
    common::LogStream::push(2, "f.cpp", 1, "f", "to the second");
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(second, 1);

    common::SlsLogger::setExternalLogger(nullptr);
    testing::internal::CaptureStderr();
    common::LogStream::push(3, "f.cpp", 7, "g", "on stderr");
    const std::string err = testing::internal::GetCapturedStderr();
    // On stderr a record ends with a line break.
    EXPECT_NE(err.find("[f.cpp:7][g] on stderr\n"), std::string::npos) << err;
    EXPECT_EQ(second, 1);
}

TEST_F(LogStreamTest, ALoggerForSomeTypesGetsOnlyThoseAndTheNextLoggerGetsAllAgain) {
    std::vector<int> masked;
    // Bit n of the mask lets type n through: bits 1 and 3 make binary 1010, so types 0 and 2 are
    // dropped.
    common::SlsLogger::setExternalLogger([&](int type, const char*, size_t) { masked.push_back(type); },
                                         (1u << 1) | (1u << 3));
    for (int type = 0; type < 4; ++type) {
        common::LogStream::push(type, "f.cpp", 1, "f", "type %d", type);
    }
    EXPECT_EQ(masked, (std::vector<int>{1, 3}));

    std::vector<int> all;
    // Without a mask argument all four types arrive, so the earlier mask does not carry over to a
    // new logger.
    common::SlsLogger::setExternalLogger([&](int type, const char*, size_t) { all.push_back(type); });
    for (int type = 0; type < 4; ++type) {
        common::LogStream::push(type, "f.cpp", 1, "f", "type %d", type);
    }
    EXPECT_EQ(all, (std::vector<int>{0, 1, 2, 3}));

    // A mask of 0 lets nothing through. If it outlasted its logger, the record below would not
    // reach stderr.
    common::SlsLogger::setExternalLogger([](int, const char*, size_t) {}, 0);
    common::SlsLogger::setExternalLogger(nullptr);
    testing::internal::CaptureStderr();
    common::LogStream::push(0, "f.cpp", 9, "g", "debug on stderr");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[f.cpp:9][g] debug on stderr\n"), std::string::npos) << "without a logger every type";
}

// Gives the start of a record's time field, from the opening bracket to the hour, in UTC or local
// time.
std::string hourText(bool utc) {
    const time_t now = time(nullptr);
    tm parts{};
    if (utc) {
        gmtime_r(&now, &parts);
    } else {
        localtime_r(&now, &parts);
    }
    char buffer[32];
    strftime(buffer, sizeof(buffer), "[%Y-%m-%d %H:", &parts);
    return buffer;
}

TEST_F(LogStreamTest, TheTimeFieldFollowsTheUtcSwitch) {
    // A zone far from UTC, so the two clocks differ in the hour.
    const char* oldTz = getenv("TZ");
    // Copied because setenv may change or free the text that getenv returned.
    const std::string saved = oldTz ? oldTz : "";
    // The sign in TZ is reversed, so XST-9 is nine hours ahead of UTC: 20:00 UTC is 05:00 the next
    // day there.
    setenv("TZ", "XST-9", 1);
    tzset();
    for (bool utc : {true, false}) {
        common::Alog::setUtcTime(utc);
        // The hour may turn while the record is being made, so it is read on both sides of the
        // push and either one is accepted.
        const std::string before = hourText(utc);
        common::LogStream::push(1, "f.cpp", 1, "f", "t");
        const std::string after = hourText(utc);
        const std::string text = received().back().text;
        EXPECT_TRUE(text.rfind(before, 0) == 0 || text.rfind(after, 0) == 0) << utc << " " << text;
    }
    // A variable that was not set is removed and not set to empty, because an empty TZ means UTC
    // and not the system's zone.
    if (oldTz) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace

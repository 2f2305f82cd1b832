/*
 * Drives coreLogWrite and the calls that configure logging, then compares the delivered lines with
 * exact text. The fixture puts a recording logger in place with the full filter and swaps the
 * clock and thread id for fixed functions, so the prefix of a line is known in advance. A case
 * then changes one thing, such as the path, the message length, the logger or the type filter, and
 * reads the result back from the logger or from captured standard output. The last case writes
 * from two threads at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "CoreLogFixture.h"
#include "wrapper/core_log.h"

namespace {

using corvell::IClientLogger;
using corvell::ICorvell;

// A std::tm counts years from 1900 and months from 0, so month 4 is May and the prefix reads
// 2024-05-01_10:00:00.
bool mayFirstAtTen(std::tm* out) {
    *out = std::tm{};
    out->tm_year = 2024 - 1900;
    out->tm_mon = 4;
    out->tm_mday = 1;
    out->tm_hour = 10;
    return true;
}

unsigned long long thread77() { return 77; }

class CoreLogTest : public CorvellTest::CoreLogFixture {
protected:
    // The fixed sources go in after the logger is in place and come out before it is removed, so
    // no later test sees the 2024 clock.
    void SetUp() override {
        CoreLogFixture::SetUp();
        corvell::setLogSources(&mayFirstAtTen, &thread77);
    }
    void TearDown() override {
        corvell::setLogSources(nullptr, nullptr);
        CoreLogFixture::TearDown();
    }
};

TEST_F(CoreLogTest, TheLineCarriesTypeTimeThreadAndTheFilesBaseName) {
    // Either kind of slash ends a folder, whichever comes last: "mixed/dir\\a.cpp" must shorten to
    // a.cpp just like the plain name.
    for (const char* file : {"a.cpp", "rtc_apps/corvell/a.cpp", "/abs/dir/a.cpp", "C:\\src\\corvell\\a.cpp",
                             "mixed/dir\\a.cpp"}) {
        logger_.clear();
        corvell::coreLogWrite(IClientLogger::Info, file, 12, "corvell::Test::run", "%s", "hi");
        const auto lines = logger_.lines();
        ASSERT_EQ(lines.size(), 1u) << file;
        EXPECT_EQ(lines[0].type, IClientLogger::Info);
        // The recorded text is exactly the length the sink was given.
        EXPECT_EQ(lines[0].text, "[1][2024-05-01_10:00:00][77](a.cpp:12): hi ") << file;
    }
}

TEST_F(CoreLogTest, ALongMessageIsCutTo8191Characters) {
    const std::string message(10000, 'm');
    corvell::coreLogWrite(IClientLogger::Error, "b.cpp", 3, "f", "%s", message.c_str());
    ASSERT_EQ(logger_.lines().size(), 1u);
    // The limit counts the message alone: the prefix stays whole in front of the 8191 characters,
    // and the closing space still follows them.
    EXPECT_EQ(logger_.lines()[0].text, "[3][2024-05-01_10:00:00][77](b.cpp:3): " + message.substr(0, 8191) + " ");
}

TEST_F(CoreLogTest, AFailedFormatDropsTheLine) {
    // Without a locale, a non-ASCII wide character cannot be converted.
    const wchar_t wide[] = {0xE9, 0};
    // This relies on the program staying in the "C" locale it starts in. A setlocale call to a
    // UTF-8 locale anywhere before would let the conversion succeed and the line appear.
    corvell::coreLogWrite(IClientLogger::Error, "b.cpp", 3, "f", "%ls", wide);
    EXPECT_TRUE(logger_.lines().empty());
}

TEST_F(CoreLogTest, WithoutALoggerTheLineAndALineBreakGoToStandardOutput) {
    ICorvell::setCallbackLog(nullptr);
    testing::internal::CaptureStdout();
    corvell::coreLogWrite(IClientLogger::Warning, "dir/c.cpp", 40, "f", "count %d", 5);
    std::fflush(stdout);
    // The line break belongs to standard output only; the text handed to a logger ends at the
    // space.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[2][2024-05-01_10:00:00][77](c.cpp:40): count 5 \n");
    EXPECT_TRUE(logger_.lines().empty());
}

TEST_F(CoreLogTest, OnlyTheTypesOfTheLastListAreWritten) {
    struct Case {
        std::vector<IClientLogger::Type> filter;
        std::vector<IClientLogger::Type> written;
    } cases[] = {
        {{IClientLogger::Info, IClientLogger::Warning, IClientLogger::Error},
         {IClientLogger::Info, IClientLogger::Warning, IClientLogger::Error}},
        {{}, {}},
        {{IClientLogger::Debug}, {IClientLogger::Debug}},
        {{IClientLogger::Error, IClientLogger::Error, static_cast<IClientLogger::Type>(9)}, {IClientLogger::Error}},
    };
    for (const Case& c : cases) {
        std::vector<IClientLogger::Type> filter = c.filter;
        ICorvell::setCallbackLogTypes(filter.data(), static_cast<unsigned>(filter.size()));
        // Setting the filter can itself log a line, so the logger is emptied before the four
        // writes are counted.
        logger_.clear();
        for (IClientLogger::Type type : {IClientLogger::Debug, IClientLogger::Info, IClientLogger::Warning,
                                         IClientLogger::Error}) {
            corvell::coreLogWrite(type, "d.cpp", 1, "f", "type %d", static_cast<int>(type));
        }
        std::vector<IClientLogger::Type> written;
        for (const auto& line : logger_.lines()) {
            written.push_back(line.type);
        }
        EXPECT_EQ(written, c.written) << "filter of " << c.filter.size();
    }
}

TEST_F(CoreLogTest, TheCallsThatChangeLoggingLogThroughWhatTheySet) {
    IClientLogger::Type infoOnly[] = {IClientLogger::Info};
    ICorvell::setCallbackLogTypes(infoOnly, 1);
    ICorvell::setCallbackLogTypes(nullptr, 0);  // already filtered by the empty list
    // Both calls would leave a line if they logged before changing the filter. Just one is there,
    // because the first logs under the new list, which lets Info through, and the second under the
    // empty one.
    EXPECT_EQ(messages(), std::vector<std::string>{"call setCallbackLogTypes "});

    // Lets Info through again; otherwise the line of the next call would be filtered and the new
    // logger would stay empty.
    ICorvell::setCallbackLogTypes(infoOnly, 1);
    CoreTestSupport::RecordingLogger other;
    ICorvell::setCallbackLog(&other);
    ASSERT_EQ(other.lines().size(), 1u);
    EXPECT_NE(other.lines()[0].text.find("call setCallbackLog "), std::string::npos);
}

TEST_F(CoreLogTest, TwoThreadsLoggingAtOnceKeepTheirLinesWhole) {
    auto write = [](char letter) {
        const std::string message(3000, letter);
        for (int i = 0; i < 300; ++i) {
            corvell::coreLogWrite(IClientLogger::Info, "e.cpp", i, "f", "%s", message.c_str());
        }
    };
    std::thread first(write, 'x');
    std::thread second(write, 'y');
    first.join();
    second.join();
    const auto lines = logger_.lines();
    ASSERT_EQ(lines.size(), 600u);
    for (const auto& line : lines) {
        // The loop counter serves as line number, so the prefix grows from "(e.cpp:0): " to
        // "(e.cpp:299): " and the start of the body has to be searched in each line.
        const std::size_t start = line.text.find("): ") + 3;
        const std::string body = line.text.substr(start, 3000);
        EXPECT_TRUE(body == std::string(3000, 'x') || body == std::string(3000, 'y'));
        // 3000 letters plus the closing space; anything longer would mean text from another line
        // had run into this one.
        EXPECT_EQ(line.text.size(), start + 3001);
    }
}

}  // namespace

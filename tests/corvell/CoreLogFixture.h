#pragma once

#include <gtest/gtest.h>

#include "api/corvell.h"
#include "recording_logger.h"

namespace CorvellTest {

// Every case starts with all four types written to a fresh recording logger, and leaves corvell
// with no logger and the full filter.
class CoreLogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setAllTypes();
        corvell::ICorvell::setCallbackLog(&logger_);
        logger_.clear();
    }
    void TearDown() override {
        corvell::ICorvell::setCallbackLog(nullptr);
        setAllTypes();
    }
    static void setAllTypes() {
        corvell::IClientLogger::Type all[] = {corvell::IClientLogger::Debug, corvell::IClientLogger::Info,
                                              corvell::IClientLogger::Warning, corvell::IClientLogger::Error};
        corvell::ICorvell::setCallbackLogTypes(all, 4);
    }
    // The message parts of the recorded lines, without the "[type][time][thread](file:line): " prefix.
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& line : logger_.lines()) {
            const std::size_t start = line.text.find("): ");
            texts.push_back(start == std::string::npos ? line.text : line.text.substr(start + 3));
        }
        return texts;
    }

    CoreTestSupport::RecordingLogger logger_;
};

}  // namespace CorvellTest

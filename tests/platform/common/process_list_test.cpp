/*
 * Lists process names from a small imitation of /proc in a temporary directory, where odd entries
 * can be staged, and then from the real one. The second test also catches the logged list through
 * an external logger.
 */
#include "common/process_list.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/cloud_logger.h"

namespace {

class ProcessListTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/procXXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root_ = templ;
        common::SlsLogger::resetForTest();
    }
    void TearDown() override {
        common::SlsLogger::resetForTest();
        std::system(("rm -rf " + root_).c_str());
    }
    // A null comm leaves the directory without that file, while an empty one creates the file with
    // nothing in it.
    void process(const std::string& dir, const char* comm) {
        ASSERT_EQ(mkdir((root_ + "/" + dir).c_str(), 0755), 0);
        if (comm) {
            std::ofstream(root_ + "/" + dir + "/comm") << comm;
        }
    }

    std::string root_;
};

TEST_F(ProcessListTest, NamesComeFromCommOfNumericEntriesInPidOrder) {
    process("42", "lumora-test\n");
    process("7", "init\n");
    process("100", "nimbra\n");
    process("self", "not a pid\n");
    process("12x", "neither\n");
    process("55", nullptr);  // ended before its comm was read
    process("56", "");
    // The order is by number: 7, 42, 100, where text order would put 100 first. Entries that are
    // not all digits are skipped, those with no name are left out, and the line break is cut off.
    EXPECT_EQ(common::diagnosis::ProcessListReporter::processNames(root_),
              (std::vector<std::string>{"init", "lumora-test", "nimbra"}));
    EXPECT_TRUE(common::diagnosis::ProcessListReporter::processNames(root_ + "/missing").empty());
}

TEST_F(ProcessListTest, TheRealListHoldsThisProcessAndGoesToTheLog) {
    // Linux thread names take at most 16 bytes with their zero, so 17 is enough.
    char name[17] = {0};
    prctl(PR_GET_NAME, name);
    const auto names = common::diagnosis::ProcessListReporter::processNames();
    EXPECT_NE(std::find(names.begin(), names.end(), std::string(name)), names.end()) << name;

    std::string logged;
    common::SlsLogger::setExternalLogger([&](int type, const char* text, size_t length) {
        EXPECT_EQ(type, 1);
        // Each record replaces the one before, so the prefix and this process's name must arrive
        // in the same record.
        logged.assign(text, length);
    });
    common::diagnosis::ProcessListReporter::logProcessList();
    EXPECT_NE(logged.find("process list("), std::string::npos);
    EXPECT_NE(logged.find(name), std::string::npos) << logged;
}

}  // namespace

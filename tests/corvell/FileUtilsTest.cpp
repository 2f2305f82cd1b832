/*
 * Tests FileUtils::checkFileMd5 through its return value and through what it logs. The fixture
 * writes the bytes to files and the inherited logger collects the lines, which the second test
 * clears before each call to judge it alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "CoreLogFixture.h"
#include "temp_dir.h"
#include "util/file_utils.h"

namespace {

using corvell::FileUtils;

class FileUtilsTest : public CorvellTest::CoreLogFixture {
protected:
    std::string file(const std::string& bytes) {
        const auto path = dir_.path() / ("f" + std::to_string(next_++));
        CoreTestSupport::writeFile(path, bytes);
        return path.string();
    }
    CoreTestSupport::TempDir dir_;
    int next_ = 0;
};

TEST_F(FileUtilsTest, KnownDigestsMatchInLowerCaseOnly) {
    std::string pattern;
    // 12 * 256 = 3072 bytes, three whole blocks of 1024, with each byte value in them, so a zero
    // byte must not end the reading early.
    for (int i = 0; i < 12 * 256; ++i) {
        pattern += static_cast<char>(i % 256);
    }
    struct Case {
        std::string bytes;
        std::string md5;
        bool match;
    } cases[] = {
        {"abc", "900150983cd24fb0d6963f7d28e17f72", true},
        {"", "d41d8cd98f00b204e9800998ecf8427e", true},
        {std::string(1024, 'a'), "c9a34cfc85d982698c6ac89f76071abd", true},  // exactly one block
        {std::string(1025, 'a'), "ae187e1febee2a150b64849c32d566ca", true},
        {pattern, "a52dff8366b1473d2e13edd2415def67", true},
        {"abc", "900150983CD24FB0D6963F7D28E17F72", false},
        {"abd", "900150983cd24fb0d6963f7d28e17f72", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileUtils::checkFileMd5(file(c.bytes), c.md5), c.match) << c.md5 << " for " << c.bytes.size();
    }
    // More than one case uses this digest, so the test asks for at least one such line and looks
    // at the first.
    const auto debug = logger_.linesContaining("md5:[900150983cd24fb0d6963f7d28e17f72]");
    ASSERT_FALSE(debug.empty());
    EXPECT_EQ(debug[0].type, corvell::IClientLogger::Debug);
}

TEST_F(FileUtilsTest, BadArgumentsAreRefusedBeforeReading) {
    const std::string abc = file("abc");
    // Digests of 31, 33 and 0 characters, then a proper one of 32 for a path that does not exist.
    for (const auto& [path, md5] : std::vector<std::pair<std::string, std::string>>{
             {abc, "900150983cd24fb0d6963f7d28e17f7"},
             {abc, "900150983cd24fb0d6963f7d28e17f720"},
             {abc, ""},
             {(dir_.path() / "missing").string(), "900150983cd24fb0d6963f7d28e17f72"}}) {
        logger_.clear();
        EXPECT_FALSE(FileUtils::checkFileMd5(path, md5)) << md5;
        EXPECT_EQ(messages(), std::vector<std::string>{"checkFileMd5 params invaild "}) << md5;
    }
}

}  // namespace

/*
 * Drives the process-wide logger through its static calls, then reads back the records, tags and
 * open sessions it kept. That state outlives a single test, so the fixture clears it before and
 * after each one. Two tests also send records to a file in a temporary directory and read it back
 * once the logger has let go of it. The last test counts the process's sockets and looks through
 * the imported symbols of the object that holds the logger.
 */
#include "common/cloud_logger.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "common/log_stream.h"

namespace {

class CloudLoggerTest : public ::testing::Test {
protected:
    // Resetting before the test as well drops records that other code in the same process may have
    // logged, which would shift the indexes used below.
    void SetUp() override { common::SlsLogger::resetForTest(); }
    void TearDown() override { common::SlsLogger::resetForTest(); }
};

TEST_F(CloudLoggerTest, TagsSessionsAndActionRecordsReadBack) {
    EXPECT_EQ(common::SlsLogger::startAliSlsLog({"http://token/gen_safe_sts_token", "vqz", "vqz-rtcapp-log",
                                                 "endpoint", "vqz-rtcapp-log", ""}),
              0);
    common::SlsLogger::addSlsLogTag("user_id", "u1");
    common::SlsLogger::addSlsLogTag("session_id", "s1");
    // Setting a tag again replaces its value but still adds a record, so three tag records come
    // before the first action at index 3.
    common::SlsLogger::addSlsLogTag("user_id", "u2");
    // The spaces belong to the argument, as the format has none around %s; without them the
    // expected text would run together.
    common::SlsLogger::postActionLog(1, "startGame:%sscreen:(%dx%d)", " game:(1280x720) ", 1920, 1080);
    common::SlsLogger::enterLogSession("function_diagnose");
    common::SlsLogger::postActionLog(3, "Invalid game svr");
    common::SlsLogger::leaveLogSession();
    common::SlsLogger::leaveLogSession();  // none open: nothing happens
    common::SlsLogger::clearSlsLogTag();
    common::SlsLogger::postActionLog(1, "after clear");

    EXPECT_TRUE(common::SlsLogger::tagsForTest().empty());
    EXPECT_TRUE(common::SlsLogger::sessionsForTest().empty());
    const std::vector<common::SlsRecord> records = common::SlsLogger::recordsForTest();
    std::vector<std::string> kinds;
    for (const auto& record : records) {
        kinds.push_back(record.kind);
    }
    // The ten calls after the start leave nine records: the start adds none, and neither does the
    // second leave.
    EXPECT_EQ(kinds, (std::vector<std::string>{"tag", "tag", "tag", "action", "session_enter", "action",
                                               "session_leave", "tags_cleared", "action"}));
    const common::SlsRecord& first = records[3];
    EXPECT_EQ(first.type, 1);
    EXPECT_EQ(first.text, "startGame: game:(1280x720) screen:(1920x1080)");
    // A record carries the tags held when it was posted. Clearing them later leaves this one as it
    // was, while records[8], posted after the clear, has none.
    EXPECT_EQ(first.tags, (std::map<std::string, std::string>{{"session_id", "s1"}, {"user_id", "u2"}}));
    EXPECT_EQ(first.session, "");
    EXPECT_EQ(records[5].type, 3);
    EXPECT_EQ(records[5].session, "function_diagnose");
    EXPECT_TRUE(records[8].tags.empty());
}

TEST_F(CloudLoggerTest, NestedSessionsLeaveInnermostFirst) {
    common::SlsLogger::enterLogSession("outer");
    common::SlsLogger::enterLogSession("inner");
    EXPECT_EQ(common::SlsLogger::sessionsForTest(), (std::vector<std::string>{"outer", "inner"}));
    common::SlsLogger::leaveLogSession();
    common::SlsLogger::postActionLog(1, "x");
    // A record names only the innermost session still open, not the whole stack; with "inner" gone
    // that is "outer".
    EXPECT_EQ(common::SlsLogger::recordsForTest().back().session, "outer");
}

TEST_F(CloudLoggerTest, MemoryKeepsTheNewestRecordsOnly) {
    const size_t extra = 5;
    // Five posts past the limit push out the five oldest, n=0 to n=4, so the front is n=5 and the
    // back is n=kMaxRecords+4.
    for (size_t i = 0; i < common::SlsLogger::kMaxRecords + extra; ++i) {
        common::SlsLogger::postActionLog(1, "n=%zu", i);
    }
    const auto records = common::SlsLogger::recordsForTest();
    ASSERT_EQ(records.size(), common::SlsLogger::kMaxRecords);
    EXPECT_EQ(records.front().text, "n=" + std::to_string(extra));
    EXPECT_EQ(records.back().text, "n=" + std::to_string(common::SlsLogger::kMaxRecords + extra - 1));
}

TEST_F(CloudLoggerTest, ALocalFileGetsOneJsonObjectPerRecord) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/cloudlogXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/cloud.jsonl";
    common::SlsLogConfig config;
    config.localFile = path;
    ASSERT_EQ(common::SlsLogger::startAliSlsLog(config), 0);
    // A bare quote would end the JSON string early, so reading r"1 back through the parser shows
    // that it was escaped, in the tag's own record and in the action's text and tags.
    common::SlsLogger::addSlsLogTag("region_id", "r\"1");
    common::SlsLogger::postActionLog(3, "Testing bandwidth failed, region_id:%s", "r\"1");
    common::SlsLogger::resetForTest();  // closes the file

    std::ifstream in(path);
    std::vector<Json::Value> lines;
    for (std::string line; std::getline(in, line);) {
        Json::Value value;
        std::istringstream stream(line);
        // Each line is parsed by itself, so a record spread over two lines would fail here.
        ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, nullptr)) << line;
        lines.push_back(value);
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["kind"].asString(), "tag");
    EXPECT_EQ(lines[0]["value"].asString(), "r\"1");
    EXPECT_EQ(lines[1]["kind"].asString(), "action");
    EXPECT_EQ(lines[1]["type"].asInt(), 3);
    EXPECT_EQ(lines[1]["text"].asString(), "Testing bandwidth failed, region_id:r\"1");
    EXPECT_EQ(lines[1]["tags"]["region_id"].asString(), "r\"1");
    // The file goes first because rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);
}

TEST_F(CloudLoggerTest, AStoppedLogWritesNoMoreToItsFileAndKeepsRecordsInMemory) {
    char dir[] = "/tmp/cloudlogXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/cloud.jsonl";
    common::SlsLogConfig config;
    config.localFile = path;
    ASSERT_EQ(common::SlsLogger::startAliSlsLog(config), 0);
    common::SlsLogger::postActionLog(1, "before the stop");
    common::SlsLogger::stopAliSlsLog();
    common::SlsLogger::postActionLog(1, "after the stop");
    common::SlsLogger::stopAliSlsLog();  // a second stop does nothing

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // Only the record posted before the stop is in the file; the later one is found in memory
    // alone.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("before the stop"), std::string::npos);
    EXPECT_EQ(common::SlsLogger::recordsForTest().back().text, "after the stop");
    std::remove(path.c_str());
    rmdir(dir);
}

TEST_F(CloudLoggerTest, AnUnopenableFileIsReportedAndRecordsStayInMemory) {
    common::SlsLogConfig config;
    config.localFile = "/nonexistent-dir/cloud.jsonl";
    EXPECT_EQ(common::SlsLogger::startAliSlsLog(config), -1);
    common::SlsLogger::postActionLog(1, "kept");
    EXPECT_EQ(common::SlsLogger::recordsForTest().back().text, "kept");
}

// Each open descriptor is a symbolic link in /proc/self/fd, and a socket's link reads "socket:"
// followed by its inode. The "." and ".." entries are directories, so readlink fails on them and
// they are not counted.
size_t socketCount() {
    size_t count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) {
        // readlink adds no terminating zero; the zeroed buffer and the byte held back supply it.
        char target[256] = {0};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof(target) - 1) > 0 &&
            std::string(target).rfind("socket:", 0) == 0) {
            ++count;
        }
    }
    closedir(dir);
    return count;
}

// The names a shared object needs from others, from its dynamic symbol table.
std::set<std::string> undefinedSymbols(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // A file that can't be read gives no bytes and so an empty set, which the caller must tell
    // apart from a library that needs nothing.
    if (bytes.size() < sizeof(Elf64_Ehdr)) {
        return names;
    }
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    // The whole section table has to lie within the bytes before any entry is indexed.
    if (header->e_shoff + uint64_t(header->e_shnum) * sizeof(Elf64_Shdr) > bytes.size()) {
        return names;
    }
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        // For a dynamic symbol table, sh_link is the index of the section with its names, so it
        // must be below the section count.
        if (sections[i].sh_type != SHT_DYNSYM || sections[i].sh_link >= header->e_shnum) {
            continue;
        }
        const Elf64_Shdr& strings = sections[sections[i].sh_link];
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sections[i].sh_offset);
        for (size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Sym); ++k) {
            // Entry 0 of a symbol table is a reserved blank with no name; the st_name test skips
            // it.
            if (symbols[k].st_shndx == SHN_UNDEF && symbols[k].st_name != 0) {
                names.insert(bytes.data() + strings.sh_offset + symbols[k].st_name);
            }
        }
    }
    return names;
}

TEST_F(CloudLoggerTest, TheLibraryOpensNoSocket) {
    // The test process may already hold sockets, so the counts are compared with each other and
    // not with zero.
    const size_t before = socketCount();
    common::SlsLogger::startAliSlsLog({"http://127.0.0.1:1/gen_safe_sts_token", "vqz", "vqz-rtcapp-log",
                                       "127.0.0.1", "vqz-rtcapp-log", ""});
    common::SlsLogger::addSlsLogTag("k", "v");
    common::SlsLogger::postActionLog(1, "record");
    common::LogStream::push(1, "f.cpp", 1, "f", "line");
    EXPECT_EQ(socketCount(), before);

    Dl_info info{};
    // dladdr turns the function's address into the path of the loaded object that contains it.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&common::SlsLogger::postActionLog), &info), 0);
    const std::set<std::string> needed = undefinedSymbols(info.dli_fname);
    ASSERT_FALSE(needed.empty()) << info.dli_fname;
    // The count above sees only sockets still open. One opened and closed in between would be
    // missed, but calling these functions from another library needs an undefined symbol, which
    // shows here.
    for (const char* name : {"socket", "connect", "sendto", "sendmsg", "send", "getaddrinfo"}) {
        EXPECT_EQ(needed.count(name), 0u) << name << " in " << info.dli_fname;
    }
}

}  // namespace

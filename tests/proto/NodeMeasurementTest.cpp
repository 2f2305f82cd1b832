/*
 * Checks how raw ping records of fixed-size character arrays become a node message and its JSON
 * text. The tests fill records byte by byte, pass them to NodeMeasurement::toText() or build(),
 * and compare the outcome exactly, including field order and number formats. Texts must end at a
 * terminator or at the end of their array, and malformed UTF-8 must come out as replacement
 * characters.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "api/ping_test_result.h"
#include "support/NodeMeasurement.h"

namespace {

// Zeroing the record first terminates shorter texts and leaves the numbers a test does not set at
// 0.
corvell::PingTestResult record(uint32_t id, const std::string& name, const std::string& region,
                               const std::string& node) {
    corvell::PingTestResult r;
    std::memset(&r, 0, sizeof r);
    r.ping_server_id = id;
    // As many bytes as fit, with no terminator when the text fills the field.
    std::memcpy(r.display_name, name.data(), std::min(name.size(), sizeof r.display_name));
    std::memcpy(r.region_id, region.data(), std::min(region.size(), sizeof r.region_id));
    std::memcpy(r.node_id, node.data(), std::min(node.size(), sizeof r.node_id));
    return r;
}

std::string repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += part;
    }
    return out;
}

TEST(NodeMeasurementText, ReadsUnterminatedTextsWithinTheirArrays) {
    // 85 three-byte characters and the first byte of another fill all 256 bytes: no terminator.
    corvell::PingTestResult full = record(7, "", "cn-sh", "node-1");
    // 86 characters are 258 bytes, of which 256 are copied; the lone first byte of the last one
    // becomes a single replacement character.
    std::memcpy(full.display_name, repeat("测", 86).data(), sizeof full.display_name);
    full.province_id = 12;
    full.isp_type = 2;
    full.rtt = 23.5f;
    full.jitter = 1.25f;
    full.loss_rate = 0.0f;
    full.out_of_order = 0.5f;
    corvell::PingTestResult silent = record(4294967295u, "", "", "");
    // This is one beyond 2^53 in size, which a double cannot hold exactly; the expected text keeps
    // every digit by writing the province as a string.
    silent.province_id = -9007199254740993LL;
    silent.rtt = -1.0f;
    const std::vector<corvell::PingTestResult> records = {full, silent};

    const std::string expected =
        R"({"bandwidth":12.5,"ping_results":[)"
        R"({"ping_server_id":7,"display_name":")" +
        repeat("测", 85) + "\xEF\xBF\xBD" +
        R"(","region_id":"cn-sh","province_id":"12","isp_type":2,"rtt":23.5,"loss_rate":0,"jitter":1.25,)"
        R"("out_of_order":0.5,"node_id":"node-1"},)"
        R"({"ping_server_id":4294967295,"display_name":"","region_id":"","province_id":"-9007199254740993",)"
        R"("isp_type":0,"rtt":-1,"loss_rate":0,"jitter":0,"out_of_order":0,"node_id":""}]})";
    // The bandwidth is divided by a million: 12500000 becomes 12.5.
    EXPECT_EQ(NodeMeasurement::toText(12500000, records.data(), records.size()).toStdString(), expected);
}

TEST(NodeMeasurementText, WithoutRecordsHasAnEmptyList) {
    EXPECT_EQ(NodeMeasurement::toText(0, nullptr, 0).toStdString(), R"({"bandwidth":0,"ping_results":[]})");
    // A null pointer yields an empty list even with a count of 5.
    EXPECT_EQ(NodeMeasurement::toText(3000000, nullptr, 5).toStdString(),
              R"({"bandwidth":3,"ping_results":[]})");
}

struct TextCase {
    const char* name;
    std::string raw;
    std::string read;
};

// GoogleTest finds this by overload and prints the name instead of the raw, partly invalid bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

// A byte that cannot continue its sequence ends it, so C0 AF gives two replacements and ED A0 80
// three, while F0 9F 98, a valid start cut short, gives one. The split literals keep a following
// letter such as b out of the hex escape.
const TextCase kTextCases[] = {
    {"Ascii", "node-1", "node-1"},
    {"StopsAtTerminator", std::string("ab\0cd", 5), "ab"},
    {"ByteOrderMarkKept", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
    {"FourByteCharacterKept", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"StrayByte",
     "a\xFF"
     "b",
     "a\xEF\xBF\xBD"
     "b"},
    {"LoneContinuation",
     "\x80"
     "z",
     "\xEF\xBF\xBD"
     "z"},
    {"Overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"Surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"AboveUnicode", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"CutSequenceIsOneReplacement",
     "\xF0\x9F\x98"
     "a",
     "\xEF\xBF\xBD"
     "a"},
};

class NodeMeasurementTexts : public testing::TestWithParam<TextCase> {};

TEST_P(NodeMeasurementTexts, AreValidUtf8) {
    const TextCase& c = GetParam();
    corvell::PingTestResult r = record(1, "", "", "");
    // No terminator is copied; the zeros from record() end the text, so each raw value must be
    // shorter than the field.
    std::memcpy(r.region_id, c.raw.data(), c.raw.size());
    const dispatcher::Node node = NodeMeasurement::build(0, &r, 1);
    ASSERT_EQ(node.ping_results_size(), 1);
    EXPECT_EQ(node.ping_results(0).region_id(), c.read);
}

INSTANTIATE_TEST_SUITE_P(Records, NodeMeasurementTexts, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

}  // namespace

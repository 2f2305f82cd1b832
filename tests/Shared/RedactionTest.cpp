/*
 * Runs one table of inputs and expected outputs through Logging::redactTokens: URL queries, cookie
 * strings, compact and indented JSON, and look-alike keys that must come out unchanged. A hidden
 * value turns into three asterisks, while its key, the separators and the neighbouring fields keep
 * their exact text.
 */
#include <gtest/gtest.h>

#include "Logging/Redaction.h"

namespace {

TEST(Redaction, TokenValuesAreHiddenWhereverTheyStand) {
    // Keys match in either case and keep their spelling, as Cookie_Token shows. A JSON number or
    // null becomes a quoted "***", which keeps the document valid, and an escaped quote must not
    // end a value early.
    const std::pair<const char*, const char*> table[] = {
        {"https://h/p?game_token=abc123&uid=7", "https://h/p?game_token=***&uid=7"},
        {"https://h/p?uid=7&sign=f00d#frag", "https://h/p?uid=7&sign=***#frag"},
        {"a=1&Cookie_Token=x%2Fy&b=2", "a=1&Cookie_Token=***&b=2"},
        {"ltoken=v1;cookie_token=v2;account_id=9;", "ltoken=***;cookie_token=***;account_id=9;"},
        {R"({"game_token": "g\"q", "uid": 7})", R"({"game_token": "***", "uid": 7})"},
        {"{\n    \"sign\": \"deadbeef\",\n    \"ticket\": \"t\"\n}",
         "{\n    \"sign\": \"***\",\n    \"ticket\": \"t\"\n}"},
        {R"({"data":{"stoken":12345,"x":[{"refresh_token":null}]}})",
         R"({"data":{"stoken":"***","x":[{"refresh_token":"***"}]}})"},
        // The dispatch item's Base64 holds the game token.
        {R"({"finish_result":{"sdk_param":"Z2FtZV90b2tlbg==","sid":"s1"}})",
         R"({"finish_result":{"sdk_param":"***","sid":"s1"}})"},
        {"https://h/p?sdk_param=Z2Ft%2B%3D&sid=s1", "https://h/p?sdk_param=***&sid=s1"},
        // Keys that only resemble the token keys stay.
        {"design=1&signal=2&tokenless", "design=1&signal=2&tokenless"},
        {"my_sdk_param=1&sdk_params=2", "my_sdk_param=1&sdk_params=2"},
        {R"({"signature":"s","design":"d"})", R"({"signature":"s","design":"d"})"},
        {"", ""},
    };
    for (const auto& [in, out] : table) {
        EXPECT_EQ(Logging::redactTokens(QString::fromUtf8(in)).toStdString(), out) << in;
    }
}

}  // namespace

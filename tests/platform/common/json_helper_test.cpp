/*
 * Runs the JSON helper over tables of good and bad input, checking the returned flag and that a
 * failed call leaves the caller's variable alone. Parsing takes a pointer and a length; the
 * getters take the parsed object and a key, and succeed only if the value has the wanted type and
 * range.
 */
#include "common/json_helper.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonHelperTest, ParsesExactlyTheGivenBytes) {
    struct Case {
        std::string text;
        size_t length;
        bool ok;
    };
    const std::string object = R"({"deviceName":"pc","screenWidth":1920})";
    // White space after the value is accepted, but other trailing bytes are not: the text with
    // "garbage" fails at its full length and parses when the length stops at the closing brace.
    const Case cases[] = {
        {object, object.size(), true},
        {object + "  \n", object.size() + 3, true},
        {object + "garbage", object.size() + 7, false},
        {object + "garbage", object.size(), true},  // the length ends the text
        {object, object.size() - 1, false},
        {"[1,2]", 5, true},
        {"{\"a\":", 5, false},
        {"", 0, false},
        {"not json", 8, false},
    };
    for (const Case& c : cases) {
        Json::Value value;
        EXPECT_EQ(common::JsonHelper::jsonValueFromString(c.text.data(), c.length, value), c.ok)
            << c.text.substr(0, c.length);
    }
    Json::Value value(7);
    // A null pointer is refused even when the length is not zero.
    EXPECT_FALSE(common::JsonHelper::jsonValueFromString(nullptr, 3, value));
    EXPECT_EQ(value.asInt(), 7);  // untouched on failure
}

TEST(JsonHelperTest, ReadsTextsAndUnsignedNumbersOnlyOfTheirType) {
    Json::Value object;
    ASSERT_TRUE(common::JsonHelper::jsonValueFromString(
        R"({"name":"pc","empty":"","number":1920,"negative":-1,"big":4294967296,"max":4294967295,
            "fraction":1.5,"whole":96.0,"text":"96","null":null})",
        object));

    std::string text = "kept";
    EXPECT_TRUE(common::JsonHelper::getStringFromJsonObject(object, "name", text));
    EXPECT_EQ(text, "pc");
    // An empty string counts as found and overwrites the variable, unlike a missing or null
    // member.
    EXPECT_TRUE(common::JsonHelper::getStringFromJsonObject(object, "empty", text));
    EXPECT_EQ(text, "");
    text = "kept";
    for (const char* key : {"number", "missing", "null"}) {
        EXPECT_FALSE(common::JsonHelper::getStringFromJsonObject(object, key, text)) << key;
    }
    EXPECT_EQ(text, "kept");

    struct Case {
        const char* key;
        bool ok;
        uint32_t value;
    };
    // 4294967295 is the largest uint32_t and 4294967296 is one too many. 96.0 passes because it
    // has no fraction, while 1.5 fails and the text "96" is not converted.
    const Case cases[] = {{"number", true, 1920}, {"max", true, 4294967295u}, {"whole", true, 96},
                          {"negative", false, 0}, {"big", false, 0},          {"fraction", false, 0},
                          {"text", false, 0},     {"null", false, 0},         {"missing", false, 0}};
    for (const Case& c : cases) {
        // 12345 is none of the expected values, so a write on failure would show.
        uint32_t out = 12345;
        EXPECT_EQ(common::JsonHelper::getUIntFromJsonObject(object, c.key, out), c.ok) << c.key;
        EXPECT_EQ(out, c.ok ? c.value : 12345u) << c.key;
    }

    // An array has no named members, so both getters must return false for it.
    Json::Value array(Json::arrayValue);
    uint32_t out = 0;
    EXPECT_FALSE(common::JsonHelper::getUIntFromJsonObject(array, "number", out));
    EXPECT_FALSE(common::JsonHelper::getStringFromJsonObject(array, "name", text));
}

}  // namespace

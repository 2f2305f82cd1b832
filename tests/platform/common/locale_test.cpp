/*
 * Checks the conversion between wide strings and UTF-8 both ways, including text that is not
 * valid. Bad input does not make a conversion fail: U+FFFD stands in for it. The cases put one
 * whole code point in each wchar_t, as on Linux, where it has 32 bits.
 */
#include "common/locale.h"

#include <gtest/gtest.h>

namespace {

TEST(LocaleTest, WideTextBecomesUtf8) {
    struct Case {
        std::wstring wide;
        std::string utf8;
    };
    // U+00E9 splits into the bits 00011 and 101001, which gives the bytes c3 a9. The bytes ef bf
    // bd are U+FFFD. The text with a zero inside is built with its length, since the zero would
    // otherwise end it.
    const Case cases[] = {
        {L"", ""},
        {L"Realtek Audio", "Realtek Audio"},
        {L"\u00e9", "\xc3\xa9"},
        {L"\u4e91\u00b7Veyra", "\xe4\xba\x91\xc2\xb7Veyra"},
        {std::wstring(1, wchar_t(0x1F3AE)), "\xf0\x9f\x8e\xae"},
        {std::wstring(1, wchar_t(0xD800)), "\xef\xbf\xbd"},    // a lone surrogate
        {std::wstring(1, wchar_t(0x110000)), "\xef\xbf\xbd"},  // past the last code point
        {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(common::locale::wideCharToUtf8(c.wide), c.utf8);
    }
    EXPECT_EQ(common::locale::wideCharToUtf8(L"\u00e9t\u00e9"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(common::locale::wideCharToUtf8(static_cast<const wchar_t*>(nullptr)), "");
}

TEST(LocaleTest, Utf8BecomesWideTextAndBack) {
    for (const std::string& text : {std::string("\xe7\x94\xbb\xe9\x9d\xa2"), std::string(), std::string("a\0b", 3),
                                   std::string("\xf0\x9f\x8e\xae sdk_resources")}) {
        EXPECT_EQ(common::locale::wideCharToUtf8(common::locale::utf8ToWideChar(text)), text);
    }
    // Fixed results are needed too, as a round trip would also succeed if both directions shared
    // the same error.
    EXPECT_EQ(common::locale::utf8ToWideChar("\xe7\x94\xbb\xe9\x9d\xa2"), std::wstring(L"\u753b\u9762"));
    EXPECT_EQ(common::locale::utf8ToWideChar("\xf0\x9f\x8e\xae"), std::wstring(1, wchar_t(0x1F3AE)));
}

TEST(LocaleTest, EachByteOfABrokenSequenceBecomesOneReplacementCharacter) {
    const std::wstring r(1, wchar_t(0xFFFD));
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    // Decoding resumes at the very next byte after a bad one. In e7 94 z the lead byte wants two
    // continuation bytes and finds one, so e7 is replaced, then 94 as a stray, and z is kept.
    const Case cases[] = {
        {"\x80", r},                        // a stray continuation byte
        {"a\xe7\x94", L"a" + r + r},       // cut at the end
        {"\xe7\x94z", r + r + L"z"},       // cut before an ASCII byte
        {"\xc0\xaf", r + r},               // overlong "/"
        {"\xe0\x80\xaf", r + r + r},      // overlong, three bytes
        {"\xed\xa0\x80", r + r + r},      // a surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
        {"\xff", r},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(common::locale::utf8ToWideChar(c.utf8), c.wide) << c.utf8.size();
    }
}

}  // namespace

#include "common/locale.h"

#include <gtest/gtest.h>

namespace {

TEST(LocaleTest, WideTextBecomesUtf8) {
    struct Case {
        std::wstring wide;
        std::string utf8;
    };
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

}  // namespace

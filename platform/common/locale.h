#pragma once

#include <string>

#include "common/common_export.h"

namespace common::locale {

// UTF-8 of a wide text (UTF-32 on Linux). Code points that are not characters (surrogates,
// values past U+10FFFF) become U+FFFD. A null text gives the empty text.
COMMON_API std::string wideCharToUtf8(const wchar_t* text);
COMMON_API std::string wideCharToUtf8(const std::wstring& text);

// The wide text (UTF-32 on Linux) of UTF-8. Each byte that does not belong to a well-formed sequence
// (a stray continuation byte, a cut or overlong sequence, a surrogate, a value past U+10FFFF)
// becomes one U+FFFD, and decoding goes on with the next byte.
COMMON_API std::wstring utf8ToWideChar(const std::string& text);

}  // namespace common::locale

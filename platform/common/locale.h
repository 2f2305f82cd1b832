#pragma once

#include <string>

#include "common/common_export.h"

namespace common::locale {

// UTF-8 of a wide text (UTF-32 on Linux). Code points that are not characters (surrogates,
// values past U+10FFFF) become U+FFFD. A null text gives the empty text.
COMMON_API std::string wideCharToUtf8(const wchar_t* text);
COMMON_API std::string wideCharToUtf8(const std::wstring& text);

}  // namespace common::locale

#pragma once

#include <filesystem>

namespace corvell {

// The path named by a UTF-8 text given to an entry point. Null gives an empty path; a text that
// is not valid UTF-8 raises std::range_error.
std::filesystem::path pathFromUtf8(const char* text);

bool isValidUtf8(const char* text, std::size_t length);

}  // namespace corvell

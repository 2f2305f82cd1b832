#pragma once

#include <string>

namespace corvell {

// Standard Base64 (A-Z, a-z, 0-9, '+', '/', '=' padding).
//
// Decoding reads up to the first '=' (or the end); trailing whitespace is ignored. A character
// outside the alphabet before that makes the text undecodable. A final group of 2 or 3
// characters gives 1 or 2 bytes, a lone final character nothing. The result is empty for an
// undecodable text, and that is the only sign of bad input.
std::string base64Decode(const std::string& text);

// Padded to a multiple of 4 characters.
std::string base64Encode(const std::string& bytes);

}  // namespace corvell

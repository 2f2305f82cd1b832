#pragma once

namespace corvell {

// "version:3.6.0.6 branch:v3.6.0.6 commit:<40 hex digits> build:<YYYY-MM-DD HH:MM:SS>".
const char* buildVersionText();
// The compiler's version as one number (major·10000 + minor·100 + patch) and the C library's
// as major·256 + minor: the two toolchain values of the version text.
int toolchainVersion();
unsigned libraryVersion();

}  // namespace corvell

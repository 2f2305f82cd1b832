#pragma once

#include <cstdint>
#include <string>

namespace corvell {

// One candidate game server.
struct CandidateAddress {
    std::string host;
    uint16_t port = 0;

    bool operator==(const CandidateAddress& other) const { return host == other.host && port == other.port; }
    bool operator!=(const CandidateAddress& other) const { return !(*this == other); }
};

// A port as plain decimal text in 1..65535; false for anything else (empty, a sign, a leading
// zero, other characters, too large).
bool parsePort(const std::string& text, uint16_t& port);

// "host:port", split at the first ':': a non-empty host and a port as parsePort takes it.
bool splitHostPort(const std::string& text, CandidateAddress& address);

// "WxH", split at the first 'x': each part's leading decimal digits, both non-zero.
bool parseResolution(const std::string& text, uint32_t& width, uint32_t& height);

}  // namespace corvell

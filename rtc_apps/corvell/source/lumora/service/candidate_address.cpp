/*
 * Parses short text values into numbers and host names. splitHostPort hands what follows the colon
 * to the strict parsePort, while parseResolution uses the lenient leadingDecimal, which tolerates
 * trailing characters. The three public functions write their outputs only on success, so a
 * caller's earlier values survive a false return.
 */
#include "service/candidate_address.h"

namespace corvell {
namespace {

// The value of the leading decimal digits; 0 when there are none or the value passes 32 bits.
uint32_t leadingDecimal(const std::string& text) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + uint64_t(c - '0');
        // Checked after each digit, so the 64-bit value never grows far enough to wrap, however
        // long the text is.
        if (value > UINT32_MAX) {
            return 0;
        }
    }
    return uint32_t(value);
}

}  // namespace

bool parsePort(const std::string& text, uint16_t& port) {
    // No sign, no leading zero, at most five digits.
    if (text.empty() || text.size() > 5 || text[0] == '0') {
        return false;
    }
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + uint32_t(c - '0');
    }
    // Five digits reach at most 99999, which fits 32 bits; "70000" gets through the loop and is
    // refused here.
    if (value == 0 || value > 65535) {
        return false;
    }
    port = uint16_t(value);
    return true;
}

bool splitHostPort(const std::string& text, CandidateAddress& address) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    uint16_t port = 0;
    if (!parsePort(text.substr(colon + 1), port)) {
        return false;
    }
    address.host = text.substr(0, colon);
    address.port = port;
    return true;
}

bool parseResolution(const std::string& text, uint32_t& width, uint32_t& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos || x == 0) {
        return false;
    }
    // "1920x1080@60" gives 1920 and 1080, because reading stops at '@'.
    const uint32_t w = leadingDecimal(text.substr(0, x));
    const uint32_t h = leadingDecimal(text.substr(x + 1));
    if (w == 0 || h == 0) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

}  // namespace corvell

/*
 * Converts between raw bytes and Base64 text by collecting bits in a 32-bit group: four characters
 * of 6 bits each make three bytes, and the reverse. Both directions handle full groups in a loop
 * and the shorter last group after it. They keep no state between calls.
 */
#include "util/base64.h"

#include <cstdint>

namespace corvell {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

std::string base64Decode(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && isSpace(text[end - 1])) {
        --end;
    }
    std::string out;
    // Three bytes for each full group, plus at most two from a partial one.
    out.reserve(end / 4 * 3 + 2);
    uint32_t group = 0;
    int count = 0;
    for (size_t i = 0; i < end && text[i] != '='; ++i) {
        const int value = valueOf(text[i]);
        if (value < 0) {
            return {};
        }
        group = (group << 6) | uint32_t(value);
        if (++count == 4) {
            out.push_back(char((group >> 16) & 0xFF));
            out.push_back(char((group >> 8) & 0xFF));
            out.push_back(char(group & 0xFF));
            group = 0;
            count = 0;
        }
    }
    // Two characters hold 12 bits, of which the low 4 are filler: "TQ==" gives 19 and 16, so group
    // is 1232 and 1232 >> 4 is 77, 'M'. Three characters hold 18 bits with 2 of filler, hence the
    // shifts by 10 and 2.
    if (count == 2) {
        out.push_back(char((group >> 4) & 0xFF));
    } else if (count == 3) {
        out.push_back(char((group >> 10) & 0xFF));
        out.push_back(char((group >> 2) & 0xFF));
    }
    return out;
}

std::string base64Encode(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The uint8_t casts matter where char is signed: a byte of 0x80 or more would otherwise be
        // sign-extended and overwrite its neighbours' bits.
        const uint32_t group = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                               uint32_t(uint8_t(bytes[i + 2]));
        out.push_back(kAlphabet[(group >> 18) & 0x3F]);
        out.push_back(kAlphabet[(group >> 12) & 0x3F]);
        out.push_back(kAlphabet[(group >> 6) & 0x3F]);
        out.push_back(kAlphabet[group & 0x3F]);
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2) {
            group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        }
        // One leftover byte gives two characters and "==", two give three characters and "=".
        out.push_back(kAlphabet[(group >> 18) & 0x3F]);
        out.push_back(kAlphabet[(group >> 12) & 0x3F]);
        out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

}  // namespace corvell

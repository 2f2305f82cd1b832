/*
 * Turns the UTF-8 texts given to the entry points into filesystem paths, refusing malformed ones.
 * The validator walks the bytes sequence by sequence: the lead byte fixes how many bytes follow
 * and which range the second may have, and the rest need only be continuation bytes. The
 * conversion throws on a bad text, so callers at the library boundary must catch.
 */
#include "util/utf8_path.h"

#include <cstring>
#include <stdexcept>

namespace corvell {

bool isValidUtf8(const char* text, std::size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        std::size_t follow = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            // Leads 0xC0 and 0xC1 fall through to the final else, since they could only start
            // overlong forms of ASCII.
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            if (lead == 0xE0) {
                low = 0xA0;  // no overlong forms
            } else if (lead == 0xED) {
                high = 0x9F;  // no surrogates
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            if (lead == 0xF0) {
                low = 0x90;
            } else if (lead == 0xF4) {
                high = 0x8F;  // nothing above U+10FFFF
            }
        } else {
            return false;
        }
        // Refuses a sequence cut off by the end: with 2 bytes left and 2 still to follow the lead,
        // 2 <= 2 fails. It must precede the reads below; i < length keeps the subtraction from
        // wrapping.
        if (length - i <= follow) {
            return false;
        }
        if (bytes[i + 1] < low || bytes[i + 1] > high) {
            return false;
        }
        for (std::size_t k = 2; k <= follow; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) {
                return false;
            }
        }
        i += follow + 1;
    }
    return true;
}

std::filesystem::path pathFromUtf8(const char* text) {
    if (!text) {
        return {};
    }
    const std::size_t length = std::strlen(text);
    if (!isValidUtf8(text, length)) {
        throw std::range_error("text is not valid UTF-8");
    }
    return std::filesystem::path(std::string(text, length));
}

}  // namespace corvell

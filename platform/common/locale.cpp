/*
 * Converts between UTF-8 and wide text, one code point at a time. Towards UTF-8, convert() feeds
 * each wide character to append(); the other way, utf8ToWideChar() walks the bytes with
 * decodeOne(). Bad input does not stop either direction: it is replaced and the walk goes on.
 */
#include "common/locale.h"

#include <cstdint>
#include <cwchar>

namespace common::locale {

namespace {

void append(std::string& out, uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
    }
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC takes this branch: the top bits 0x2 give E2, the middle six give 82 and the last
        // six give AC.
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string convert(const wchar_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        append(out, uint32_t(text[i]));
    }
    return out;
}

// The length of the well-formed sequence at text[i] and its code point; 0 when there is none.
size_t decodeOne(const std::string& text, size_t i, uint32_t& cp) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    size_t length = 0;
    uint32_t min = 0;
    // C0 and C1 could only begin overlong forms, and leads above F4 only values past U+10FFFF, so
    // they are refused with the stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop reads on, so a sequence cut off by the end of the text is not read
    // past it.
    if (text.size() - i < length) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // The lead byte alone does not rule out all bad values: E0 80 80 decodes to 0, below the
    // minimum 0x800, and F4 90 80 80 decodes to 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

std::wstring utf8ToWideChar(const std::string& text) {
    std::wstring out;
    // Enough for any input, since each step uses at least one byte and adds one character.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t length = decodeOne(text, i, cp);
        if (length == 0) {
            // Only one byte is skipped: a text ending in E2 82 gives two replacements, one for the
            // cut lead and one for the 82 left behind.
            out += wchar_t(0xFFFD);
            ++i;
        } else {
            out += wchar_t(cp);
            i += length;
        }
    }
    return out;
}

std::string wideCharToUtf8(const wchar_t* text) {
    // Stops at the first zero character, while the wstring overload also converts embedded ones.
    return text ? convert(text, std::wcslen(text)) : std::string();
}

std::string wideCharToUtf8(const std::wstring& text) {
    return convert(text.data(), text.size());
}

}  // namespace common::locale

/*
 * Runs RC4 over a byte array: the key shuffles a 256-entry table, and further swaps yield one
 * keystream byte to XOR into each data byte.
 */
#include "Arc4.h"

#include <array>
#include <utility>

namespace TestSupport {

QByteArray arc4(const QByteArray& key, QByteArray data) {
    // An empty key would make the remainder below divide by zero.
    if (key.isEmpty()) {
        return data;
    }
    std::array<unsigned char, 256> s{};
    for (int i = 0; i < 256; ++i) {
        s[i] = static_cast<unsigned char>(i);
    }
    for (int i = 0, j = 0; i < 256; ++i) {
        // The cast keeps key bytes from 0x80 up from counting as negative where char is signed.
        j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) % 256;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) % 256;
        j = (j + s[i]) % 256;
        std::swap(s[i], s[j]);
        data[n] = static_cast<char>(data[n] ^ s[(s[i] + s[j]) % 256]);
    }
    return data;
}

}  // namespace TestSupport

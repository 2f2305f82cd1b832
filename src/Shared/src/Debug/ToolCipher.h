#pragma once

#include <QByteArray>

#include <string>

namespace Debug {

// AES-128 in ECB mode with PKCS#7 padding, as the debug tool enciphers its lines. On a cipher
// error (bad key length, bad padding, a length that is no multiple of the block) the result is
// empty and *error holds the library's message.
QByteArray decipherToolLine(const QByteArray& cipherText, const QByteArray& key, std::string* error);

}  // namespace Debug

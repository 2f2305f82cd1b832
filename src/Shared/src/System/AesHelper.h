#pragma once

#include <QByteArray>
#include <QString>

#include <string>

// AES in ECB mode with PKCS #7 padding; the key's length (16, 24 or 32 bytes) picks the variant.
namespace AesHelper {

// Base64 of the cipher bytes of the text's UTF-8; empty on any cipher failure.
QString encrypt(const QString& plainText, const QString& key);
// The UTF-8 text inside the Base64 cipher text; empty on any cipher failure.
QString decrypt(const QString& base64Text, const QString& key);

// The same on bytes: on failure the result is empty and *error holds the cipher's message.
QByteArray encryptBytes(const QByteArray& plain, const QByteArray& key, std::string* error);
QByteArray decryptBytes(const QByteArray& cipher, const QByteArray& key, std::string* error);

}  // namespace AesHelper

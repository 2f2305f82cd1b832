/*
 * Runs AES over a whole buffer in one pass and wraps it for text. Both directions share one
 * template, which turns a cipher exception into a message and an empty result. The text functions
 * convert to and from UTF-8 and Base64 around the byte functions, log that message and hand back a
 * null string.
 */
#include "System/AesHelper.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include "Logging/Logging.h"

namespace AesHelper {

namespace {

// The mode type alone decides the direction. *error is written on failure and left alone on
// success, so callers pass in an empty string and test it afterwards.
template <typename Mode>
QByteArray transform(const QByteArray& input, const QByteArray& key, std::string* error) {
    try {
        Mode mode;
        // A key of a length AES does not accept throws here, before a byte is processed.
        mode.SetKey(reinterpret_cast<const CryptoPP::byte*>(key.constData()),
                    static_cast<size_t>(key.size()));
        std::string output;
        // The `true` pumps all input inside the constructor, so output is complete on the next
        // line. The source owns the filter and the filter owns the sink, while output is held by
        // reference and must outlive them. Padding always adds 1 to 16 bytes: 16 bytes of input
        // become 32.
        CryptoPP::StringSource source(
            reinterpret_cast<const CryptoPP::byte*>(input.constData()), static_cast<size_t>(input.size()),
            true,
            new CryptoPP::StreamTransformationFilter(mode, new CryptoPP::StringSink(output),
                                                     CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
        return QByteArray::fromStdString(output);
    } catch (const CryptoPP::Exception& e) {
        *error = e.what();
        return QByteArray();
    }
}

}  // namespace

QByteArray encryptBytes(const QByteArray& plain, const QByteArray& key, std::string* error) {
    return transform<CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption>(plain, key, error);
}

QByteArray decryptBytes(const QByteArray& cipher, const QByteArray& key, std::string* error) {
    return transform<CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption>(cipher, key, error);
}

QString encrypt(const QString& plainText, const QString& key) {
    std::string error;
    const QByteArray cipher = encryptBytes(plainText.toUtf8(), key.toUtf8(), &error);
    if (!error.empty()) {
        LOG_DEBUG("Encryption AES failed: {}.", error);
        return QString();
    }
    return QString::fromLatin1(cipher.toBase64());
}

QString decrypt(const QString& base64Text, const QString& key) {
    std::string error;
    const QByteArray plain = decryptBytes(QByteArray::fromBase64(base64Text.toUtf8()), key.toUtf8(), &error);
    // The message is tested and not the result, because a cipher text holding padding alone
    // decrypts to a valid empty text.
    if (!error.empty()) {
        LOG_DEBUG("Decryption AES failed: {}.", error);
        return QString();
    }
    return QString::fromUtf8(plain);
}

}  // namespace AesHelper

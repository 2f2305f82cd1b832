/*
 * Deciphers a byte array through a Crypto++ filter chain and turns the library's exceptions into
 * an empty result with a message; *error is left untouched on success.
 */
#include "Debug/ToolCipher.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

namespace Debug {

QByteArray decipherToolLine(const QByteArray& cipherText, const QByteArray& key, std::string* error) {
    try {
        CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption decryption;
        decryption.SetKey(reinterpret_cast<const CryptoPP::byte*>(key.constData()),
                          static_cast<size_t>(key.size()));
        std::string plain;
        // The true argument pumps all input during construction, so plain is complete after this
        // statement. The chain owns and deletes the filter and the sink.
        CryptoPP::StringSource source(
            reinterpret_cast<const CryptoPP::byte*>(cipherText.constData()),
            static_cast<size_t>(cipherText.size()), true,
            new CryptoPP::StreamTransformationFilter(decryption, new CryptoPP::StringSink(plain),
                                                     CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
        return QByteArray::fromStdString(plain);
    } catch (const CryptoPP::Exception& e) {
        *error = e.what();
        return QByteArray();
    }
}

}  // namespace Debug

/*
 * Keeps a key, two modes and the last error between calls. The modes steer encryption alone:
 * decryption takes compression and the kind of check from the flags byte in the data, so the
 * object that reads needs the same key but not the same modes.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

// A small symmetric byte cipher with a 64-bit key, optional compression and an optional integrity
// check. Output: version 3, a flags byte, then the enciphered body (a random byte, the integrity
// field, the data).
class SimpleCrypt {
public:
    enum CompressionMode { CompressionAuto, CompressionAlways, CompressionNever };
    enum IntegrityProtectionMode { ProtectionNone, ProtectionChecksum, ProtectionHash };
    enum Error { CryptNoError, CryptNoKeySet, CryptBadVersion, CryptIntegrityFailed };

    SimpleCrypt();
    explicit SimpleCrypt(quint64 key);

    void setKey(quint64 key);
    bool hasKey() const { return !keyParts.isEmpty(); }

    void setCompressionMode(CompressionMode mode) { compressionMode = mode; }
    CompressionMode getCompressionMode() const { return compressionMode; }
    void setIntegrityProtectionMode(IntegrityProtectionMode mode) { protectionMode = mode; }
    IntegrityProtectionMode getIntegrityProtectionMode() const { return protectionMode; }
    Error getLastError() const { return lastError; }

    QString encryptToString(const QString& plaintext);
    QString encryptToString(const QByteArray& plaintext);
    QByteArray encryptToByteArray(const QString& plaintext);
    QByteArray encryptToByteArray(const QByteArray& plaintext);

    QString decryptToString(const QString& cyphertext);
    QString decryptToString(const QByteArray& cypher);
    QByteArray decryptToByteArray(const QString& cyphertext);
    QByteArray decryptToByteArray(const QByteArray& cypher);

    // Bits of the second output byte. They are part of the stored format, so changing a value
    // makes data enciphered earlier decode wrongly.
    enum CryptoFlag { CryptoFlagNone = 0, CryptoFlagCompression = 0x01, CryptoFlagChecksum = 0x02, CryptoFlagHash = 0x04 };

private:
    void splitKey();

    quint64 key = 0;
    // The key's eight bytes, lowest first. Empty until a key is given, which is how hasKey and the
    // cipher methods recognise a missing key.
    QVector<char> keyParts;
    CompressionMode compressionMode = CompressionAuto;
    IntegrityProtectionMode protectionMode = ProtectionChecksum;
    Error lastError = CryptNoError;
};

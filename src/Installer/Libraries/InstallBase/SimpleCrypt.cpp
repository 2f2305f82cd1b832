/*
 * Turns text or bytes into a versioned, keyed byte string and back. Encryption compresses the data
 * if the mode asks for it, puts an integrity field and a random byte in front, and enciphers all
 * of that with a chained XOR. Decryption undoes these steps in reverse and compares the integrity
 * field before it decompresses. The QString forms carry the bytes as Base64. A key must be given
 * first, through the constructor or setKey; without one both directions return an empty array and
 * set CryptNoKeySet.
 */
#include "SimpleCrypt.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QtEndian>

#include <cstdlib>

namespace {

// Seeds std::rand from the low 16 bits of the millisecond clock, a seed from 0 to 65535. Each
// construction therefore restarts a sequence that other code may be drawing from.
void seedRandom() {
    std::srand(uint(QDateTime::currentMSecsSinceEpoch() & 0xFFFF));
}

}  // namespace

SimpleCrypt::SimpleCrypt() {
    seedRandom();
}

SimpleCrypt::SimpleCrypt(quint64 key) : key(key) {
    seedRandom();
    splitKey();
}

void SimpleCrypt::setKey(quint64 newKey) {
    key = newKey;
    splitKey();
}

// Spreads the key over eight bytes, lowest first: 0x0102030405060708 gives keyParts[0] = 0x08 and
// keyParts[7] = 0x01. It must follow every change of key, since the cipher loops read only
// keyParts.
void SimpleCrypt::splitKey() {
    keyParts.clear();
    keyParts.resize(8);
    for (int i = 0; i < 8; i++) {
        keyParts[i] = char((key >> (8 * i)) & 0xFF);
    }
}

QByteArray SimpleCrypt::encryptToByteArray(const QString& plaintext) {
    return encryptToByteArray(plaintext.toUtf8());
}

QByteArray SimpleCrypt::encryptToByteArray(const QByteArray& plaintext) {
    if (keyParts.isEmpty()) {
        qWarning() << "No key set.";
        lastError = CryptNoKeySet;
        return QByteArray();
    }
    QByteArray data = plaintext;
    char flags = CryptoFlagNone;
    if (compressionMode == CompressionAlways) {
        data = qCompress(data, 9);
        flags |= CryptoFlagCompression;
    } else if (compressionMode == CompressionAuto) {
        const QByteArray compressed = qCompress(data, 9);
        // At equal size the uncompressed data is kept and the flag stays clear.
        if (compressed.size() < data.size()) {
            data = compressed;
            flags |= CryptoFlagCompression;
        }
    }

    // The integrity value covers the data as stored, after compression, so decryption can check it
    // before qUncompress sees the bytes.
    QByteArray integrity;
    if (protectionMode == ProtectionChecksum) {
        flags |= CryptoFlagChecksum;
        QDataStream s(&integrity, QIODevice::WriteOnly);
        s << qChecksum(data.constData(), uint(data.size()));
    } else if (protectionMode == ProtectionHash) {
        flags |= CryptoFlagHash;
        integrity = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    }

    QByteArray body = QByteArray(1, char(std::rand() & 0xFF)) + integrity + data;
    char last = 0;
    // Each byte is XORed with its key byte and the previous output byte, so the random first byte
    // affects all that follow. With key bytes 0x10 and 0x20, input 0x41 0x05 becomes 0x51, then
    // 0x05 ^ 0x20 ^ 0x51 = 0x74.
    for (int i = 0; i < body.size(); ++i) {
        body[i] = char(body.at(i) ^ keyParts.at(i % 8) ^ last);
        last = body.at(i);
    }

    QByteArray result;
    result.append(char(0x03));
    result.append(flags);
    result.append(body);
    lastError = CryptNoError;
    return result;
}

QString SimpleCrypt::encryptToString(const QString& plaintext) {
    return encryptToString(plaintext.toUtf8());
}

QString SimpleCrypt::encryptToString(const QByteArray& plaintext) {
    return QString::fromLatin1(encryptToByteArray(plaintext).toBase64());
}

QString SimpleCrypt::decryptToString(const QString& cyphertext) {
    return QString::fromUtf8(decryptToByteArray(cyphertext));
}

// Expects the raw bytes of encryptToByteArray; the QString overload expects the Base64 text of
// encryptToString.
QString SimpleCrypt::decryptToString(const QByteArray& cypher) {
    return QString::fromUtf8(decryptToByteArray(cypher));
}

QByteArray SimpleCrypt::decryptToByteArray(const QString& cyphertext) {
    return decryptToByteArray(QByteArray::fromBase64(cyphertext.toLatin1()));
}

QByteArray SimpleCrypt::decryptToByteArray(const QByteArray& cypher) {
    if (keyParts.isEmpty()) {
        qWarning() << "No key set.";
        lastError = CryptNoKeySet;
        return QByteArray();
    }
    if (cypher.size() < 3) {
        return QByteArray();
    }
    if (cypher.at(0) != char(0x03)) {
        qWarning() << "Invalid version or not a cyphertext.";
        lastError = CryptBadVersion;
        return QByteArray();
    }
    const char flags = cypher.at(1);
    QByteArray body = cypher.mid(2);
    char last = 0;
    for (int i = 0; i < body.size(); ++i) {
        // The enciphered byte is saved before it is overwritten, because the next step needs it
        // and not the deciphered one.
        const char c = body.at(i);
        body[i] = char(c ^ last ^ keyParts.at(i % 8));
        last = c;
    }
    body = body.mid(1);  // the random byte

    bool integrityOk = true;
    if (flags & CryptoFlagChecksum) {
        if (body.size() < 2) {
            lastError = CryptIntegrityFailed;
            return QByteArray();
        }
        quint16 stored = 0;
        QDataStream s(body.left(2));
        s >> stored;
        body = body.mid(2);
        integrityOk = qChecksum(body.constData(), uint(body.size())) == stored;
    } else if (flags & CryptoFlagHash) {
        if (body.size() < 20) {
            lastError = CryptIntegrityFailed;
            return QByteArray();
        }
        const QByteArray stored = body.left(20);
        body = body.mid(20);
        integrityOk = QCryptographicHash::hash(body, QCryptographicHash::Sha1) == stored;
    }
    if (!integrityOk) {
        lastError = CryptIntegrityFailed;
        return QByteArray();
    }
    if (flags & CryptoFlagCompression) {
        // qUncompress allocates the size its first four bytes announce. Deflate expands at most
        // 1032 to 1, so a larger claim is damage and is refused before anything is allocated.
        const qint64 announced = body.size() >= 4 ? qint64(qFromBigEndian<quint32>(body.constData())) : 0;
        // A 14-byte body has 10 bytes after the length field, so it may announce up to (10 + 1) *
        // 1032 = 11352 bytes.
        if (announced > (qint64(body.size()) - 4 + 1) * 1032) {
            lastError = CryptIntegrityFailed;
            return QByteArray();
        }
        body = qUncompress(body);
    }
    lastError = CryptNoError;
    return body;
}

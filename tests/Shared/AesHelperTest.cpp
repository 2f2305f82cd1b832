/*
 * Checks the text forms of AesHelper, which carry cipher bytes as Base64 and answer failure with
 * an empty text, and the byte forms, which also fill in an error string. Round trips cover the
 * accepted key lengths; the other cases pin down padding, Base64 handling and failures.
 */
#include <gtest/gtest.h>

#include "System/AesHelper.h"

namespace {

// Keys of 16, 24 and 32 bytes, the three AES key sizes; being ASCII, they have as many bytes as
// characters.
const QString k16 = QStringLiteral("SixteenByteKey16");
const QString k24 = QStringLiteral("0123456789abcdefghijklmn");
const QString k32 = QStringLiteral("0123456789abcdefghijklmnopqrstuv");

TEST(AesHelper, RoundTripsEveryTextUnderEveryKeyLength) {
    // Covers an empty text, less than a block, exactly one block, characters beyond Latin-1 and
    // many blocks.
    const QString texts[] = {QString(), QStringLiteral("a"), QString(16, 'x'),
                             QStringLiteral("云·Veyra 配置\n{\"k\": [1]}"), QString(1000, QChar(0x4E91))};
    for (const QString& key : {k16, k24, k32}) {
        for (const QString& text : texts) {
            const QString cipher = AesHelper::encrypt(text, key);
            // Holds for the empty text too, since padding alone fills a block; an empty result can
            // thus only mean failure.
            ASSERT_FALSE(cipher.isEmpty());
            EXPECT_EQ(AesHelper::decrypt(cipher, key), text) << key.size() << " " << text.size();
        }
    }
}

TEST(AesHelper, KnownCipherTextAndFullPaddingBlock) {
    // Sixteen bytes of plain text take a whole block of padding: two blocks in all.
    const QByteArray cipher = QByteArray::fromBase64(AesHelper::encrypt(QString(16, 'x'), k16).toLatin1());
    EXPECT_EQ(cipher.size(), 32);
    // Three bytes are padded by 13 to a single block of 16.
    EXPECT_EQ(QByteArray::fromBase64(AesHelper::encrypt("abc", k16).toLatin1()).size(), 16);
    // Standard Base64 with padding, characters outside the alphabet skipped on the way back.
    const QString text = AesHelper::encrypt("abc", k16);
    // 16 bytes are five groups of three and one left over, which Base64 closes with two padding
    // signs.
    EXPECT_TRUE(text.endsWith("=="));
    QString spaced = text;
    spaced.insert(4, "\n ");
    EXPECT_EQ(AesHelper::decrypt(spaced, k16), QString("abc"));
}

TEST(AesHelper, FailuresGiveEmptyTexts) {
    const QString cipher = AesHelper::encrypt("secret rules", k16);
    const QByteArray bytes = QByteArray::fromBase64(cipher.toLatin1());
    // Each row spoils one input. The wrong-key row depends on this fixed text and key pair: a
    // wrong key can by chance leave valid padding, so changing either may break it. "!!!!" decodes
    // to no bytes, as every character is skipped.
    const struct {
        const char* name;
        QString text;
        QString key;
    } table[] = {
        {"key of 10 bytes", cipher, QStringLiteral("0123456789")},
        {"empty key", cipher, QString()},
        {"another key of the right length", cipher, QStringLiteral("16yeKetyBneetxiS")},
        {"length no multiple of 16", QString::fromLatin1(bytes.left(15).toBase64()), k16},
        {"not Base64 at all", QStringLiteral("!!!!"), k16},
        {"empty text", QString(), k16},
    };
    for (const auto& row : table) {
        EXPECT_EQ(AesHelper::decrypt(row.text, row.key), QString()) << row.name;
    }
    EXPECT_EQ(AesHelper::encrypt("secret rules", QStringLiteral("0123456789")), QString());
    EXPECT_EQ(AesHelper::encrypt("secret rules", QString(33, 'k')), QString());
}

TEST(AesHelper, ByteFormsReportTheCipherError) {
    std::string error;
    // 17 bytes are one more than a block, so the length alone makes decryption fail.
    EXPECT_TRUE(AesHelper::decryptBytes(QByteArray(17, 'c'), k16.toUtf8(), &error).isEmpty());
    EXPECT_FALSE(error.empty());
    // Cleared so that the checks below show that successful calls leave the string empty.
    error.clear();
    const QByteArray cipher = AesHelper::encryptBytes("line", k16.toUtf8(), &error);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(AesHelper::decryptBytes(cipher, k16.toUtf8(), &error), QByteArray("line"));
    EXPECT_TRUE(error.empty());
}

}  // namespace

/*
 * Pins down the byte format, modes and error reports of SimpleCrypt, then the InstallerConfig
 * record that is stored enciphered with it. A cipher starts with a version byte 3, a flags byte
 * and an enciphered random byte, followed by the integrity bytes if there are some and the text.
 * Failures show as an empty result plus getLastError(), so the tests check the two together. The
 * configuration tests go from JSON to the record, through encryptedRuntimeConfig() and
 * loadEncrypted() back to a record, and finally to its debug output.
 */
#include <gtest/gtest.h>

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include "InstallerConfig.h"
#include "QtMessageCapture.h"
#include "SimpleCrypt.h"

namespace {

TEST(SimpleCrypt, ShortTextIsStoredUncompressedWithAChecksumAndRoundTrips) {
    SimpleCrypt crypt(0x0123456789ABCDEFULL);
    const QByteArray cipher = crypt.encryptToByteArray(QByteArray("abc"));
    // One byte each for version, flags and the random byte, two for the checksum and three for the
    // text: 1 + 1 + 1 + 2 + 3 = 8. Compressed text would carry the compression flag 1 besides the
    // checksum flag 2.
    ASSERT_EQ(cipher.size(), 8);
    EXPECT_EQ(cipher.at(0), char(3));
    EXPECT_EQ(cipher.at(1), char(2));
    EXPECT_EQ(crypt.getLastError(), SimpleCrypt::CryptNoError);
    EXPECT_EQ(crypt.decryptToByteArray(cipher), QByteArray("abc"));
    EXPECT_EQ(crypt.decryptToString(crypt.encryptToString(QString::fromUtf8("云·Veyra"))), QString::fromUtf8("云·Veyra"));

    // A wrong key isn't noticed as such; the deciphered checksum doesn't match the text, and the
    // garbled result is withheld.
    SimpleCrypt other(0xFEDCBA9876543210ULL);
    EXPECT_EQ(other.decryptToByteArray(cipher), QByteArray());
    EXPECT_EQ(other.getLastError(), SimpleCrypt::CryptIntegrityFailed);
}

// Worked out by hand from the cipher's definition: key 0x0123456789ABCDEF split least significant byte
// first, random byte 0x5A, the CRC-16/X-25 0x4AAC of the text stored big-endian, each byte chained to the
// enciphered one before it. A mistake made alike on both sides (the chaining, the key's byte order, the
// checksum's) still round-trips, but not to these bytes.
TEST(SimpleCrypt, AKnownVectorDeciphersAndEnciphersToItsBytes) {
    // 29 characters, which with the five leading bytes make a cipher of 34.
    const QByteArray plain = R"({"ProductName":"VeyraNimbra"})";
    const QByteArray cipher = QByteArray::fromHex(
        "0302b53235c78297c6a8239b53ae87a3ed8944b33ae5e7db8aea4bef29c2d7f3f28e");
    const QString base64 = QStringLiteral("AwK1MjXHgpfGqCObU66Ho+2JRLM65efbiupL7ynC1/Pyjg==");
    SimpleCrypt crypt(0x0123456789ABCDEFULL);
    EXPECT_EQ(crypt.decryptToByteArray(cipher), plain);
    EXPECT_EQ(crypt.getLastError(), SimpleCrypt::CryptNoError);
    EXPECT_EQ(crypt.decryptToString(base64), QString::fromUtf8(plain));

    // Only the random byte varies between encryptions; the one that drew 0x5A is the vector.
    QByteArray made;
    // Byte 2 is the random byte in enciphered form, so a match there means the same byte was
    // drawn. The size test comes first because made is empty on the first pass and at(2) would be
    // out of range. With 256 possible values, 20000 tries should hit about 78 times, so running
    // out by chance is practically impossible.
    for (int i = 0; i < 20000 && (made.size() < 3 || made.at(2) != cipher.at(2)); ++i) {
        made = crypt.encryptToByteArray(plain);
    }
    EXPECT_EQ(made, cipher);
    EXPECT_EQ(QString::fromLatin1(made.toBase64()), base64);
}

TEST(SimpleCrypt, ModesRoundTripAndSetTheirFlags) {
    const QByteArray long_(4000, 'z');
    // Flag 1 stands for compression, 2 for the checksum and 4 for the hash, so the first row
    // expects 1 | 2 = 3. Automatic mode compresses the 4000 equal letters because they shrink,
    // whereas "abc" above stayed uncompressed. The last row shows that empty text can be protected
    // too.
    const struct {
        SimpleCrypt::CompressionMode compression;
        SimpleCrypt::IntegrityProtectionMode protection;
        QByteArray plain;
        char flags;
    } table[] = {
        {SimpleCrypt::CompressionAuto, SimpleCrypt::ProtectionChecksum, long_, 1 | 2},
        {SimpleCrypt::CompressionAlways, SimpleCrypt::ProtectionHash, "abc", 1 | 4},
        {SimpleCrypt::CompressionNever, SimpleCrypt::ProtectionNone, long_, 0},
        {SimpleCrypt::CompressionNever, SimpleCrypt::ProtectionHash, "", 4},
    };
    for (const auto& row : table) {
        SimpleCrypt crypt(77);
        crypt.setCompressionMode(row.compression);
        crypt.setIntegrityProtectionMode(row.protection);
        const QByteArray cipher = crypt.encryptToByteArray(row.plain);
        EXPECT_EQ(cipher.at(1), row.flags);
        EXPECT_EQ(crypt.decryptToByteArray(cipher), row.plain) << int(row.flags);
        // An empty result is also what a failure returns, so for the row with empty text this
        // check is what tells success apart.
        EXPECT_EQ(crypt.getLastError(), SimpleCrypt::CryptNoError);
    }
}

// Without integrity protection a damaged cipher still deciphers; a compressed body whose announced
// size no deflate stream can reach is refused before that size is allocated.
TEST(SimpleCrypt, AnImpossibleAnnouncedSizeIsRefused) {
    // The row with mask 0 is the control: the untouched cipher must still decipher, so the refusal
    // in the other row is due to the changed size.
    const struct {
        char mask;  // flips the first two bytes of the announced size
        QByteArray expected;
        SimpleCrypt::Error error;
    } table[] = {
        {0, "abc", SimpleCrypt::CryptNoError},
        {0x7f, QByteArray(), SimpleCrypt::CryptIntegrityFailed},
    };
    for (const auto& row : table) {
        SimpleCrypt crypt(77);
        crypt.setCompressionMode(SimpleCrypt::CompressionAlways);
        // With no integrity bytes, the compressed body starts right after the random byte, at
        // index 3, and nothing but the size check can catch the change.
        crypt.setIntegrityProtectionMode(SimpleCrypt::ProtectionNone);
        QByteArray cipher = crypt.encryptToByteArray(QByteArray("abc"));
        ASSERT_GT(cipher.size(), 4);
        // Each byte is chained to the one before it, so changing one cipher byte alters two
        // deciphered ones. A big-endian size of 3, 00 00 00 03, becomes 7f 7f 00 03, about two
        // billion.
        cipher[3] = char(cipher.at(3) ^ row.mask);
        EXPECT_EQ(crypt.decryptToByteArray(cipher), row.expected) << int(row.mask);
        EXPECT_EQ(crypt.getLastError(), row.error) << int(row.mask);
    }
}

TEST(SimpleCrypt, FailuresReturnEmptyAndReportThroughLastError) {
    TestSupport::QtMessageCapture messages;
    SimpleCrypt crypt(5);
    // Starts with version 2 instead of 3, so it is refused before anything is deciphered.
    crypt.decryptToByteArray(QByteArray("\x02\x02zzzz"));
    EXPECT_EQ(crypt.getLastError(), SimpleCrypt::CryptBadVersion);
    EXPECT_EQ(messages.count("Invalid version or not a cyphertext."), 1);

    // One or two bytes: nothing, no log line, the last error kept.
    const int before = messages.messages().size();
    // Both inputs begin with the valid version 3, so the bad-version error seen here can only be
    // the one left by the previous call. Callers can't detect such short input through
    // getLastError().
    for (const QByteArray& tiny : {QByteArray("\x03"), QByteArray("\x03\x02")}) {
        EXPECT_EQ(crypt.decryptToByteArray(tiny), QByteArray());
        EXPECT_EQ(crypt.getLastError(), SimpleCrypt::CryptBadVersion);
    }
    EXPECT_EQ(messages.messages().size(), before);

    // A checksum flag over a body too short to hold one.
    EXPECT_EQ(crypt.decryptToByteArray(QByteArray("\x03\x02\x01\x01", 4)), QByteArray());
    EXPECT_EQ(crypt.getLastError(), SimpleCrypt::CryptIntegrityFailed);

    // A default-constructed cipher has no key. Encrypting then gives nothing, rather than handing
    // back the text unprotected.
    SimpleCrypt keyless;
    EXPECT_EQ(keyless.encryptToByteArray(QByteArray("abc")), QByteArray());
    EXPECT_EQ(keyless.getLastError(), SimpleCrypt::CryptNoKeySet);
    EXPECT_EQ(messages.count("No key set."), 1);

    SimpleCrypt zero;
    zero.setKey(0);
    const QByteArray cipher = zero.encryptToByteArray(QByteArray("abc"));
    EXPECT_EQ(zero.getLastError(), SimpleCrypt::CryptNoError);
    EXPECT_EQ(zero.decryptToByteArray(cipher), QByteArray("abc"));
}

// Returns the record even when parsing failed; IsLoaded tells the two cases apart.
InstallerConfig parsed(const QByteArray& json) {
    InstallerConfig config;
    config.parseJson(json);
    return config;
}

TEST(InstallerConfig, RecordEdgeCases) {
    // Valid JSON that lacks members leaves those fields empty, the language list included; the
    // zh-cn default below belongs to the case where nothing could be parsed.
    const InstallerConfig a = parsed(R"({"ProductName":"A"})");
    EXPECT_TRUE(a.IsLoaded);
    EXPECT_EQ(a.ProductName, QString("A"));
    EXPECT_TRUE(a.AppId.isEmpty() && a.Version.isEmpty() && a.DefaultLanguage.isEmpty());
    EXPECT_TRUE(a.SupportLanguage.isEmpty());
    EXPECT_FALSE(a.Preview);

    const InstallerConfig empty = parsed("");
    EXPECT_FALSE(empty.IsLoaded);
    EXPECT_EQ(empty.SupportLanguage, QStringList{"zh-cn"});
    EXPECT_EQ(empty.DefaultLanguage, QString("zh-cn"));

    // Values of another JSON type are converted instead of dropped: the number 3 becomes "3", the
    // text "true" a bool, and true the text "true".
    EXPECT_EQ(parsed(R"({"Version":3})").Version, QString("3"));
    EXPECT_TRUE(parsed(R"({"Preview":"true"})").Preview);
    EXPECT_FALSE(parsed(R"({"Preview":"FALSE"})").Preview);
    EXPECT_EQ(parsed(R"({"EnvValue":true})").EnvValue, QString("true"));
    // A map needs a JSON object; a plain string in its place gives an empty map, whereas
    // SupportLanguage accepts a single string as a list of one.
    EXPECT_EQ(parsed(R"({"I18nName":{"zh-cn":"X","en-us":"Y"}})").I18nNameMap.size(), 2);
    EXPECT_TRUE(parsed(R"({"I18nName":"X"})").I18nNameMap.isEmpty());
    EXPECT_EQ(parsed(R"({"SupportLanguage":"zh-cn"})").SupportLanguage, QStringList{"zh-cn"});
    EXPECT_EQ(parsed(R"({"AdditionFirewallRules":["a/b","c"]})").AdditionFirewallRules, QStringList({"a/b", "c"}));
    // RuntimeConfigJson is the input without SrcPath and OutputPath; AppId stays.
    EXPECT_EQ(parsed(R"({"SrcPath":"p","AppId":"1","OutputPath":"o"})").RuntimeConfigJson, QString(R"({"AppId":"1"})"));
    // RegisterCps isn't taken from the JSON, even when a member of that name is present.
    EXPECT_TRUE(parsed(R"({"RegisterCps":"r"})").RegisterCps.isEmpty());

    // Malformed JSON leaves an earlier parse alone.
    InstallerConfig kept = parsed(R"({"ProductName":"A"})");
    kept.parseJson("{ not json");
    EXPECT_FALSE(kept.IsLoaded);
    EXPECT_EQ(kept.ProductName, QString("A"));
}

TEST(InstallerConfig, EncipheredRuntimeConfigLoadsBackAndTheRecordPrintsNoSecret) {
    InstallerConfig config = parsed(R"({"ProductName":"P","InstallerPath":"/build/Kestrin","RequestKey":"hush-0001",
        "GameKey":"gk-secret","ReportUrl":"http://r","AppId":"9"})");
    InstallerConfig loaded;
    loaded.loadEncrypted(config.encryptedRuntimeConfig());
    EXPECT_TRUE(loaded.IsLoaded);
    EXPECT_EQ(loaded.ProductName, QString("P"));
    EXPECT_EQ(loaded.RequestKey, QString("hush-0001"));
    // InstallerPath is left out of the runtime configuration, so the build machine's path doesn't
    // travel with the image.
    EXPECT_TRUE(loaded.InstallerPath.isEmpty());

    // A text enciphered with another key must not overwrite the record: the old name stays, and
    // IsLoaded turns false to report the failure.
    InstallerConfig refused = parsed(R"({"ProductName":"before"})");
    SimpleCrypt otherKey(1);
    refused.loadEncrypted(otherKey.encryptToString(QByteArray(R"({"ProductName":"after"})")));
    EXPECT_FALSE(refused.IsLoaded);
    EXPECT_EQ(refused.ProductName, QString("before"));

    QString text;
    // The temporary QDebug ends with this statement and flushes, so text is complete on the next
    // line.
    QDebug(&text) << loaded;
    EXPECT_TRUE(text.startsWith(" I18nNameMap=")) << text.toStdString();
    for (const char* field : {" ProductName=\"P\"", " AppId=\"9\"", " Preview=false", " ExeCopyRight=",
                              " AdditionFirewallRules="}) {
        EXPECT_TRUE(text.contains(QLatin1String(field))) << field << " in " << text.toStdString();
    }
    // The name RuntimeConfigJson is listed along with the values, because that field holds the
    // JSON they came from and printing it would reveal them again.
    for (const char* secret : {"hush-0001", "gk-secret", "http://r", "RuntimeConfigJson"}) {
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;
    }
}

}  // namespace

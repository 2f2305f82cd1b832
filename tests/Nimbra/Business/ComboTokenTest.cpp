/*
 * Checks how BusinessDataSource turns a sign-in object into a signed combo token header, and which
 * key signs it. The expected headers are computed apart from the tested code by hmacHex, over the
 * four values written as name=value pairs in name order. Some cases call the static comboTokenFor
 * with an explicit environment number; those about the current sign-in go through comboToken,
 * which gives nothing unless a living Doubles object supplies the facade. The keys come from the
 * fixture's deployment, and a log capture is opened before the calls whose lines it counts.
 */
#include <gtest/gtest.h>

#include <openssl/hmac.h>

#include <QJsonDocument>

#include <cstring>

#include "Business/BusinessData/BusinessDataSource.h"
#include "Doubles.h"
#include "LogCapture.h"
#include "NimbraApp.h"
#include "ServiceSimFixture.h"
#include "TempHome.h"

namespace {

// A SHA-256 digest is 32 bytes, so the result is 64 lowercase hex characters. The key length comes
// from strlen, so a key must hold no zero byte. The text is signed as UTF-8, which matters for the
// row with Chinese characters.
QString hmacHex(const char* key, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key, static_cast<int>(std::strlen(key)),
         reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<size_t>(bytes.size()), mac,
         &length);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(mac), static_cast<int>(length)).toHex());
}

QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

constexpr char kSignIn[] = R"({"app_id": 4, "channel_id": "1", "combo_token": "T", "open_id": "O"})";
constexpr char kSignedText[] = "app_id=4&channel_id=1&combo_token=T&open_id=O";

class ComboToken : public TestSupport::TempHomeTest {
protected:
    BusinessTest::TestDeployment deployment{0};
};

TEST_F(ComboToken, TheSignInIsSignedWithTheKeyOfTheProductionNumber) {
    BusinessTest::Doubles doubles;
    doubles.facade.signIn = json(kSignIn);
    // comboToken takes no environment number, so an expected signature made with the first key
    // holds only while the current number is 0.
    ASSERT_EQ(NimbraApp::sdkEnvironmentIndex(false), 0);
    const QString expected = QStringLiteral("bi=bz6w_cn;ai=4;ci=1;ct=T;oi=O;si=") +
                             hmacHex(BusinessTest::kComboTokenKeys[0], kSignedText);
    EXPECT_EQ(BusinessDataSource::instance()->comboToken(), expected);
    EXPECT_EQ(expected.size(), QString("bi=bz6w_cn;ai=4;ci=1;ct=T;oi=O;si=").size() + 64);
}

TEST_F(ComboToken, MissingAndOddValuesAreZeroAndStillSigned) {
    // In the second row the string "4" counts as 4, while 1.5, null and true each become 0, in the
    // header and in the signed text alike. The third row shows that & and ; inside a value go in
    // unescaped on both sides.
    const struct {
        const char* signIn;
        const char* header;
        const char* signedText;
    } table[] = {
        {"{}", "bi=bz6w_cn;ai=0;ci=0;ct=0;oi=0", "app_id=0&channel_id=0&combo_token=0&open_id=0"},
        {R"({"app_id": "4", "channel_id": 1.5, "combo_token": null, "open_id": true})",
         "bi=bz6w_cn;ai=4;ci=0;ct=0;oi=0", "app_id=4&channel_id=0&combo_token=0&open_id=0"},
        {R"({"app_id": 12, "channel_id": "a&b", "combo_token": "x;y", "open_id": "令牌"})",
         "bi=bz6w_cn;ai=12;ci=a&b;ct=x;y;oi=令牌", "app_id=12&channel_id=a&b&combo_token=x;y&open_id=令牌"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(BusinessDataSource::comboTokenFor(json(row.signIn), 0),
                  QString::fromUtf8(row.header) +
                      ";si=" + hmacHex(BusinessTest::kComboTokenKeys[0], QString::fromUtf8(row.signedText)))
            << row.signIn;
    }
}

TEST_F(ComboToken, TheKeyFollowsTheEnvironmentNumber) {
    // The entries count keys from 1, as the setting names do, hence the minus one for the array.
    // Number 5 gives 3, so it signs with kComboTokenKeys[2] and names COMBO_TOKEN_KEY_3.
    const int keyOf[] = {1, 2, 3, 4, 1, 3, 2, 4, 2, 1, 1, 3};  // by number 0 to 11
    for (int number = 0; number < 12; ++number) {
        const char* key = BusinessTest::kComboTokenKeys[keyOf[number] - 1];
        EXPECT_EQ(BusinessDataSource::comboTokenFor(json(kSignIn), number),
                  QStringLiteral("bi=bz6w_cn;ai=4;ci=1;ct=T;oi=O;si=") + hmacHex(key, kSignedText))
            << number;
        EXPECT_EQ(BusinessDataSource::comboTokenKeySetting(number),
                  QStringLiteral("COMBO_TOKEN_KEY_%1").arg(keyOf[number]));
    }
    TestSupport::LogCapture log;
    // The two numbers lie just outside 0 to 11. Each gives an empty token and one log line, two in
    // all.
    for (int number : {-1, 12}) {
        EXPECT_TRUE(BusinessDataSource::comboTokenFor(json(kSignIn), number).isEmpty()) << number;
    }
    EXPECT_EQ(log.count("No combo token key for environment number"), 2);
}

TEST_F(ComboToken, TheEnvironmentNumberAndTheDebugToolsOverride) {
    // Overrides of 0, 13 and -1 leave the choice to the environment and the flag. The value 5,
    // cast rather than named, gets the same 0 and 2 as Prod.
    const struct {
        ServerEnvironment env;
        int withoutFlag;
        int withFlag;
    } environments[] = {
        {ServerEnvironment::Dev, 6, 7},     {ServerEnvironment::Beta, 9, 11},
        {ServerEnvironment::Exam, 9, 11},   {ServerEnvironment::Pre, 4, 5},
        {ServerEnvironment::Sandbox, 1, 3}, {ServerEnvironment::Pts, 8, 8},
        {ServerEnvironment::Prod, 0, 2},    {static_cast<ServerEnvironment>(5), 0, 2},
    };
    for (const auto& row : environments) {
        EXPECT_EQ(NimbraApp::sdkEnvironmentIndexFor(row.env, false, 0), row.withoutFlag)
            << static_cast<int>(row.env);
        EXPECT_EQ(NimbraApp::sdkEnvironmentIndexFor(row.env, true, 0), row.withFlag)
            << static_cast<int>(row.env);
        EXPECT_EQ(NimbraApp::sdkEnvironmentIndexFor(row.env, false, 13), row.withoutFlag);
        EXPECT_EQ(NimbraApp::sdkEnvironmentIndexFor(row.env, false, -1), row.withoutFlag);
    }
    // The order is not straight: value 3 gives number 1, value 11 gives 11 and value 12 gives 10.
    // With the key table of the test above, 11 leads to key 3 and 10 to key 1, which the last two
    // checks use.
    const int overrides[] = {0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 11, 10};  // for override values 1 to 12
    for (int value = 1; value <= 12; ++value) {
        EXPECT_EQ(NimbraApp::sdkEnvironmentIndexFor(ServerEnvironment::Dev, true, value),
                  overrides[value - 1])
            << value;
    }
    // The token signs with the key of the number the override gives.
    EXPECT_EQ(BusinessDataSource::comboTokenKeySetting(
                  NimbraApp::sdkEnvironmentIndexFor(ServerEnvironment::Prod, false, 11)),
              "COMBO_TOKEN_KEY_3");
    EXPECT_EQ(BusinessDataSource::comboTokenKeySetting(
                  NimbraApp::sdkEnvironmentIndexFor(ServerEnvironment::Prod, false, 12)),
              "COMBO_TOKEN_KEY_1");
}

TEST_F(ComboToken, AKeyThatCannotSignGivesNoTokenAndNamesTheSetting) {
    const struct {
        const char* name;
        QByteArray secrets;
    } table[] = {
        {"missing", "COMBO_TOKEN_KEY_1=\n"},
        {"31 characters", "COMBO_TOKEN_KEY_1=0123456789abcdef0123456789abcde\n"},
        {"33 characters", "COMBO_TOKEN_KEY_1=0123456789abcdef0123456789abcdef0\n"},
    };
    for (const auto& row : table) {
        // Built while the fixture's own deployment still lives; for this turn its secrets are the
        // ones the key is looked up in.
        BusinessTest::TestDeployment broken(0, row.secrets);
        TestSupport::LogCapture log;
        EXPECT_TRUE(BusinessDataSource::comboTokenFor(json(kSignIn), 0).isEmpty()) << row.name;
        EXPECT_EQ(log.count("Combo token key COMBO_TOKEN_KEY_1 is missing or not 32 characters."), 1)
            << row.name;
        EXPECT_EQ(log.count("X-COMBO-TOKEN"), 0) << row.name;
        // The value is what follows the equals sign. It is empty in the "missing" row, and since
        // every string contains the empty string, the check below has to let an empty value pass.
        const QByteArray value = row.secrets.mid(row.secrets.indexOf('=') + 1).trimmed();
        for (const QString& line : log.lines()) {
            EXPECT_TRUE(value.isEmpty() || !line.contains(QString::fromLatin1(value))) << line.toStdString();
        }
    }
}

TEST_F(ComboToken, NoLogLineShowsTheTokenItsSignatureOrAKey) {
    BusinessTest::Doubles doubles;
    doubles.facade.signIn =
        json(R"({"app_id": 4, "channel_id": "1", "combo_token": "secret-ct", "open_id": "O"})");
    TestSupport::LogCapture log;
    const QString token = BusinessDataSource::instance()->comboToken();
    // With an empty token the signature cut out below would be empty too, and every log line would
    // count as containing it.
    ASSERT_FALSE(token.isEmpty());
    const QString signature = token.mid(token.indexOf(";si=") + 4);
    EXPECT_EQ(log.count("X-COMBO-TOKEN: bi=bz6w_cn;ai=4;ci=1;ct=***;oi=O;si=***"), 1);
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains("secret-ct")) << line.toStdString();
        EXPECT_FALSE(line.contains(signature)) << line.toStdString();
        for (const char* key : BusinessTest::kComboTokenKeys) {
            EXPECT_FALSE(line.contains(key)) << line.toStdString();
        }
    }
}

TEST_F(ComboToken, WithoutAFacadeThereIsNoToken) {
    ASSERT_EQ(NimbraApp::instance()->ostrelSdkWrapper(), nullptr);
    EXPECT_TRUE(BusinessDataSource::instance()->comboToken().isEmpty());
}

}  // namespace

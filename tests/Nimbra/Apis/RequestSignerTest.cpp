/*
 * Pins down how RequestSigner turns chosen message fields into a signature, by computing the
 * expected value separately with OpenSSL. The covered fields are joined as name=value pairs in
 * name order, separated by &, and the HMAC-SHA256 of that text is stored as lowercase hex in the
 * receiving field. Further tests change one field at a time, make signing fail in several ways,
 * and check which key an environment selects.
 */
#include <gtest/gtest.h>

#include <openssl/hmac.h>

#include <QRegularExpression>

#include <functional>

#include "Apis/BaseRequest/BasePbRequest.h"
#include "Config/Deployment.h"
#include "RequestTestSupport.h"
#include "dispatcher/dispatcher.pb.h"

namespace {

using Apis::BaseRequest::RequestSigner;

// The key is measured with strlen, so it must be a C string without embedded zero bytes. HMAC
// writes the digest's real size to length: 32 bytes for SHA-256, which become 64 hex characters.
std::string hmacHex(const char* key, const std::string& text) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key, static_cast<int>(strlen(key)),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &length);
    return QByteArray(reinterpret_cast<const char*>(mac), static_cast<int>(length)).toHex().toStdString();
}

// Listed in name order, so a signer fed backwards from this array shows that the order of addField
// calls does not matter.
const char* const kDispatchFields[] = {"bit_rate", "biz_key", "cmd_line", "codec_type", "env",
                                       "ext_data", "fps",     "node_id",  "resolution"};

// ext_data holds & and = so that the known answer shows values entering the signed text unescaped.
// Fields outside kDispatchFields, such as sid and queue_type, are filled as well, so the signature
// is tested with them present.
dispatcher::PaaSDispatchReq dispatchRequest() {
    dispatcher::PaaSDispatchReq r;
    r.set_biz_key("bz6w_cn");
    r.add_region_ids("r1");
    r.set_resolution("1920*1080");
    r.set_codec_type(2);
    r.set_bit_rate(15000);
    r.set_fps(60);
    r.set_ext_data(R"({"lang":"zh-cn","a":"x&y=z"})");
    r.set_node_id("node-7");
    r.set_cmd_line("");
    r.set_sid("sid-1");
    r.set_env("prod");
    r.set_net_state(1);
    r.set_queue_type("coin");
    return r;
}

// Uses EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value; after a
// failed signing it returns whatever the field held. Reflection lets it read sign from any of the
// message types.
std::string signedWith(RequestSigner& signer, google::protobuf::Message* message) {
    EXPECT_TRUE(signer.sign(message, "sign"));
    const auto* field = message->GetDescriptor()->FindFieldByName("sign");
    return message->GetReflection()->GetString(*message, field);
}

// gtest builds a new fixture for each test, so the Deployment is in place before the body runs.
// The expected signatures use kSignKey, so these tests rely on sign picking that key.
class RequestSignerTest : public ::testing::Test {
protected:
    RequestTest::Deployment deployment{0};
};

TEST_F(RequestSignerTest, KnownAnswersOverTheCoveredFieldsInNameOrder) {
    dispatcher::PreDispatchCheckReq check;
    check.set_biz_key("bz6w_cn");
    check.set_node_id("42");
    RequestSigner checkSigner;
    // Added in reverse on purpose: the expected text starts with biz_key.
    checkSigner.addField("node_id").addField("biz_key");
    const std::string checkSign = signedWith(checkSigner, &check);
    EXPECT_EQ(checkSign, hmacHex(RequestTest::kSignKey, "biz_key=bz6w_cn&node_id=42"));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(QString::fromStdString(checkSign)).hasMatch());

    dispatcher::PaaSDispatchReq dispatch = dispatchRequest();
    RequestSigner forward;
    RequestSigner backward;
    for (const char* name : kDispatchFields) {
        forward.addField(name);
    }
    for (auto it = std::rbegin(kDispatchFields); it != std::rend(kDispatchFields); ++it) {
        // Adds each name twice, last to first. The result must equal that of forward, so a
        // repeated name counts once.
        backward.addField(*it).addField(*it);
    }
    const std::string expected = hmacHex(
        RequestTest::kSignKey,
        R"(bit_rate=15000&biz_key=bz6w_cn&cmd_line=&codec_type=2&env=prod&ext_data={"lang":"zh-cn","a":"x&y=z"})"
        "&fps=60&node_id=node-7&resolution=1920*1080");
    EXPECT_EQ(signedWith(forward, &dispatch), expected);
    EXPECT_EQ(signedWith(backward, &dispatch), expected);
    // Signing again changes nothing: the receiving field is not covered.
    EXPECT_EQ(signedWith(forward, &dispatch), expected);

    // Numbers at their defaults are printed, so they are covered as 0.
    dispatcher::GetDispatchTicketInfoReq ticket;
    RequestSigner ticketSigner;
    ticketSigner.addField("biz_key").addField("ticket");
    EXPECT_EQ(signedWith(ticketSigner, &ticket), hmacHex(RequestTest::kSignKey, "biz_key=&ticket="));
    // Clear also empties sign and the uncovered fields; strings then enter the text as nothing
    // after the equals sign, and numbers as 0.
    dispatch.Clear();
    EXPECT_EQ(
        signedWith(forward, &dispatch),
        hmacHex(RequestTest::kSignKey,
                "bit_rate=0&biz_key=&cmd_line=&codec_type=0&env=&ext_data=&fps=0&node_id=&resolution="));
}

TEST_F(RequestSignerTest, EveryCoveredFieldChangesTheSignatureAndNoOtherDoes) {
    RequestSigner signer;
    for (const char* name : kDispatchFields) {
        signer.addField(name);
    }
    dispatcher::PaaSDispatchReq base = dispatchRequest();
    // base carries its own signature from here on, and so do the copies made below; that does not
    // disturb the comparison, because sign is not a covered field.
    const std::string original = signedWith(signer, &base);
    using Change = std::function<void(dispatcher::PaaSDispatchReq&)>;
    // Has one entry for each name in kDispatchFields; a name added there needs a change here too.
    // Each new value differs from dispatchRequest(), such as bit_rate 15001 instead of 15000.
    const std::pair<const char*, Change> covered[] = {
        {"bit_rate", [](auto& r) { r.set_bit_rate(15001); }},
        {"biz_key", [](auto& r) { r.set_biz_key("bz6w_cm"); }},
        {"cmd_line", [](auto& r) { r.set_cmd_line("-x"); }},
        {"codec_type", [](auto& r) { r.set_codec_type(1); }},
        {"env", [](auto& r) { r.set_env("pre"); }},
        {"ext_data", [](auto& r) { r.set_ext_data("{}"); }},
        {"fps", [](auto& r) { r.set_fps(30); }},
        {"node_id", [](auto& r) { r.set_node_id("node-8"); }},
        {"resolution", [](auto& r) { r.set_resolution("1280*720"); }},
    };
    const std::pair<const char*, Change> uncovered[] = {
        {"region_ids", [](auto& r) { r.add_region_ids("r2"); }},
        {"sid", [](auto& r) { r.set_sid("sid-2"); }},
        {"hint", [](auto& r) { r.mutable_hint()->set_hint_ip("10.0.0.1"); }},
        {"net_state", [](auto& r) { r.set_net_state(3); }},
        {"using_new_cmd_line", [](auto& r) { r.set_using_new_cmd_line(true); }},
        {"queue_type", [](auto& r) { r.set_queue_type("free"); }},
    };
    for (const auto& [name, change] : covered) {
        // Starts from base each time so that changes do not add up and a failure points to a
        // single field.
        dispatcher::PaaSDispatchReq changed = base;
        change(changed);
        EXPECT_NE(signedWith(signer, &changed), original) << name;
    }
    for (const auto& [name, change] : uncovered) {
        dispatcher::PaaSDispatchReq changed = base;
        change(changed);
        EXPECT_EQ(signedWith(signer, &changed), original) << name;
    }
}

TEST_F(RequestSignerTest, AFailedSigningLeavesTheSignAsItWas) {
    // The first three rows fail on a covered field, the other four on the receiving one. ticket is
    // not a field of PaaSDispatchReq, and the empty name matches no field.
    const struct {
        const char* name;
        std::vector<const char*> covered;
        const char* signField;
    } table[] = {
        {"covered name the message lacks", {"biz_key", "ticket"}, "sign"},
        {"covered repeated field", {"biz_key", "region_ids"}, "sign"},
        {"covered sub-message", {"hint"}, "sign"},
        {"receiving field missing", {"biz_key"}, "signature"},
        {"receiving field not a string", {"biz_key"}, "fps"},
        {"receiving field repeated", {"biz_key"}, "region_ids"},
        {"no receiving field", {"biz_key"}, ""},
    };
    for (const auto& row : table) {
        dispatcher::PaaSDispatchReq message = dispatchRequest();
        // Fills hint so that its row is refused for being a sub-message and not for being unset.
        message.mutable_hint()->set_hint_region_id("r");
        message.set_sign("before");
        const dispatcher::PaaSDispatchReq untouched = message;
        RequestSigner signer;
        for (const char* name : row.covered) {
            signer.addField(name);
        }
        EXPECT_FALSE(signer.sign(&message, row.signField)) << row.name;
        // Compares the whole message, not just sign, so a write to a wrong target such as fps or
        // region_ids would show as well.
        EXPECT_EQ(message.SerializeAsString(), untouched.SerializeAsString()) << row.name;
    }
    EXPECT_FALSE(RequestSigner().addField("biz_key").sign(nullptr, "sign"));
}

TEST_F(RequestSignerTest, TheKeyFollowsTheServerEnvironment) {
    // Environments 0 and 6 select the development key; the others listed, including 42, select
    // kSignKey.
    const std::pair<int, const char*> table[] = {
        {0, RequestTest::kSignKeyDev}, {6, RequestTest::kSignKeyDev}, {1, RequestTest::kSignKey},
        {2, RequestTest::kSignKey},    {3, RequestTest::kSignKey},    {4, RequestTest::kSignKey},
        {7, RequestTest::kSignKey},    {5, RequestTest::kSignKey},    {42, RequestTest::kSignKey},
    };
    for (const auto& [env, key] : table) {
        EXPECT_EQ(RequestSigner::signKey(static_cast<ServerEnvironment>(env)), QString(key)) << env;
    }
}

TEST(RequestSignerWithoutKey, SignsNothing) {
    RequestTest::Deployment deployment(0);
    // Points the settings at a file that does not exist, then reloads them so that no key is
    // available. biz_key and sign are both valid for this message, which leaves the absent key as
    // the reason for signing to fail.
    qputenv("NIMBRA_DEPLOYMENT", "/nonexistent/deployment.ini");
    Deployment::reload();
    dispatcher::PreDispatchCheckReq check;
    check.set_sign("before");
    EXPECT_FALSE(RequestSigner().addField("biz_key").sign(&check, "sign"));
    EXPECT_EQ(check.sign(), "before");
}

}  // namespace

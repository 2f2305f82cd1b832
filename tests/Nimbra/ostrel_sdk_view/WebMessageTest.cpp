/*
 * Checks how a uniwebview message becomes a path and a JSON text, how an address is shortened for
 * the log, and how the captcha controller hands messages to its handlers. No web page is involved:
 * texts go straight into the functions or the controller's slot. The parsing cases come from a
 * table, while the routing cases share a fixture that records which handler ran and what text was
 * left for it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <vector>

#include "ostrel_sdk_view/pages/OstrelSDKCaptchaController.h"
#include "ostrel_sdk_view/web/OstrelSDKWebBrowser.h"

using namespace OstrelSdkQtView;

namespace {

struct MessageCase {
    const char* text;
    const char* path;
    // Expected members; empty means no JSON text at all.
    std::vector<std::pair<const char*, const char*>> members;
};

void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class UniWebViewMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(UniWebViewMessageTest, GivesPathAndJson) {
    const MessageCase& c = GetParam();
    const UniWebViewMessage message = uniWebViewMessageToPathAndJson(QString::fromUtf8(c.text));
    EXPECT_EQ(message.path, QString::fromUtf8(c.path));
    // A message without a usable pair gives an empty text and not an empty JSON object, so the raw
    // message is absent too.
    if (c.members.empty()) {
        EXPECT_TRUE(message.json.isEmpty()) << message.json.toStdString();
        return;
    }
    const QJsonObject object = QJsonDocument::fromJson(message.json.toUtf8()).object();
    // Comparing the size first makes an unexpected extra member fail, which the lookups below
    // would not notice.
    ASSERT_EQ(object.size(), static_cast<int>(c.members.size())) << message.json.toStdString();
    for (const auto& [key, value] : c.members) {
        EXPECT_EQ(object.value(QString::fromUtf8(key)).toString(), QString::fromUtf8(value)) << key;
    }
}

const char kRaw[] = "uniwebview_rawmsg";

// "close/?a=1&b=2" loses its slash in both the path and the raw message. Of a=1&a=2 the last value
// wins, just the first equals sign splits a pair, percent codes are decoded while a plus stays a
// plus, and empty pieces between ampersands are skipped. The raw message stays undecoded and
// replaces a member that the sender gave the same name.
INSTANTIATE_TEST_SUITE_P(
    Messages, UniWebViewMessageTest,
    ::testing::Values(
        MessageCase{"done", "done", {}}, MessageCase{"done?", "done", {}}, MessageCase{"done?x", "done", {}},
        MessageCase{"close/?a=1&b=2", "close", {{"a", "1"}, {"b", "2"}, {kRaw, "uniwebview://close?a=1&b=2"}}},
        MessageCase{"m?a=1&a=2", "m", {{"a", "2"}, {kRaw, "uniwebview://m?a=1&a=2"}}},
        MessageCase{"m?=v", "m", {{"", "v"}, {kRaw, "uniwebview://m?=v"}}},
        MessageCase{"m?k=", "m", {{"k", ""}, {kRaw, "uniwebview://m?k="}}},
        MessageCase{"m?a=b=c", "m", {{"a", "b=c"}, {kRaw, "uniwebview://m?a=b=c"}}},
        MessageCase{"m?k=%E4%BD%A0", "m", {{"k", "你"}, {kRaw, "uniwebview://m?k=%E4%BD%A0"}}},
        MessageCase{"m?k=a+b", "m", {{"k", "a+b"}, {kRaw, "uniwebview://m?k=a+b"}}},
        MessageCase{"m?&&k=1&", "m", {{"k", "1"}, {kRaw, "uniwebview://m?&&k=1&"}}},
        MessageCase{"m?uniwebview_rawmsg=forged", "m", {{kRaw, "uniwebview://m?uniwebview_rawmsg=forged"}}}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return "case" + std::to_string(info.index); });

TEST(UniWebViewParserTest, EmptyTextAndNoQueryKeepWhatTheMapHeld) {
    QMap<QString, QString> pairs;
    EXPECT_FALSE(parseUniWebViewMessage(QString(), pairs));
    EXPECT_FALSE(parseUniWebViewMessage(QStringLiteral("done"), pairs));
    pairs.insert(QStringLiteral("kept"), QStringLiteral("1"));
    // The same text was refused two lines earlier. It adds no pair here either, but the map
    // already holds one, and that makes the answer true.
    EXPECT_TRUE(parseUniWebViewMessage(QStringLiteral("done"), pairs));
    EXPECT_EQ(pairs.size(), 1);
}

// User, password, query and fragment are cut because they can carry secrets; the port stays with
// the host.
TEST(UrlForLogTest, KeepsSchemeHostAndPathOnly) {
    EXPECT_EQ(urlForLog(QStringLiteral("https://u:p@host.example:8443/a/b?ticket=secret#frag")),
              QStringLiteral("https://host.example:8443/a/b"));
}

// The captcha's message routing, without a page: messages go straight to the controller's slot.
class CaptchaRoutingTest : public ::testing::Test {
protected:
    void handle(const char* name) {
        // The lambda keeps the name as a pointer, which holds because the tests pass string
        // literals.
        controller.registerMessageHandler(name, [this, name](const char* rest) {
            received.push_back(std::string(name) + "|" + rest);
        });
    }
    OstrelSDKCaptchaController controller;
    std::vector<std::string> received;
};

TEST_F(CaptchaRoutingTest, CloseInLowerCaseClosesAndCapitalGoesToHandlers) {
    handle("Close");
    handle("close");
    controller.OnUniWebViewMsgReceive(1, QStringLiteral("Close?x=1"));
    EXPECT_EQ(received, std::vector<std::string>{"Close|?x=1"});
    // The text merely begins with "close" in lower case, yet that is enough to keep it from the
    // handler registered under that name.
    controller.OnUniWebViewMsgReceive(1, QStringLiteral("closeAll"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.isShown());
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(CaptchaRoutingTest, LongestNameWinsWhateverTheCase) {
    handle("cap");
    handle("captcha_result");
    handle("");  // ignored
    // Ignoring case, both "cap" and "captcha_result" begin this message. The longer name is taken,
    // and the rest starts after its 14 characters.
    controller.OnUniWebViewMsgReceive(1, QStringLiteral("CAPTCHA_RESULT?validate=v"));
    controller.OnUniWebViewMsgReceive(1, QStringLiteral("capx"));
    // No registered name begins this text. Had the empty name been accepted, it would fit here and
    // add "|other" to the list.
    controller.OnUniWebViewMsgReceive(1, QStringLiteral("other"));
    EXPECT_EQ(received, (std::vector<std::string>{"captcha_result|?validate=v", "cap|x"}));
}

TEST_F(CaptchaRoutingTest, EmptyHandlerIsSkippedAndAHandlerMayRegisterAnother) {
    controller.registerMessageHandler("skip", ostrel_sdk::Callback());
    controller.registerMessageHandler("first", [this](const char*) {
        // The set of handlers grows while one of them is running, so the dispatch must not rely on
        // it staying unchanged during a call.
        controller.registerMessageHandler("second", [this](const char* rest) { received.push_back(rest); });
    });
    controller.OnUniWebViewMsgReceive(1, QStringLiteral("skip"));
    controller.OnUniWebViewMsgReceive(1, QStringLiteral("first"));
    controller.OnUniWebViewMsgReceive(1, QStringLiteral("second!"));
    EXPECT_EQ(received, std::vector<std::string>{"!"});
}

}  // namespace

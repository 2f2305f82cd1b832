/*
 * Runs the box, text and switch centres against one simulator process in place of the real
 * services. The fixture starts the simulator with the scenario and then points three host settings
 * at its address, which must happen before a centre sends its request. The case fetches the box
 * settings, the texts and the switch rules one after another, checks what each centre answers
 * afterwards, and ends by comparing the request lines the simulator recorded.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

#include "Config/BoxCenter.h"
#include "Config/FunctionSwitchCenter.h"
#include "Config/TextCenter.h"
#include "ConfigTestSupport.h"
#include "HttpTestSupport.h"
#include "NetworkManager/HttpRequestManager.h"
#include "ServiceSimProcess.h"
#include "TempHome.h"

namespace {

// The charge switch lists 3.6.1, so the case expects id 1 to be off; no other switch is listed, so
// id 2 stays on.
const QByteArray kScenario = R"({
  "config": {
    "box": {"enable_http_retry": false, "bad_network_tip_limit_per_hour": 2},
    "texts": {"content_enqueue_failed": "模拟的排队文本"}
  },
  "routes": {
    "bz6w_cn/nq/gamer/api/getFunctionShieldNew":
      {"data": {"config": {"nq.key_function_charge": {"versions": ["3.6.0", "3.6.1"]}}}}
  }
})";

class ConfigServiceSimTest : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        HttpTest::clearProxyEnvironment();
        ASSERT_TRUE(sim.start(kScenario)) << sim.errorOutput().toStdString();
        hosts = std::make_unique<ConfigTest::DeploymentHosts>(QMap<QString, QString>{
            {"BOX_CONFIG_URL", sim.url()},
            {"LANGUAGE_JSON_URL", sim.url()},
            {"FUNCTION_SHIELD_API_HOST", sim.url("Rokuza/")},
        });
    }
    // The host settings are released first, while the temporary home still stands.
    void TearDown() override {
        hosts.reset();
        TempHomeTest::TearDown();
    }

    ServiceSimProcess sim;
    std::unique_ptr<ConfigTest::DeploymentHosts> hosts;
};

TEST_F(ConfigServiceSimTest, BoxTextsAndSwitchesFromTheSimulator) {
    BoxCenter box;
    ASSERT_TRUE(ConfigTest::awaitExchange(HttpRequestManager::instance()->requestBoxJson().data(),
                                          [&] { box.requestBox(); }));
    EXPECT_EQ(box.value("enable_http_retry"), QVariant(false));
    EXPECT_EQ(box.value("bad_network_tip_limit_per_hour").toInt(), 2);

    TextCenter texts;
    texts.load();
    ASSERT_TRUE(ConfigTest::awaitExchange(HttpRequestManager::instance()->requestLanguageJson().data(),
                                          [&] { texts.requestLanguageJson(); }));
    EXPECT_EQ(texts.text("content_enqueue_failed"), QString::fromUtf8("模拟的排队文本"));
    // The scenario gives no text for this key, so it shows that overriding one text leaves another
    // readable.
    EXPECT_EQ(texts.text("content_enqueue_device_conflict"), QString::fromUtf8("你已退出排队"));

    FunctionSwitchCenter switches;
    // The spy is attached before the request goes out, so the update cannot be missed.
    QSignalSpy updated(&switches, &FunctionSwitchCenter::RulesUpdated);
    switches.requestFunctionShield(nullptr);
    ASSERT_TRUE(updated.wait(10000));
    EXPECT_TRUE(updated.at(0).at(0).toBool());
    EXPECT_FALSE(switches.isFunctionEnabled(1));
    EXPECT_TRUE(switches.isFunctionEnabled(2));

    QStringList targets;
    for (const QJsonObject& request : sim.takeRequests()) {
        targets << request.value("method").toString() + " " + request.value("target").toString();
    }
    // Each exchange is awaited before the next one starts, which is what makes this order fixed.
    EXPECT_EQ(targets,
              (QStringList{
                  "GET /combo/box/api/config/cloud_vy/cloud_config?cloud_config=config",
                  "GET /admin/ost18n/nmbr_cn/m12151035221861/m12151035221861-zh-cn.json",
                  "GET /Rokuza/bz6w_cn/nq/gamer/api/getFunctionShieldNew?client_type=3&nq_game_biz=bz6w_cn",
              }));
}

}  // namespace

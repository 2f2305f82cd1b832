// startGame's argument checks, the candidate list, the server ping test policy, the debug overload
// and startPing, with a scripted streaming engine.
#include <gtest/gtest.h>

#include "lumora_test_support.h"
#include "util/base64.h"

namespace lumora::test {
namespace {

// Adds nothing to CoreTest; it only gives these tests a suite name of their own.
class SessionStartTest : public CoreTest {};

// The rest of the item stays at its defaults, so a refused start can be put down to the agent
// address alone.
msg::DispatchItemRsp withAgent(const std::string& address) {
    msg::DispatchItemRsp item = defaultItem();
    item.mutable_cur_session()->set_game_svr_addr(address);
    return item;
}

// Same idea for the resolution: the agent address stays valid, so the start gets past that check
// and fails on this one.
msg::DispatchItemRsp withResolution(const std::string& resolution) {
    msg::DispatchItemRsp item = defaultItem();
    item.mutable_cur_session()->set_resolution(resolution);
    return item;
}

// Each case breaks one thing in an otherwise usable start. Null text and an unregistered window
// share one message. Failures before the item is parsed are logged as info and leave no action
// record, while a bad agent or resolution is logged as an error and adds one failure action.
TEST_F(SessionStartTest, BadInputGivesInvalidArgumentWithItsRecordsAndNoConnection) {
    makeCore();
    // The valid text serves two cases: sent as it is with an unregistered window, and with a '$'
    // put in after its eighth character to make it undecodable.
    const std::string good = itemText(defaultItem());
    struct Case {
        std::string name;
        bool nullText;
        std::string text;
        bool registeredWindow;
        std::string log;
        int logType;
        std::string action;  // the failure action record, if any
    } cases[] = {
        {"null text", true, "", true, "Invalid parameters!", corvell::kLogInfo, ""},
        {"unregistered window", false, good, false, "Invalid parameters!", corvell::kLogInfo, ""},
        {"undecodable Base64", false, good.substr(0, 8) + "$" + good.substr(8), true, "base64_decode fail!",
         corvell::kLogInfo, ""},
        {"empty text", false, "", true, "base64_decode fail!", corvell::kLogInfo, ""},
        {"bytes that do not parse", false, corvell::base64Encode(std::string("\x0a\x7f\x01", 3)), true,
         "ParseFromArray fail!", corvell::kLogInfo, ""},
        {"agent without ':'", false, itemText(withAgent("127.0.0.1")), true, "Invalid game svr!",
         corvell::kLogError, "Invalid game svr"},
        {"agent port 0", false, itemText(withAgent("127.0.0.1:0")), true, "Invalid game svr!",
         corvell::kLogError, "Invalid game svr"},
        {"agent port 70000", false, itemText(withAgent("127.0.0.1:70000")), true, "Invalid game svr!",
         corvell::kLogError, "Invalid game svr"},
        {"agent port 8080x", false, itemText(withAgent("127.0.0.1:8080x")), true, "Invalid game svr!",
         corvell::kLogError, "Invalid game svr"},
        {"agent port -80", false, itemText(withAgent("127.0.0.1:-80")), true, "Invalid game svr!",
         corvell::kLogError, "Invalid game svr"},
        {"agent with an empty host", false, itemText(withAgent(":8080")), true, "Invalid game svr!",
         corvell::kLogError, "Invalid game svr"},
        {"resolution 1920", false, itemText(withResolution("1920")), true, "Invalid resolution!",
         corvell::kLogError, "Invalid resolution"},
        {"resolution x1080", false, itemText(withResolution("x1080")), true, "Invalid resolution!",
         corvell::kLogError, "Invalid resolution"},
        {"resolution 1920*1080", false, itemText(withResolution("1920*1080")), true, "Invalid resolution!",
         corvell::kLogError, "Invalid resolution"},
        {"resolution 0x1080", false, itemText(withResolution("0x1080")), true, "Invalid resolution!",
         corvell::kLogError, "Invalid resolution"},
        {"resolution 1920x", false, itemText(withResolution("1920x")), true, "Invalid resolution!",
         corvell::kLogError, "Invalid resolution"},
    };
    // A well-formed handle that was never registered, so the refusal comes from the window check
    // and not from a null value.
    const WindowHandle unregistered = display::windowHandleFromId(0x7777);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old capture goes first, then the logger is reset, then a new capture is made. In
        // that order a case counts only its own lines and action records.
        log_.reset();
        common::SlsLogger::resetForTest();
        log_ = std::make_unique<LogCapture>();
        const int result = core_->startGame(c.registeredWindow ? window() : unregistered, false,
                                            c.nullText ? nullptr : c.text.c_str(), 20000);
        EXPECT_EQ(result, -1013);
        const auto lines = log_->containing(c.log);
        // Exactly one line: a start that logged the same failure twice would not pass.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].type, c.logType);
        EXPECT_NE(lines[0].text.find("[corvell::CorvellImpl::startGame] " + c.log), std::string::npos);
        if (!c.action.empty()) {
            EXPECT_EQ(actionCount(corvell::kActionFailure, c.action), 1u);
        }
        // Adds up both failure actions, so a bad resolution that also reported a bad agent would
        // give 2 and be noticed.
        EXPECT_EQ(actionCount(corvell::kActionFailure, "Invalid game svr") +
                      actionCount(corvell::kActionFailure, "Invalid resolution"),
                  c.action.empty() ? 0u : 1u);
        EXPECT_TRUE(rtc_->connections().empty()) << "a connection was attempted";
    }
}

TEST_F(SessionStartTest, AStartConnectsToTheAgentWithItsSettingsAndTags) {
    corvell::CoreFactories made = factories();
    // The scripted check says H.265 can be presented, which is needed for h265Allowed to come out
    // true further down.
    made.h265DecoderSupported = [] { return true; };
    makeCore(made);
    EXPECT_EQ(start(), 1);
    ASSERT_EQ(rtc_->connections().size(), 1u);
    ScriptedConnection* connection = rtc_->last();
    EXPECT_EQ(connection->host(), "127.0.0.1");
    EXPECT_EQ(connection->port(), 9000);
    // The start has only opened the connection. The scripted engine has not reported it as
    // connected, so a result of 1 means accepted and not yet connected.
    EXPECT_FALSE(core_->isConnected());

    // Stops the test if no settings were handed over, since the comparisons below would then tell
    // nothing.
    ASSERT_TRUE(connection->configured());
    const rivulet::ConnectionSettings s = connection->settings();
    EXPECT_EQ(s.value1, 3u);
    EXPECT_EQ(s.value4, 20000u);
    EXPECT_EQ(s.value6, 3000u);
    EXPECT_EQ(s.value7, 11000u);
    EXPECT_EQ(s.value8, 250u);
    EXPECT_EQ(s.value9, 1300u);
    EXPECT_FLOAT_EQ(s.value10, 0.74f);
    EXPECT_EQ(s.value11, 17u);
    EXPECT_EQ(s.value14, 20u);
    EXPECT_EQ(s.value15, 50u);
    EXPECT_EQ(s.value16, 1800u);
    EXPECT_TRUE(s.h265Allowed) << "the codec mask starts with H.265, which the engine presents";
    EXPECT_EQ(s.host, "127.0.0.1");
    // The UDP port travels in the settings, apart from the port 9000 the connection itself is
    // opened on.
    EXPECT_EQ(s.udpPort, 4000);
    EXPECT_FALSE(s.superResolution);
    uint16_t low = 0, high = 0;
    connection->portRange(low, high);
    // The lower bound is checked only as lying within 10000 to 60000, while the upper bound is
    // exactly 65500. The range is therefore never empty.
    EXPECT_GE(low, 10000);
    EXPECT_LE(low, 60000);
    EXPECT_EQ(high, 65500);

    const auto tags = common::SlsLogger::tagsForTest();
    EXPECT_EQ(tags.at("user_id"), "user-1");
    EXPECT_EQ(tags.at("session_id"), "sid-1");
    EXPECT_EQ(tags.at("account_id"), "account-1");
    EXPECT_EQ(tags.at("application_id"), "7");
    EXPECT_EQ(tags.at("platform"), "3");
    EXPECT_EQ(actionCount(corvell::kActionMilestone,
                          "startGame: game:(1280x720) is_fullscreen:(no) screen:(0x0) fps:60"),
              1u);
    EXPECT_EQ(
        actionCount(corvell::kActionMilestone,
                    "display monitor info:{[DISPLAY1]-[Test Adapter] freq:60 bits:32 pixel_size:(2560, 1440) "
                    "actual_size:(2560, 1440) dpi(120, 120);}"),
        1u);
    EXPECT_EQ(log_->count("startGame: CA ip:127.0.0.1:9000, udp port:4000, version:sdk:3.6.0.6 rtc:1.0.0.0 "
                          "wirefly:1.0.0.0"),
              1u);
    const msg::SdkDeviceInfo device = core_->deviceInfoForTest();
    EXPECT_EQ(device.device_type(), 1u);
    // Two different readings go into two fields: the effective DPI into device_dpi and the raw DPI
    // into device_ppi. Swapping them would go wrong here and nowhere else in this test.
    EXPECT_EQ(device.device_dpi(), kEffectiveDpi);
    EXPECT_EQ(device.device_ppi(), kRawDpi);
    EXPECT_EQ(device.token(), "token-1");
    EXPECT_EQ(device.is_fullscreen(), 0u);
}

// The hello offers H.265 only when the client's codec mask asks for it and the video engine
// presents it now: a node streaming a codec no adapter presents would end the start in -1025.
TEST_F(SessionStartTest, TheHelloOffersH265OnlyWhereTheEngineCanPresentIt) {
    struct Case {
        const char* name;
        int mask;  // -1: the mask the core starts with
        bool presentable;
        bool offered;
    } cases[] = {
        {"starting mask, engine presents H.265", -1, true, true},
        {"starting mask, H.265 blocked or not probed", -1, false, false},
        {"H.264 asked for, engine presents H.265", 1, true, false},
        {"both asked for, engine presents H.265", 3, true, true},
        {"both asked for, H.265 blocked", 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The core is destroyed before the scripted engine it was built on is replaced. The other
        // way round it would outlive that engine.
        core_.reset();
        rtc_ = std::make_unique<ScriptedRtcEngine>();
        corvell::CoreFactories made = factories();
        bool presentable = c.presentable;
        made.h265DecoderSupported = [&presentable] { return presentable; };
        makeCore(made);
        // With -1 setVideoCodec is not called at all, so the case sees the mask the core was made
        // with.
        if (c.mask >= 0) {
            core_->setVideoCodec(uint8_t(c.mask));
        }
        // A new capture right before the start keeps lines logged while the core was made out of
        // the counts.
        log_.reset();
        log_ = std::make_unique<LogCapture>();
        ASSERT_EQ(start(), 1);
        ASSERT_EQ(rtc_->connections().size(), 1u);
        EXPECT_EQ(rtc_->last()->settings().h265Allowed, c.offered);
        // This text is also the beginning of "offers h264,h265", so it counts 1 in both outcomes.
        // The longer text in the next check tells them apart.
        EXPECT_EQ(log_->count("offers h264"), 1u);
        EXPECT_EQ(log_->count("offers h264,h265"), c.offered ? 1u : 0u);
    }
}

TEST_F(SessionStartTest, FurtherAddressesThatDoNotParseAreSkippedAndTheOthersKeepTheirOrder) {
    makeCore();
    msg::DispatchItemRsp item = defaultItem();
    // Three of the eight are usable, at positions 0, 4 and 7. The others lack a colon, have port
    // 0, have no host, exceed 65535 or contain a space in the port.
    for (const char* address : {"127.0.0.2:9001", "nocolon", "127.0.0.3:0", ":9002", "127.0.0.4:9003",
                                "127.0.0.5:65536", "127.0.0.6:90 04", "127.0.0.7:9005"}) {
        item.mutable_cur_session()->add_additional_game_svr_addrs(address);
    }
    EXPECT_EQ(start(item), 1);
    // The agent from the item itself comes first, followed by the usable further addresses in the
    // order they were given.
    const std::vector<corvell::CandidateAddress> expected = {
        {"127.0.0.1", 9000}, {"127.0.0.2", 9001}, {"127.0.0.4", 9003}, {"127.0.0.7", 9005}};
    EXPECT_EQ(core_->candidatesForTest(), expected);
    EXPECT_EQ(log_->count("candidate address[no 0][127.0.0.2:9001]"), 1u);
    EXPECT_EQ(log_->count("candidate address[no 4][127.0.0.4:9003]"), 1u);
    EXPECT_EQ(log_->count("candidate address[no 7][127.0.0.7:9005]"), 1u);
    // Counts the common beginning of the line, so a total of three shows that skipped addresses
    // get no such line.
    EXPECT_EQ(log_->count("candidate address["), 3u);
    EXPECT_EQ(log_->count("Invalid game svr!"), 0u) << "skipped silently";
    // The play starts on the agent alone.
    EXPECT_EQ(rtc_->connections().size(), 1u);
}

// Answer 1 runs the test and 0 does not, whatever big_isp says. With 2, 7 and -1 big_isp decides:
// 0 runs it, 1 does not. The handler is asked once if it answers 1 and a second time otherwise, so
// a handler must expect two calls per start.
TEST_F(SessionStartTest, ThePolicyDecidesWhetherTheServerPingTestRuns) {
    struct Case {
        uint32_t bigIsp;
        int answer;
        bool runs;
        int asked;
    } cases[] = {
        {1, 2, false, 2}, {0, 2, true, 2},  {1, 1, true, 1},  {0, 1, true, 1},
        {1, 0, false, 2}, {0, 0, false, 2}, {1, 7, false, 2}, {0, -1, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("big_isp " + std::to_string(c.bigIsp) + ", answer " + std::to_string(c.answer));
        // The previous round ended by destroying the core, so nothing still uses the engine that
        // is replaced here.
        rtc_ = std::make_unique<ScriptedRtcEngine>();
        makeCore();
        handler_.pingTestMode = c.answer;
        // Set to zero after the core is made, so only calls caused by this start are counted.
        handler_.pingTestModeAsked = 0;
        msg::DispatchItemRsp item = defaultItem();
        item.mutable_cur_session()->set_big_isp(c.bigIsp);
        item.mutable_cur_session()->add_additional_game_svr_addrs("127.0.0.2:9001");
        EXPECT_EQ(start(item), 1) << "the start is accepted either way";
        EXPECT_EQ(handler_.pingTestModeAsked, c.asked);
        // Each round has a new core, so the list holds the starts of this case alone.
        const auto starts = core_->serverPingTestStartsForTest();
        if (c.runs) {
            ASSERT_EQ(starts.size(), 1u);
            EXPECT_EQ(starts[0].candidates,
                      (std::vector<corvell::CandidateAddress>{{"127.0.0.1", 9000}, {"127.0.0.2", 9001}}));
            EXPECT_EQ(starts[0].udpPort, 4000u);
            EXPECT_TRUE(rtc_->connections().empty()) << "the test's result connects, not the start";
            EXPECT_EQ(log_->count("server ping test needs to be performed before connection"), 1u);
        } else {
            EXPECT_TRUE(starts.empty());
            EXPECT_EQ(rtc_->connections().size(), 1u);
        }
        // Ends the core before the next round replaces its engine, then clears the log so the
        // announcement of the test is counted per case.
        core_.reset();
        log_->clear();
    }
}

TEST_F(SessionStartTest, TheRankedListOfThePingTestConnectsItsFirstEntry) {
    makeCore();
    // Answer 1 forces the ping test, so the start opens no connection and the one found later must
    // come from the result.
    handler_.pingTestMode = 1;
    msg::DispatchItemRsp item = defaultItem();
    item.mutable_cur_session()->add_additional_game_svr_addrs("127.0.0.2:9001");
    ASSERT_EQ(start(item), 1);
    // The result is delivered as a task of the net engine, the way the core's network work runs,
    // and the assertion stops the test if the task could not be run.
    ASSERT_TRUE(core_->netEngineForTest()->runTask([&] {
        core_->onPingTestResult({{"127.0.0.2", 9001}, {"127.0.0.1", 9000}});
    }));
    ASSERT_EQ(rtc_->connections().size(), 1u);
    EXPECT_EQ(rtc_->last()->host(), "127.0.0.2");

    // A list of another length keeps the old order.
    rtc_->refuse("127.0.0.2");
    ASSERT_TRUE(core_->netEngineForTest()->runTask([&] { core_->onPingTestResult({{"127.0.0.1", 9000}}); }));
    EXPECT_EQ(
        log_->count("Ping test result is inconsistent with the original server list, use the original one"),
        1u);
    // A single failure in total, so the first, successful attempt reported none.
    EXPECT_EQ(handler_.count("onConnectedFailed"), 1u);
    EXPECT_EQ(handler_.events().back().code, -1010);
    EXPECT_EQ(handler_.events().back().text, "rtc connect server failed.");
}

TEST_F(SessionStartTest, TheDebugOverloadBuildsTheDispatchItem) {
    makeCore();
    // Its session has no big_isp, so only the handler's 0 keeps the server ping test from running.
    handler_.pingTestMode = 0;
    // The server text has the form host:port:UDP port. It is split into a connection to port 9100
    // and a UDP port of 4100 in the settings, and the session's address keeps only the first two
    // parts.
    EXPECT_EQ(core_->startGame("session text", "127.0.0.1:9100:4100", 1920, 1080, 100001, "launch", window(),
                               false, 20000),
              1);
    ASSERT_EQ(rtc_->connections().size(), 1u);
    ScriptedConnection* connection = rtc_->last();
    EXPECT_EQ(connection->port(), 9100);
    EXPECT_EQ(connection->settings().udpPort, 4100);
    EXPECT_EQ(log_->count("start game with params: [127.0.0.1:9100:4100]"), 1u);
    // The request is looked for only after the connection has been reported as up, since it is
    // sent over that connection.
    connected(connection->id());
    const auto requests = connection->packetsOf(corvell::CorvellImpl::kConnectReq);
    ASSERT_EQ(requests.size(), 1u);
    msg::RtcConnectReq request;
    ASSERT_TRUE(requests[0]->getProto(request));
    const common::GameSessionInfo& session = request.game_session_info();
    EXPECT_EQ(session.game_svr_addr(), "127.0.0.1:9100");
    // Width and height are joined into the same text form that the other overload reads from its
    // item.
    EXPECT_EQ(session.resolution(), "1920x1080");
    EXPECT_EQ(session.session_text(), "session text");
    EXPECT_EQ(session.launch_arguments(), "launch");
    EXPECT_EQ(session.session_number(), 100001u);

    // Covers a null session or server, a zero width or height, a missing port, ports 0 and 70000,
    // trailing characters, and a third part that is no number or exceeds 65535. All of them end in
    // the same -1013.
    struct Case {
        const char* session;
        const char* server;
        unsigned width, height;
    } refused[] = {
        {nullptr, "127.0.0.1:9100", 1920, 1080}, {"s", nullptr, 1920, 1080},
        {"s", "127.0.0.1:9100", 0, 1080},        {"s", "127.0.0.1:9100", 1920, 0},
        {"s", "127.0.0.1", 1920, 1080},          {"s", "127.0.0.1:70000", 1920, 1080},
        {"s", "127.0.0.1:0:4100", 1920, 1080},   {"s", "127.0.0.1:9100x", 1920, 1080},
        {"s", "127.0.0.1:9100:x", 1920, 1080},   {"s", "127.0.0.1:9100:99999", 1920, 1080},
    };
    for (const Case& c : refused) {
        // The second case has a null server, which must not be used as trace text, so a fixed name
        // stands in.
        SCOPED_TRACE(c.server ? c.server : "null server");
        EXPECT_EQ(
            core_->startGame(c.session, c.server, c.width, c.height, 1, nullptr, window(), false, 20000),
            -1013);
    }
}

// Builds a server list whose ids count up from 1 by position, whether or not the address is
// usable. A test can therefore tell from the id which entry survived.
msg::ListPingSvrRsp pingServers(std::initializer_list<const char*> addresses) {
    msg::ListPingSvrRsp list;
    uint32_t id = 1;
    for (const char* address : addresses) {
        common::PingSvrInfo* server = list.add_ping_svrs();
        server->set_addr(address);
        server->set_ping_server_id(id++);
    }
    return list;
}

TEST_F(SessionStartTest, StartPingKeepsTheValidServersOnly) {
    makeCore();
    // The first address has port 0 and is dropped with one log line. The second stays and keeps
    // its id 2, so the remaining servers are not numbered anew.
    const msg::ListPingSvrRsp list = pingServers({"127.0.0.1:0", "127.0.0.1:1100"});
    const int result = core_->startPing(corvell::base64Encode(list.SerializeAsString()).c_str(), 10000);
    // One usable server is enough: the call is accepted although the other entry was invalid.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(log_->count("Invalid game svr!"), 1u);
    const auto servers = core_->networkTestServersForTest();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].addr(), "127.0.0.1:1100");
    EXPECT_EQ(servers[0].ping_server_id(), 2u);
    // No bandwidth host is set here: the download fails, and the client hears it as bandwidth 0.
    ASSERT_TRUE(handler_.waitFor("onPingResult", 1));
    const auto pings = handler_.pings();
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_EQ(pings[0].bandwidth, 0u);
    EXPECT_TRUE(pings[0].records.empty());
    EXPECT_EQ(log_->count("invalid bandwidth test host:[]"), 1u);
}

// Each case stops at a later stage than the one before: null text, Base64, parsing, an empty list,
// and finally a list without a usable address. The result is -1013 throughout, and the log line
// tells the stages apart.
TEST_F(SessionStartTest, StartPingRefusesWhatItCannotUse) {
    makeCore();
    struct Case {
        const char* name;
        bool nullText;
        std::string text;
        std::string log;
        // The last case expects 4 lines for three bad servers: one for each of them and one more
        // because none is left. With a usable server in the list, as in the test above, that extra
        // line does not appear.
        size_t count;
    } cases[] = {
        {"null", true, "", "Invalid parameters!", 1},
        {"bad Base64", false, "!!!!", "base64_decode fail!", 1},
        {"bytes that do not parse", false, corvell::base64Encode(std::string("\x0a\x7f\x01", 3)),
         "ParseFromArray fail!", 1},
        {"empty list", false, corvell::base64Encode(std::string("\x10\x01", 2)),
         "Must at least one svr info!", 1},
        {"no usable server", false,
         corvell::base64Encode(pingServers({"nocolon", ":1100", "127.0.0.1:1100x"}).SerializeAsString()),
         "Invalid game svr!", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same core serves all cases, so the log is cleared to keep the counts separate.
        log_->clear();
        EXPECT_EQ(core_->startPing(c.nullText ? nullptr : c.text.c_str(), 10000), -1013);
        EXPECT_EQ(log_->count(c.log), c.count);
    }
    // Checked once after all cases: none of the refused calls left a server behind in the core.
    EXPECT_TRUE(core_->networkTestServersForTest().empty());
}

}  // namespace
}  // namespace lumora::test

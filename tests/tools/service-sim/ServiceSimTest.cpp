/*
 * Starts the service simulator as a child process, sends it real HTTP requests and checks its
 * replies, its request record and its error text against the scenario, deployment file or options
 * it was given. The fixture writes a deployment file with the sign key, starts the process and
 * builds a fresh client on its port for a request. Replies become JSON objects through replyOf(),
 * and typed ones go on through ProtoJson into protobuf messages. Signed calls carry an HMAC over
 * chosen body members, computed here with hmacHex(). The simulator must be running before client()
 * or post() is used, because the port is read at that moment.
 */
#include <gtest/gtest.h>

#include <openssl/hmac.h>
#include <openssl/pem.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <httplib.h>

#include "HttpTestSupport.h"
#include "ServiceSimProcess.h"
#include "dispatcher/dispatcher.pb.h"
#include "gamer/gamer.pb.h"
#include "support/ProtoJson.h"
#include "wirefly/proto/dispatch.pb.h"

namespace {

// The characters themselves are the key: hmacHex() takes strlen() bytes of the text and does not
// decode it from hex first.
const char kSignKey[] = "00112233445566778899aabbccddeeff";
const char kOtherKey[] = "ffeeddccbbaa99887766554433221100";
// Ends with a slash, so a call name is appended directly, as in kDispatcher + "paasDispatch".
const std::string kDispatcher = "/bz6w_nq_cn/dispatcher/api/";

// HMAC-SHA256 of the text as lower-case hex. HMAC() sets length to 32, so of the larger mac buffer
// only 32 bytes are converted, which gives 64 characters. The case matters, since the simulator is
// expected to refuse the same digits in upper case.
QString hmacHex(const char* key, const QByteArray& text) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key, static_cast<int>(strlen(key)),
         reinterpret_cast<const unsigned char*>(text.constData()), static_cast<size_t>(text.size()), mac,
         &length);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(mac), static_cast<int>(length)).toHex());
}

// A failed request and a body that is not a JSON object both give an empty object. A missing
// retcode then reads as 0 with a plain toInt(), which is why checks for success use toInt(-1):
// without that default, no reply at all would pass as success.
QJsonObject replyOf(const httplib::Result& result) {
    return result ? QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object() : QJsonObject();
}

// A simulator given the sign key through a deployment file, as the client has it.
class ServiceSimTest : public ::testing::Test {
protected:
    // Runs before the test body, so the environment is already changed when the simulator is
    // started.
    void SetUp() override { HttpTest::clearProxyEnvironment(); }

    // Gives false when the deployment file cannot be opened or the simulator does not start.
    // Opening with WriteOnly truncates the file, so a test may call this again after sim.stop()
    // and get the same single key entry.
    bool startWith(const QByteArray& scenario = QByteArray(), QStringList arguments = QStringList()) {
        const QString deployment = secrets.filePath("deployment.ini");
        QFile file(deployment);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        file.write(QByteArray("[secrets]\nDISPATCH_SIGN_KEY=") + kSignKey + "\n");
        // Closing flushes the text to disk; the child process reads the file by its path, so this
        // has to come before the start.
        file.close();
        // Added to a by-value copy of the list, so the caller's arguments stay as they were.
        arguments << "--deployment" << deployment;
        return sim.start(scenario, arguments);
    }

    // Reads the port at the time of the call, so a client made before a restart must not be used
    // after it. The read timeout is 10 seconds, after which a request ends with an empty result
    // instead of hanging the test.
    httplib::Client client() {
        httplib::Client c("127.0.0.1", sim.port());
        c.set_read_timeout(10, 0);
        return c;
    }

    // The signature, where a call needs one, is an ordinary "sign" member of the body and must be
    // put there by the caller.
    httplib::Result post(const std::string& path, const QJsonObject& body) {
        return client().Post(path.c_str(), QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                             "application/json");
    }

    // Declared before sim on purpose or not, the order counts: members are destroyed in reverse,
    // so the simulator goes first and the folder with the files it was given is removed after it.
    QTemporaryDir secrets;
    ServiceSimProcess sim;
};

TEST_F(ServiceSimTest, PrintsItsPortAndRecordsEveryRequest) {
    ASSERT_TRUE(startWith()) << sim.errorOutput().toStdString();
    ASSERT_GT(sim.port(), 0);
    httplib::Headers headers = {{"x-rpc-device_id", "dev-1"}};
    const auto posted =
        client().Post("/bz6w_nq_cn/gamer/api/login?from=test", headers, "{}", "application/json");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 200);
    // A path that nothing serves is answered with 404 and still lands in the request record, as
    // the count of two below shows.
    const auto missing = client().Get("/no/such/call");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    const QList<QJsonObject> seen = sim.takeRequests();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].value("method").toString(), "POST");
    EXPECT_EQ(seen[0].value("path").toString(), "/bz6w_nq_cn/gamer/api/login");
    EXPECT_EQ(seen[0].value("query").toString(), "from=test");
    // The target is the path and the query as sent, joined by the question mark; the two parts are
    // also recorded apart.
    EXPECT_EQ(seen[0].value("target").toString(), "/bz6w_nq_cn/gamer/api/login?from=test");
    EXPECT_EQ(seen[0].value("body").toString(), "{}");
    const QJsonObject seenHeaders = seen[0].value("headers").toObject();
    EXPECT_EQ(seenHeaders.value("x-rpc-device_id").toString(), "dev-1");
    // httplib's server adds REMOTE_ADDR to the request headers by itself. The client never sent
    // it, so the record must not show it.
    EXPECT_FALSE(seenHeaders.contains("REMOTE_ADDR"));
    EXPECT_EQ(seen[1].value("path").toString(), "/no/such/call");
    // The first call consumed both entries, and nothing was sent in between.
    EXPECT_TRUE(sim.takeRequests().isEmpty());
    EXPECT_EQ(sim.stop(), 0);
}

TEST_F(ServiceSimTest, SignedDispatcherCallsAreCheckedWithTheGivenKey) {
    ASSERT_TRUE(startWith()) << sim.errorOutput().toStdString();
    // Holds more members than the signature covers: region_ids, sid, net_state, using_new_cmd_line
    // and queue_type are sent but do not appear in the signed text.
    const QJsonObject dispatch{{"biz_key", "bz6w_cn"},
                               {"region_ids", QJsonArray{"r"}},
                               {"resolution", "1920*1080"},
                               {"codec_type", 1},
                               {"bit_rate", 8000},
                               {"fps", 60},
                               {"ext_data", "a&b=c"},
                               {"node_id", "n1"},
                               {"cmd_line", ""},
                               {"sid", "s"},
                               {"env", "prod"},
                               {"net_state", 2},
                               {"using_new_cmd_line", true},
                               {"queue_type", "coin"}};
    // The covered members stand in alphabetical order as name=value joined by "&". Values go in
    // raw: ext_data "a&b=c" is not escaped, and the empty cmd_line still contributes "cmd_line=".
    const QByteArray dispatchText =
        "bit_rate=8000&biz_key=bz6w_cn&cmd_line=&codec_type=1&env=prod&ext_data=a&b=c&fps=60&node_id=n1&"
        "resolution=1920*1080";
    const QJsonObject ticket{{"biz_key", "bz6w_cn"}, {"ticket", "t-9"}};
    const QByteArray ticketText = "biz_key=bz6w_cn&ticket=t-9";
    // Each row pairs a body with the exact text its signature is made of. The last row sends
    // leave_type but signs only biz_key and ticket, so it shows that leave_type is outside the
    // signature.
    const struct {
        const char* call;
        QJsonObject body;
        QByteArray signedText;
    } calls[] = {
        {"preDispatchCheck", {{"biz_key", "bz6w_cn"}, {"node_id", "42"}}, "biz_key=bz6w_cn&node_id=42"},
        {"paasDispatch", dispatch, dispatchText},
        {"getDispatchTicketInfo", ticket, ticketText},
        {"ackDispatchTicket", ticket, ticketText},
        {"leaveDispatchQueue",
         QJsonObject{{"biz_key", "bz6w_cn"}, {"ticket", "t-9"}, {"leave_type", "LeaveGoRecharge"}},
         ticketText},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.call);
        const std::string path = kDispatcher + c.call;
        // The rows are const, so the sign member is set on a copy and replaced for each attempt.
        QJsonObject body = c.body;
        const QString right = hmacHex(kSignKey, c.signedText);
        // Four ways to be wrong: another key, a text one character longer, the right digits in
        // upper case, and an empty sign. Each changes one thing only, so a refusal can be traced
        // to its cause.
        const QString wrong[] = {hmacHex(kOtherKey, c.signedText), hmacHex(kSignKey, c.signedText + "x"),
                                 right.toUpper(), QString()};
        for (const QString& sign : wrong) {
            body["sign"] = sign;
            const QJsonObject refused = replyOf(post(path, body));
            EXPECT_EQ(refused.value("retcode").toInt(), dispatcher::ErrInvalidSign) << sign.toStdString();
            EXPECT_EQ(refused.value("message").toString(), "invalid sign");
        }
        // The same body with only the sign corrected is accepted, so the refusals above were due
        // to the signature and not to another member.
        body["sign"] = right;
        const QJsonObject accepted = replyOf(post(path, body));
        EXPECT_EQ(accepted.value("retcode").toInt(-1), 0);
        EXPECT_TRUE(accepted.value("data").isObject());
    }
    // A covered member missing from the body cannot match any signature.
    QJsonObject partial{{"biz_key", "bz6w_cn"}, {"sign", hmacHex(kSignKey, "biz_key=bz6w_cn")}};
    EXPECT_EQ(replyOf(post(kDispatcher + "preDispatchCheck", partial)).value("retcode").toInt(),
              dispatcher::ErrInvalidSign);
}

TEST_F(ServiceSimTest, WithoutAKeySignedCallsAreRefused) {
    // Calls sim.start() directly, because startWith() would write a deployment file with a key. No
    // test code creates absent.ini, so the path names a file that does not exist.
    ASSERT_TRUE(sim.start(QByteArray(), {"--deployment", secrets.filePath("absent.ini")}));
    const QJsonObject body{{"biz_key", "b"}, {"node_id", "n"}, {"sign", hmacHex("", "biz_key=b&node_id=n")}};
    EXPECT_EQ(replyOf(post(kDispatcher + "preDispatchCheck", body)).value("retcode").toInt(),
              dispatcher::ErrInvalidSign);
    // The process is ended before its error text is examined.
    sim.stop();
    EXPECT_TRUE(sim.errorOutput().contains("signed requests are refused"));
}

TEST_F(ServiceSimTest, ScenarioStepsAreWalkedInOrderAndTheLastOneRepeats) {
    // Route keys are written without a leading slash, while the requests below have one. The first
    // four requests take steps one to four in turn, and a fifth gets step four again.
    ASSERT_TRUE(startWith(R"({"routes": {
        "bz6w_nq_cn/gamer/api/getUIConfig": [
            {"status": 502, "body": "bad gateway"},
            {"retcode": -7, "message": "busy"},
            {"data": {"bg_image": {"url": "https://pic/1.png"}}},
            {"delay_ms": 1}
        ],
        "extra/call": {"data": {"anything": [1, 2]}}
    }})"))
        << sim.errorOutput().toStdString();
    const char* path = "/bz6w_nq_cn/gamer/api/getUIConfig";
    const auto first = client().Get(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 502);
    EXPECT_EQ(first->body, "bad gateway");

    const QJsonObject second = replyOf(client().Get(path));
    EXPECT_EQ(second.value("retcode").toInt(), -7);
    EXPECT_EQ(second.value("message").toString(), "busy");
    // The step names no data. A missing member and an empty object both compare equal here.
    EXPECT_EQ(second.value("data").toObject(), QJsonObject());

    const QJsonObject third = replyOf(client().Get(path));
    // A step with only data leaves the retcode at 0; the -1 default keeps a missing retcode from
    // passing.
    EXPECT_EQ(third.value("retcode").toInt(-1), 0);
    gamer::GetUIConfigResp picture;
    // The scripted data is read back as the endpoint's own message type, so its member names must
    // fit that type.
    ASSERT_TRUE(ProtoJson::fromJson(QJsonDocument(third.value("data").toObject()).toJson(), &picture));
    EXPECT_EQ(picture.bg_image().url(), "https://pic/1.png");

    // The last step gives only a delay: the endpoint's own typed reply follows, again and again.
    for (int i = 0; i < 2; ++i) {
        const QJsonObject own = replyOf(client().Get(path));
        EXPECT_EQ(own.value("retcode").toInt(-1), 0);
        EXPECT_TRUE(own.value("data").isObject());
    }
    // A path no area knows is served from its scenario route alone.
    const QJsonObject extra = replyOf(client().Get("/extra/call"));
    EXPECT_EQ(extra.value("data").toObject().value("anything").toArray(), (QJsonArray{1, 2}));
}

TEST_F(ServiceSimTest, ATicketPollWalksOneQueuePositionUntilItSucceeds) {
    // The dispatch itself takes the first position, 3. The next two polls report 2 and 1, and the
    // third poll finds the list used up and succeeds.
    ASSERT_TRUE(startWith(R"({"dispatcher": {"queue_positions": [3, 2, 1], "query_interval": 4}})"));
    // ASSERT macros return from the enclosing function, which here is the lambda. After a failure
    // the test goes on with an unfilled message, and the checks that follow are run on its
    // defaults.
    const auto typed = [](const httplib::Result& result, google::protobuf::Message* message) {
        const QJsonObject reply = replyOf(result);
        ASSERT_EQ(reply.value("retcode").toInt(-1), 0);
        ASSERT_TRUE(ProtoJson::fromJson(QJsonDocument(reply.value("data").toObject()).toJson(), message));
    };
    QJsonObject dispatch{{"biz_key", "b"},  {"node_id", "n1"}, {"resolution", "r"},
                         {"codec_type", 0}, {"bit_rate", 0},   {"fps", 0},
                         {"ext_data", ""},  {"cmd_line", ""},  {"env", ""}};
    // The body's zeros and empty texts are signed too, as "fps=0" and "env=". Leaving such a
    // member out would change the text and with it the signature.
    dispatch["sign"] = hmacHex(kSignKey,
                               "bit_rate=0&biz_key=b&cmd_line=&codec_type=0&env=&ext_data=&fps=0&"
                               "node_id=n1&resolution=r");
    dispatcher::PaaSDispatchResp queued;
    typed(post(kDispatcher + "paasDispatch", dispatch), &queued);
    EXPECT_EQ(queued.result_code(), dispatcher::QUEUED);
    EXPECT_EQ(queued.queue_info().queue_rank(), 3);
    EXPECT_EQ(queued.queue_info().query_interval(), 4);
    const std::string ticketId = queued.queue_info().ticket();
    ASSERT_FALSE(ticketId.empty());

    const QString id = QString::fromStdString(ticketId);
    // One body serves all the polls: the signed text holds only biz_key and the ticket, neither of
    // which changes while waiting.
    const QJsonObject poll{
        {"biz_key", "b"}, {"ticket", id}, {"sign", hmacHex(kSignKey, ("biz_key=b&ticket=" + id).toUtf8())}};
    for (const int rank : {2, 1}) {
        dispatcher::GetDispatchTicketInfoResp waiting;
        typed(post(kDispatcher + "getDispatchTicketInfo", poll), &waiting);
        EXPECT_EQ(waiting.ticket_status(), dispatcher::QUEUEING);
        EXPECT_EQ(waiting.queue_info().queue_rank(), rank);
    }
    dispatcher::GetDispatchTicketInfoResp done;
    typed(post(kDispatcher + "getDispatchTicketInfo", poll), &done);
    EXPECT_EQ(done.ticket_status(), dispatcher::SUCCESS);
    EXPECT_FALSE(done.finish_result().sid().empty());
}

TEST_F(ServiceSimTest, PathsMethodsAndTheStaticPrefix) {
    ASSERT_TRUE(startWith());
    // A known path called with the wrong method gives 405, an unknown name in a known area 404.
    // The two getFunctionShieldNew rows show that the path is served both with and without the
    // /Rokuza prefix.
    const struct {
        const char* method;
        const char* path;
        int status;
    } table[] = {
        {"GET", "/bz6w_nq_cn/gamer/api/getUIConfig", 200},
        {"POST", "/bz6w_nq_cn/gamer/api/getUIConfig", 405},
        {"GET", "/bz6w_nq_cn/dispatcher/api/statusCheck", 405},
        {"GET", "/Rokuza/bz6w_cn/nq/gamer/api/getFunctionShieldNew", 200},
        {"GET", "/bz6w_cn/nq/gamer/api/getFunctionShieldNew", 200},
        {"GET", "/bz6w_nq_cn/gamer/api/nothing", 404},
    };
    for (const auto& row : table) {
        // A method other than GET is sent as a POST with an empty JSON object, so a row with a
        // third method would need its own branch here.
        const auto result = std::string(row.method) == "GET"
                                ? client().Get(row.path)
                                : client().Post(row.path, "{}", "application/json");
        ASSERT_TRUE(result) << row.path;
        EXPECT_EQ(result->status, row.status) << row.method << " " << row.path;
    }
}

TEST_F(ServiceSimTest, UpdateAreaServesRangesFillsTheHostAndChecksReportBodies) {
    const QString local = secrets.filePath("package.bin");
    {
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("0123456789");
    }
    // "files" maps a name to a local path. The text ${host} is replaced by the simulator's base
    // address including its final slash, so what follows it must not start with one.
    const QJsonObject update{
        {"release", QJsonObject{{"has_update", true}, {"package_url", "${host}halvern/files/package.bin"}}},
        {"files", QJsonObject{{"package.bin", local}}}};
    ASSERT_TRUE(startWith(QJsonDocument(QJsonObject{{"update", update}}).toJson()));

    const auto release = client().Get("/halvern/api/getLatestRelease");
    ASSERT_TRUE(release);
    EXPECT_EQ(replyOf(release).value("data").toObject().value("package_url").toString(),
              sim.url("halvern/files/package.bin"));
    // The scenario sets a release but no patch, so the data is empty.
    EXPECT_TRUE(replyOf(client().Get("/halvern/api/getPatch")).value("data").toObject().isEmpty());

    // Offsets count from 0 and both ends are included. For the ten-byte file "bytes=4-" gives
    // bytes 4 to 9, which is "456789", and "bytes=2-5" gives four bytes. Offset 10 lies just past
    // the last byte, so the answer is 416 with the size alone in Content-Range.
    const struct {
        const char* range;
        int status;
        const char* body;
        const char* contentRange;
    } files[] = {
        {"", 200, "0123456789", ""},
        {"bytes=4-", 206, "456789", "bytes 4-9/10"},
        {"bytes=2-5", 206, "2345", "bytes 2-5/10"},
        {"bytes=10-", 416, "", "bytes */10"},
    };
    for (const auto& row : files) {
        httplib::Headers headers;
        // An empty range means that no header is sent. The whole file then comes with 200, and
        // get_header_value() gives an empty text for the absent Content-Range.
        if (*row.range) {
            headers.emplace("Range", row.range);
        }
        const auto result = client().Get("/halvern/files/package.bin", headers);
        ASSERT_TRUE(result) << row.range;
        EXPECT_EQ(result->status, row.status) << row.range;
        EXPECT_EQ(result->body, row.body) << row.range;
        EXPECT_EQ(result->get_header_value("Content-Range"), row.contentRange) << row.range;
    }
    // Only names listed under "files" are served.
    EXPECT_EQ(client().Get("/halvern/files/other.bin")->status, 404);

    // Each path has one fitting and one unfit body. A strategy_id given as a text instead of a
    // number is refused, and so is a patch report without app_id, channel and app_version.
    const struct {
        const char* path;
        const char* body;
        int retcode;
    } reports[] = {
        {"/halvern/api/reportStrategyData", R"({"strategy_id":12,"step":1,"time":1700000000})", 0},
        {"/halvern/api/reportStrategyData", R"({"strategy_id":"12","step":1,"time":1700000000})", -1},
        {"/halvern/api/reportPatchStrategyData",
         R"({"app_id":"0391608439","channel":"ostrel","app_version":"3.6.1","patch_strategy_id":3,"step":2,"time":1})",
         0},
        {"/halvern/api/reportPatchStrategyData", R"({"patch_strategy_id":3,"step":2,"time":1})", -1},
    };
    for (const auto& row : reports) {
        const auto result = client().Post(row.path, row.body, "application/json");
        ASSERT_TRUE(result) << row.body;
        // The default of 99 is neither of the expected codes, so a reply without a retcode fails
        // in both kinds of row.
        EXPECT_EQ(replyOf(result).value("retcode").toInt(99), row.retcode) << row.body;
    }
}

TEST_F(ServiceSimTest, StaticFilesAreServedBelowTheHostAndScriptedRepliesNameIt) {
    const QString local = secrets.filePath("bg.png");
    {
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PICTURE");
    }
    // The same ${host} text is used in a route's data and in the box configuration, so one test
    // covers the replacement in both. The file's key is its path below the host.
    const QJsonObject scenario{
        {"routes",
         QJsonObject{
             {"bz6w_nq_cn/gamer/api/getUIConfig",
              QJsonObject{{"data", QJsonObject{{"bg_image", QJsonObject{{"url", "${host}static/bg.png"},
                                                                        {"md5", "m"}}}}}}}}},
        {"static", QJsonObject{{"files", QJsonObject{{"static/bg.png", local}}}}},
        {"config", QJsonObject{{"box", QJsonObject{{"home_picture", "${host}static/bg.png"}}}}}};
    ASSERT_TRUE(startWith(QJsonDocument(scenario).toJson()));

    const auto config = client().Get("/bz6w_nq_cn/gamer/api/getUIConfig");
    ASSERT_TRUE(config);
    EXPECT_EQ(replyOf(config).value("data").toObject().value("bg_image").toObject().value("url").toString(),
              sim.url("static/bg.png"));
    const auto box = client().Get("/combo/box/api/config/cloud_vy/cloud_config");
    ASSERT_TRUE(box);
    // Searches the raw body, so the test does not depend on where in the reply the picture's
    // address stands.
    EXPECT_NE(box->body.find(sim.url("static/bg.png").toStdString()), std::string::npos) << box->body;
    EXPECT_EQ(client().Get("/static/bg.png")->body, "PICTURE");
    // "PICTURE" has seven bytes; from offset 3 on, "TURE" remains.
    const auto part = client().Get("/static/bg.png", {{"Range", "bytes=3-"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, "TURE");
    EXPECT_EQ(client().Get("/static/other.png")->status, 404);
}

TEST_F(ServiceSimTest, ThePreCheckAnswersWithTheScenariosQueueChoice) {
    // The scenario names the status by its enum name, and the reply must convert back to that enum
    // value. The two queues are told apart by index below, so their order has to be kept.
    ASSERT_TRUE(startWith(R"({"dispatcher": {"pre_check": {"status": "PRE_CHECK_STATUS_COIN_CHOOSE",
        "queue_infos": [{"open": true, "queue_type": "coin", "queue_len": 12},
                        {"open": true, "queue_type": "normal", "queue_len": 3400}]}}})"))
        << sim.errorOutput().toStdString();
    const QJsonObject body{{"biz_key", "b"}, {"node_id", "n"}, {"sign", hmacHex(kSignKey, "biz_key=b&node_id=n")}};
    const QJsonObject reply = replyOf(post(kDispatcher + "preDispatchCheck", body));
    dispatcher::PreDispatchCheckResp check;
    ASSERT_TRUE(ProtoJson::fromJson(QJsonDocument(reply.value("data").toObject()).toJson(), &check));
    EXPECT_EQ(check.status(), dispatcher::PRE_CHECK_STATUS_COIN_CHOOSE);
    ASSERT_EQ(check.queue_infos_size(), 2);
    EXPECT_EQ(check.queue_infos(0).queue_type(), "coin");
    EXPECT_EQ(check.queue_infos(0).queue_len(), 12);
    EXPECT_EQ(check.queue_infos(1).queue_type(), "normal");
    EXPECT_EQ(check.queue_infos(1).queue_len(), 3400);
}

TEST_F(ServiceSimTest, ControlLinesFailAPathUntilTheyClearIt) {
    const QString fifo = secrets.filePath("control");
    // The FIFO is created before the start, since its path is passed to the simulator as an
    // argument.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(startWith(R"({"routes": {"bz6w_nq_cn/gamer/api/getUIConfig": {"retcode": -7}}})",
                          {"--control", fifo}))
        << sim.errorOutput().toStdString();
    QFile control(fifo);
    // Opening a FIFO for writing waits until a reader has opened it. Unbuffered makes each write()
    // reach the pipe at once; otherwise a line could stay in QFile's buffer while the loop below
    // waits for its effect.
    ASSERT_TRUE(control.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const char* path = "/bz6w_nq_cn/gamer/api/getUIConfig";
    // The control thread takes a line a moment after it was written.
    const auto statusBecomes = [&](int status, const std::string& body) {
        // Up to 100 tries with a pause of 20 ms, so about two seconds plus the time of the
        // requests. An empty expected body accepts any body, which the 503 row relies on.
        for (int i = 0; i < 100; ++i) {
            const auto result = client().Get(path);
            if (result && result->status == status && (body.empty() || result->body == body)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    // The rows build on each other and must stay in this order. The path is taken with or without
    // a leading slash, and a step without a status answers with 200. The third line has no path,
    // so the reply set by the second stays in force.
    const struct {
        const char* line;
        int status;
        const char* body;
    } table[] = {
        {R"({"path": "bz6w_nq_cn/gamer/api/getUIConfig", "step": {"status": 503}})", 503, ""},
        {R"({"path": "/bz6w_nq_cn/gamer/api/getUIConfig", "step": {"body": "not json"}})", 200, "not json"},
        // A refused line changes nothing.
        {R"({"step": {"status": 500}})", 200, "not json"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.line);
        // The newline ends the control line, so it is part of what must be written.
        control.write(QByteArray(row.line) + "\n");
        EXPECT_TRUE(statusBecomes(row.status, row.body));
    }
    // A null step removes the override, after which the route from the scenario answers with its
    // -7 again.
    control.write(R"({"path": "bz6w_nq_cn/gamer/api/getUIConfig", "step": null})" "\n");
    bool routeBack = false;
    // Waits in the same way as statusBecomes(), but looks at the retcode, because the scenario's
    // reply is told apart by that and not by its HTTP status.
    for (int i = 0; i < 100 && !routeBack; ++i) {
        routeBack = replyOf(client().Get(path)).value("retcode").toInt() == -7;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(routeBack) << "the scenario's route answers again";
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_TRUE(sim.errorOutput().contains("control line refused")) << sim.errorOutput().toStdString();
}

TEST_F(ServiceSimTest, AMalformedScenarioStopsTheStart) {
    // The reason is a part of the expected error text, not the whole of it. In the last row the
    // first step is an empty object and the second holds the unfit data; the message says "step
    // 2", so steps are counted from one and later steps are checked at the start, before a request
    // reaches them.
    const struct {
        const char* name;
        const char* scenario;
        const char* reason;
    } table[] = {
        {"not JSON", "{routes", "scenario"},
        {"unknown step key", R"({"routes": {"a/b": {"retrun": 1}}})", "unknown step key \"retrun\""},
        {"no step", R"({"routes": {"a/b": []}})", "route a/b has no step"},
        {"status out of range", R"({"routes": {"a/b": {"status": 700}}})", "status one from 100 to 599"},
        {"body not a text", R"({"routes": {"a/b": {"body": {"retcode": 0}}}})", "body a text"},
        {"pre-check unfit for its reply", R"({"dispatcher": {"pre_check": {"queue_infos": "many"}}})",
         "dispatcher \"pre_check\" is no pre-dispatch check reply"},
        {"data unfit for the reply", R"({"routes": {"bz6w_nq_cn/gamer/api/getSpeedLimitConfig":
            [{}, {"data": {"default_gear": "high"}}]}})",
         "route bz6w_nq_cn/gamer/api/getSpeedLimitConfig step 2: data does not fit "
         "gamer.GetSpeedLimitConfigResp"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // A process of its own for each row, separate from the fixture's, so exit code and error
        // text belong to this scenario alone.
        ServiceSimProcess bad;
        EXPECT_FALSE(bad.start(row.scenario));
        // A refused scenario ends the process with 2, the same code that unusable node settings
        // give.
        EXPECT_EQ(bad.exitCode(), 2);
        EXPECT_TRUE(bad.errorOutput().contains(row.reason)) << bad.errorOutput().toStdString();
    }
}

TEST_F(ServiceSimTest, ServesHttpsWithTheGivenCertificate) {
    HttpTest::TestCa ca;
    const QString certPath = secrets.filePath("server.pem");
    const QString keyPath = secrets.filePath("server.key");
    FILE* cert = std::fopen(certPath.toLocal8Bit().constData(), "w");
    PEM_write_X509(cert, ca.serverCert());
    std::fclose(cert);
    FILE* key = std::fopen(keyPath.toLocal8Bit().constData(), "w");
    // With no cipher and no passphrase the key is written unencrypted, so the simulator can load
    // it without being asked for one.
    PEM_write_PrivateKey(key, ca.serverKey(), nullptr, nullptr, 0, nullptr, nullptr);
    // Both files must be closed, and so flushed, before the simulator is started with their paths.
    std::fclose(key);
    ASSERT_TRUE(startWith(QByteArray(), {"--tls-cert", certPath, "--tls-key", keyPath}))
        << sim.errorOutput().toStdString();

    httplib::SSLClient secure("127.0.0.1", sim.port());
    // The test's own authority is the one given to the client. With verification on, a result
    // exists only if the handshake accepted the server's certificate for 127.0.0.1.
    secure.set_ca_cert_path(ca.caFile().toLocal8Bit().constData());
    secure.enable_server_certificate_verification(true);
    const auto result = secure.Get("/bz6w_nq_cn/cloud_item/item/list");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(replyOf(result).value("retcode").toInt(-1), 0);
    // Requests over HTTPS are recorded like those over plain HTTP.
    EXPECT_EQ(sim.takeRequests().size(), 1);
}

// With `node` settings (or --node) the session parameters point the core at the streaming node.
class ServiceSimNodeTest : public ServiceSimTest {
protected:
    // Must return void, as ASSERT macros need. When one fails only this method ends: dispatch()
    // then returns a reply with default values, and the caller's own checks run on that.
    template <class Message>
    void typed(const httplib::Result& result, Message* message) {
        const QJsonObject reply = replyOf(result);
        ASSERT_EQ(reply.value("retcode").toInt(-1), 0);
        ASSERT_TRUE(ProtoJson::fromJson(QJsonDocument(reply.value("data").toObject()).toJson(), message));
    }
    // A signed dispatch for the resolution and frame rate.
    dispatcher::PaaSDispatchResp dispatch(const QString& resolution, int fps) {
        QJsonObject body{{"biz_key", "b"},  {"node_id", "n1"}, {"resolution", resolution},
                         {"codec_type", 1}, {"bit_rate", 0},   {"fps", fps},
                         {"ext_data", ""},  {"cmd_line", ""},  {"env", ""}};
        // The first arg() fills %1 with the frame rate and the second fills %2 with the
        // resolution. For "320x180" and 30 the text ends in
        // "fps=30&node_id=n1&resolution=320x180". The fixed values repeat those in the body above,
        // so a change there must be made here as well.
        body["sign"] = hmacHex(kSignKey, QStringLiteral("bit_rate=0&biz_key=b&cmd_line=&codec_type=1&env=&ext_data=&"
                                                        "fps=%1&node_id=n1&resolution=%2")
                                             .arg(fps)
                                             .arg(resolution)
                                             .toUtf8());
        dispatcher::PaaSDispatchResp reply;
        typed(post(kDispatcher + "paasDispatch", body), &reply);
        return reply;
    }
    // Session parameters travel as a protobuf message serialized and then written in base64. The
    // strict option stops at a character outside that alphabet instead of skipping it. A failed
    // parse is reported, but the message is still returned.
    template <class Message>
    static Message decoded(const std::string& sdkParam) {
        Message message;
        EXPECT_TRUE(message.ParseFromString(QByteArray::fromBase64(QByteArray::fromStdString(sdkParam),
                                                                   QByteArray::AbortOnBase64DecodingErrors)
                                                .toStdString()))
            << sdkParam;
        return message;
    }
};

TEST_F(ServiceSimNodeTest, PingServersAndDispatchesNameTheNode) {
    // The same node is given once in the scenario and once as --node with address, TCP-side port
    // and UDP port joined by colons, so one set of checks serves both.
    const struct {
        const char* name;
        QByteArray scenario;
        QStringList arguments;
    } cases[] = {
        {"settings",
         R"({"dispatcher": {"node": {"addr": "127.0.0.1:4100", "udp_port": 4101, "additional": ["127.0.0.1:4200"],
                             "big_isp": 3}}})",
         {}},
        {"option", QByteArray(), {"--node", "127.0.0.1:4100:4101"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's process is used again for each case, so the earlier one is ended first. On
        // the first pass nothing has been started yet.
        sim.stop();
        ASSERT_TRUE(startWith(c.scenario, c.arguments)) << sim.errorOutput().toStdString();
        dispatcher::ListPingServerResp pingServers;
        // This call is accepted without a sign member.
        typed(post(kDispatcher + "listPingServer", QJsonObject{{"ext_data", "xxx"}, {"biz_key", "bz6w_cn"}}),
              &pingServers);
        const auto list = decoded<msg::ListPingSvrRsp>(pingServers.sdk_param());
        ASSERT_EQ(list.ping_svrs_size(), 1);
        EXPECT_EQ(list.ping_svrs(0).addr(), "127.0.0.1:4101");
        EXPECT_EQ(list.ping_svrs(0).node_id(), "local-1");

        const auto first = dispatch("320x180", 30);
        ASSERT_EQ(first.result_code(), dispatcher::FINISHED);
        const auto item = decoded<msg::DispatchItemRsp>(first.finish_result().sdk_param());
        // A reference into item, which therefore has to outlive the comparison with the second
        // dispatch below.
        const common::GameSessionInfo& session = item.cur_session();
        EXPECT_EQ(session.game_svr_addr(), "127.0.0.1:4100");
        EXPECT_EQ(session.rtc_udp_port(), 4101u);
        EXPECT_EQ(session.resolution(), "320x180");
        EXPECT_EQ(session.target_fps(), 30);
        EXPECT_EQ(session.game_token().size(), 32u);
        EXPECT_FALSE(session.sid().empty());
        // The --node option has no place for additional addresses or big_isp, so only the settings
        // case can check them.
        if (std::string(c.name) == "settings") {
            ASSERT_EQ(session.additional_game_svr_addrs_size(), 1);
            EXPECT_EQ(session.additional_game_svr_addrs(0), "127.0.0.1:4200");
            EXPECT_EQ(session.big_isp(), 3u);
        }
        // A second dispatch to the same process with other values shows that resolution and frame
        // rate come from the request and are not kept from the first one.
        const auto second = decoded<msg::DispatchItemRsp>(dispatch("1920x1080", 60).finish_result().sdk_param());
        EXPECT_EQ(second.cur_session().resolution(), "1920x1080");
        EXPECT_EQ(second.cur_session().target_fps(), 60);
        EXPECT_NE(second.cur_session().game_token(), session.game_token()) << "a fresh token per dispatch";
    }
}

TEST_F(ServiceSimNodeTest, AQueuedDispatchEndsWithTheNodesSession) {
    // The dispatch takes the only position, so the very first poll succeeds.
    ASSERT_TRUE(startWith(R"({"dispatcher": {"queue_positions": [1]}})", {"--node", "127.0.0.1:4100:4101"}));
    EXPECT_EQ(dispatch("256x144", 25).result_code(), dispatcher::QUEUED);
    // The ticket is written out instead of read from the reply: the first one a newly started
    // simulator hands out is "sim-ticket-1".
    const QJsonObject poll{{"biz_key", "b"},
                           {"ticket", "sim-ticket-1"},
                           {"sign", hmacHex(kSignKey, "biz_key=b&ticket=sim-ticket-1")}};
    dispatcher::GetDispatchTicketInfoResp done;
    typed(post(kDispatcher + "getDispatchTicketInfo", poll), &done);
    ASSERT_EQ(done.ticket_status(), dispatcher::SUCCESS);
    const auto item = decoded<msg::DispatchItemRsp>(done.finish_result().sdk_param());
    // The poll carries only biz_key and ticket, so the resolution and frame rate must have been
    // kept from the dispatch that was queued.
    EXPECT_EQ(item.cur_session().resolution(), "256x144");
    EXPECT_EQ(item.cur_session().target_fps(), 25);
    EXPECT_EQ(item.cur_session().game_svr_addr(), "127.0.0.1:4100");
}

TEST_F(ServiceSimNodeTest, WithoutNodeSettingsThePingServerIsAPortNobodyAnswers) {
    ASSERT_TRUE(startWith());
    dispatcher::ListPingServerResp pingServers;
    typed(post(kDispatcher + "listPingServer", QJsonObject{}), &pingServers);
    const auto list = decoded<msg::ListPingSvrRsp>(pingServers.sdk_param());
    ASSERT_EQ(list.ping_svrs_size(), 1);
    // The default address appears twice, inside the encoded parameter and in the reply's plain
    // ping_svr list, and the two must agree.
    EXPECT_EQ(list.ping_svrs(0).addr(), "127.0.0.1:9");
    EXPECT_EQ(list.ping_svrs(0).node_id(), "local-1");
    ASSERT_EQ(pingServers.ping_svr_size(), 1);
    EXPECT_EQ(pingServers.ping_svr(0).addr(), "127.0.0.1:9");
    // Without a node the parameter is this fixed text and no encoded message, so it is compared
    // directly and not passed to decoded().
    EXPECT_EQ(dispatch("320x180", 30).finish_result().sdk_param(), "sim-sdk-param");
}

TEST_F(ServiceSimNodeTest, UnusableNodeSettingsStopTheStart) {
    // The options lack the UDP port, have one that is no number, and have a port above 65535. The
    // settings lack the port in addr, lack udp_port, and hold a number where an additional address
    // must be a text.
    const struct {
        QByteArray scenario;
        QStringList arguments;
    } cases[] = {
        {QByteArray(), {"--node", "127.0.0.1:4100"}},
        {QByteArray(), {"--node", "127.0.0.1:4100:x"}},
        {QByteArray(), {"--node", "127.0.0.1:70000:4101"}},
        {R"({"dispatcher": {"node": {"addr": "127.0.0.1", "udp_port": 4101}}})", {}},
        {R"({"dispatcher": {"node": {"addr": "127.0.0.1:4100"}}})", {}},
        {R"({"dispatcher": {"node": {"addr": "127.0.0.1:4100", "udp_port": 1, "additional": [5]}}})", {}},
    };
    for (const auto& c : cases) {
        // Ends whatever the previous pass left before the same object is started again.
        sim.stop();
        EXPECT_FALSE(startWith(c.scenario, c.arguments)) << c.arguments.join(' ').toStdString() << c.scenario.data();
        EXPECT_EQ(sim.exitCode(), 2);
    }
}

}  // namespace

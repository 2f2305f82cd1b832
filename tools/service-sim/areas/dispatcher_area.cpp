// The dispatcher service: status, ping servers, node information, the signed pre-dispatch check
// and dispatch, and the signed queue calls.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <mutex>
#include <vector>

#include "dispatcher/dispatcher.pb.h"
#include "service_sim.h"
#include "support/ProtoJson.h"
#include "wirefly/proto/dispatch.pb.h"

namespace ServiceSim {
namespace {

// Plays the dispatcher for a client that measures a ping server, checks, dispatches and then
// either gets a session at once or polls a ticket until it does. The `signCheck` closures refuse
// badly signed bodies, while the `respond` closures build the replies. Dispatch and ticket poll
// share one `Queue` under its mutex: the dispatch resets it and stores resolution and frame rate,
// which the poll that ends the wait needs for the session. The `Node` is read once at set-up and
// copied into the handlers. Settings have to pass `checkDispatcherSettings` beforehand, because
// `setUp` ignores read errors.
const char kApi[] = "bz6w_nq_cn/dispatcher/api/";
// One ticket serves all dispatches, in keeping with the single `Queue` behind them.
const char kTicket[] = "sim-ticket-1";

// The signed text: "name=value" of the covered members in ascending name order, joined by "&".
bool signatureValid(const QByteArray& key, const std::vector<QString>& covered, const std::string& body) {
    // A malformed body parses to an empty object, so its `sign` comes out empty and fails the
    // length test below.
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    const QByteArray sign = object.value("sign").toString().toLatin1();
    // An HMAC-SHA256 is 32 bytes, or 64 hex characters. The comparison at the end reads exactly 64
    // bytes from `sign`, so this length test has to come first. Without a key every signature is
    // refused.
    if (key.isEmpty() || sign.size() != 64) {
        return false;
    }
    QString text;
    // The names are taken in the order given, not sorted here, so callers have to list them in
    // ascending order. For biz_key "a" and node_id "b" the text becomes "biz_key=a&node_id=b". A
    // covered member that is missing or has no scalar text fails the check instead of being left
    // out.
    for (const QString& name : covered) {
        QString value;
        if (!object.contains(name) || !ProtoJson::scalarText(object.value(name), &value)) {
            return false;
        }
        text += (text.isEmpty() ? "" : "&") + name + "=" + value;
    }
    const QByteArray message = text.toUtf8();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), key.size(),
         reinterpret_cast<const unsigned char*>(message.constData()), static_cast<size_t>(message.size()),
         mac, &length);
    // toHex() writes lower-case digits, so a signature sent in upper case does not match.
    const QByteArray expected =
        QByteArray(reinterpret_cast<const char*>(mac), static_cast<int>(length)).toHex();
    // The time CRYPTO_memcmp takes does not depend on where the two texts first differ.
    return CRYPTO_memcmp(expected.constData(), sign.constData(), 64) == 0;
}

// Builds the check for one endpoint. The closure holds its own copies of the key and the names,
// since it runs long after `setUp` has returned. An empty optional means no objection; otherwise
// the optional carries the error reply.
std::function<std::optional<Reply>(const httplib::Request&)> signCheck(QByteArray key,
                                                                       std::vector<QString> covered) {
    return [key, covered](const httplib::Request& request) -> std::optional<Reply> {
        if (signatureValid(key, covered, request.body)) {
            return std::nullopt;
        }
        return serviceError(dispatcher::ErrInvalidSign, "invalid sign");
    };
}

// Gives an empty string for a malformed body, a missing member or a member that is not a JSON
// string, and callers treat empty as "use the default". A number also comes out empty, which is
// why the dispatch reads `fps` by itself.
std::string fieldOf(const std::string& body, const char* name) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(body))
        .object()
        .value(name)
        .toString()
        .toStdString();
}

// The queue a dispatch enters when the scenario gives queue positions: the dispatch shows the first,
// each ticket poll the next one, and the poll after the last position succeeds.
struct Queue {
    // Guards `polls`, `resolution` and `fps`, which requests change. `positions` and `interval`
    // are filled in before the handlers are registered and only read afterwards.
    std::mutex mutex;
    // With 5, 3, 1 the dispatch shows 5, the first poll 3, the second 1, and the third succeeds.
    // When empty, a dispatch finishes at once.
    std::vector<qint64> positions;
    int interval = 1;
    // Ticket polls since the latest dispatch, which sets it back to 0.
    size_t polls = 0;
    std::string resolution;  // of the dispatch that entered the queue
    // Stays 0 when the dispatch named no whole number; `sessionParameter` then uses 60.
    int fps = 0;
};

// The streaming node the sessions are sent to (the `node` settings or --node).
struct Node {
    // While false, the other members are not to be used: `finish` hands out a fixed text and the
    // ping list falls back to the discard port.
    bool set = false;
    // The host part of `addr`, joined with `udpPort` to form the ping server's address.
    std::string host;
    std::string addr;  // host:port of the connection agent
    uint32_t udpPort = 0;
    std::vector<std::string> additional;
    uint32_t bigIsp = 1;
};

// "host:port" with a port of 1 to 65535.
bool splitAddress(const QString& text, std::string* host, int* port) {
    // Splitting at the last colon keeps a bracketed IPv6 host whole: "[::1]:8000" gives "[::1]"
    // and 8000. A colon at position 0 means an empty host and leaves `ok` false, as does a port
    // such as "80x".
    const int colon = text.lastIndexOf(':');
    bool ok = false;
    const int value = colon > 0 ? text.mid(colon + 1).toInt(&ok) : 0;
    if (!ok || value < 1 || value > 65535) {
        return false;
    }
    // Either output may be null when the caller only wants the text validated. Nothing is written
    // unless the whole text is valid.
    if (host) {
        *host = text.left(colon).toStdString();
    }
    if (port) {
        *port = value;
    }
    return true;
}

// Having no `node` settings is valid and leaves `node` as it was. On failure some members may
// already be filled, but `set` has not been turned on, so callers have to go by the result or by
// `set`.
bool readNode(const QJsonObject& settings, Node* node, std::string* error) {
    if (!settings.contains("node")) {
        return true;
    }
    const QJsonObject object = settings.value("node").toObject();
    // The port has to be a JSON number: the text "9000" is refused, and a fraction such as 9000.5
    // turns into 0 in toInt() and fails the range test.
    const QJsonValue udp = object.value("udp_port");
    if (!splitAddress(object.value("addr").toString(), &node->host, nullptr) || !udp.isDouble() ||
        udp.toInt() < 1 || udp.toInt() > 65535) {
        *error = "dispatcher node settings need \"addr\" host:port and \"udp_port\"";
        return false;
    }
    for (const QJsonValue& value : object.value("additional").toArray()) {
        if (!splitAddress(value.toString(), nullptr, nullptr)) {
            *error = "dispatcher node \"additional\" holds host:port texts";
            return false;
        }
        node->additional.push_back(value.toString().toStdString());
    }
    // Turned on only after all checks, so that a half-read node is not mistaken for a usable one.
    node->set = true;
    node->addr = object.value("addr").toString().toStdString();
    node->udpPort = static_cast<uint32_t>(udp.toInt());
    // The fallback repeats the default of `Node::bigIsp`; the two should change together.
    node->bigIsp = static_cast<uint32_t>(object.value("big_isp").toInt(1));
    return true;
}

// Serialized protobuf messages are arbitrary bytes, which a JSON string cannot carry, so they
// travel as Base64 text.
std::string base64(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// A game token nobody can guess: 16 random bytes in hex.
std::string freshToken() {
    unsigned char bytes[16];
    RAND_bytes(bytes, sizeof(bytes));
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof(bytes)).toHex().toStdString();
}

// The session parameter of a dispatch to the node: the Base64 of a msg.DispatchItemRsp.
std::string sessionParameter(const Node& node, const std::string& resolution, int fps) {
    msg::DispatchItemRsp item;
    common::GameSessionInfo* session = item.mutable_cur_session();
    session->set_game_svr_addr(node.addr);
    for (const std::string& address : node.additional) {
        session->add_additional_game_svr_addrs(address);
    }
    session->set_rtc_udp_port(node.udpPort);
    // Drawn anew on each call, so two finished dispatches to the same node carry different tokens
    // although their session id is the same.
    session->set_game_token(freshToken());
    session->set_sid("sim-session-1");
    session->set_user_id("sim-user-1");
    session->set_account_uid("sim-account-1");
    // An empty resolution or a frame rate of 0 or less means that the dispatch gave none, so
    // 1280x720 at 60 stands in.
    session->set_resolution(resolution.empty() ? "1280x720" : resolution);
    session->set_target_fps(fps > 0 ? fps : 60);
    session->set_big_isp(node.bigIsp);
    return base64(item.SerializeAsString());
}

// Fills the result for both ways to a session: a dispatch without a queue, which passes on the
// node id it was asked for, and the last ticket poll, which passes an empty id and so gets
// "local-1".
void finish(dispatcher::DispatchFinishResult* result, const std::string& nodeId, const Node& node,
            const std::string& resolution, int fps) {
    result->set_sdk_param(node.set ? sessionParameter(node, resolution, fps) : "sim-sdk-param");
    result->set_sid("sim-session-1");
    result->set_cloud_provider("loopback");
    result->set_region_id("local");
    result->set_node_id(nodeId.empty() ? "local-1" : nodeId);
}

void fillQueue(dispatcher::DispatchQueueInfo* info, qint64 position, int interval) {
    info->set_ticket(kTicket);
    info->set_queue_rank(position);
    // Length and rank are the same number, so the player is always shown as the last in the queue.
    info->set_queue_length(position);
    info->set_query_interval(interval);
    info->set_node_id("local-1");
}

// The pre-dispatch check's reply: the `pre_check` settings as its message, else a pass.
bool readPreCheck(const QJsonObject& settings, dispatcher::PreDispatchCheckResp* reply, std::string* error) {
    // Set before the settings are looked at, so that a scenario without `pre_check` passes.
    reply->set_status(dispatcher::PRE_CHECK_STATUS_PASS);
    if (!settings.contains("pre_check")) {
        return true;
    }
    QString problem;
    // toObject() would quietly turn a text or a number into an empty object, so the type is tested
    // first to report the mistake.
    if (!settings.value("pre_check").isObject() ||
        !ProtoJson::fromJson(QJsonDocument(settings.value("pre_check").toObject()).toJson(QJsonDocument::Compact),
                             reply, &problem)) {
        *error = "dispatcher \"pre_check\" is no pre-dispatch check reply: " + problem.toStdString();
        return false;
    }
    return true;
}

}  // namespace

// Runs the same readers as `setUp` on throwaway objects, so both accept the same settings. It
// stops at the first failure, whose message is left in `error`. It stands outside the unnamed
// namespace to be callable from other files.
bool checkDispatcherSettings(const QJsonObject& settings, std::string* error) {
    Node node;
    dispatcher::PreDispatchCheckResp preCheck;
    return readNode(settings, &node, error) && readPreCheck(settings, &preCheck, error);
}

namespace {

void setUp(Registry& registry, const AreaContext& context) {
    // Shared ownership keeps the queue alive for the dispatch and ticket handlers after this
    // function returns.
    auto queue = std::make_shared<Queue>();
    Node node;
    std::string unused;
    readNode(context.settings, &node, &unused);  // checked before the areas are set up
    // An entry that is not a number counts as position 0 and still takes up one step of the queue.
    for (const QJsonValue& v : context.settings.value("queue_positions").toArray()) {
        queue->positions.push_back(static_cast<qint64>(v.toDouble()));
    }
    queue->interval = context.settings.value("query_interval").toInt(1);
    const std::string api = kApi;

    registry.addFixed("POST", api + "statusCheck", dispatcher::StatusCheckResp());

    dispatcher::ListPingServerResp pingServers;
    auto* server = pingServers.add_ping_svr();
    server->set_ping_server_id(1);
    server->set_addr("127.0.0.1");
    server->set_display_name("local");
    server->set_region_id("local");
    server->set_node_id("local-1");
    // The one ping server the core measures: the node's UDP port, or without a node the discard
    // port, where nothing answers.
    msg::ListPingSvrRsp list;
    common::PingSvrInfo* entry = list.add_ping_svrs();
    // The ping goes to the UDP port, not to the port in `addr`: an `addr` of "host:7000" with
    // `udp_port` 9000 gives "host:9000".
    entry->set_addr(node.set ? node.host + ":" + std::to_string(node.udpPort) : std::string("127.0.0.1:9"));
    entry->set_display_name("local");
    entry->set_region_id("local");
    entry->set_node_id("local-1");
    entry->set_ping_server_id(1);
    entry->set_isp_type(1);
    // Replaces the bare address set above, so that the JSON entry and the message packed into
    // `sdk_param` name the same host and port.
    server->set_addr(entry->addr());
    pingServers.set_sdk_param(base64(list.SerializeAsString()));
    registry.addFixed("POST", api + "listPingServer", pingServers);

    dispatcher::GetNodesInfoResp nodes;
    auto* offered = nodes.add_nodes();
    offered->set_node_name("local");
    offered->set_node_id("local-1");
    offered->set_net_state(dispatcher::NetStateGood);
    offered->set_queue_state(dispatcher::QueueStateIdle);
    offered->set_recommend(true);
    offered->add_region_ids("local");
    registry.addFixed("POST", api + "getNodesInfo", nodes);

    Endpoint preCheck;
    preCheck.method = "POST";
    preCheck.path = api + "preDispatchCheck";
    preCheck.reply = dispatcher::PreDispatchCheckResp::descriptor();
    // Both names have to be in the body, in this ascending order in the signed text.
    preCheck.check = signCheck(context.signKey, {"biz_key", "node_id"});
    dispatcher::PreDispatchCheckResp preCheckReply;
    readPreCheck(context.settings, &preCheckReply, &unused);  // checked with the node
    preCheck.respond = [preCheckReply](const httplib::Request&) { return envelope(preCheckReply); };
    registry.add(preCheck);

    Endpoint dispatch;
    dispatch.method = "POST";
    dispatch.path = api + "paasDispatch";
    dispatch.reply = dispatcher::PaaSDispatchResp::descriptor();
    // All nine members are required: a dispatch without `ext_data`, for instance, is refused as
    // badly signed. A new name has to go in at its alphabetical place.
    dispatch.check = signCheck(context.signKey, {"bit_rate", "biz_key", "cmd_line", "codec_type", "env",
                                                 "ext_data", "fps", "node_id", "resolution"});
    dispatch.respond = [queue, node](const httplib::Request& request) {
        dispatcher::PaaSDispatchResp reply;
        // Held until the reply is built, so that a ticket poll cannot see the counter reset while
        // resolution and frame rate still belong to the previous dispatch.
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->polls = 0;
        queue->resolution = fieldOf(request.body, "resolution");
        queue->fps = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object().value("fps").toInt();
        if (queue->positions.empty()) {
            reply.set_result_code(dispatcher::FINISHED);
            finish(reply.mutable_finish_result(), fieldOf(request.body, "node_id"), node, queue->resolution,
                   queue->fps);
        } else {
            reply.set_result_code(dispatcher::QUEUED);
            fillQueue(reply.mutable_queue_info(), queue->positions.front(), queue->interval);
        }
        return envelope(reply);
    };
    registry.add(dispatch);

    const std::vector<QString> ticketFields = {"biz_key", "ticket"};
    Endpoint ticket;
    ticket.method = "POST";
    ticket.path = api + "getDispatchTicketInfo";
    ticket.reply = dispatcher::GetDispatchTicketInfoResp::descriptor();
    ticket.check = signCheck(context.signKey, ticketFields);
    ticket.respond = [queue, node](const httplib::Request&) {
        dispatcher::GetDispatchTicketInfoResp reply;
        std::lock_guard<std::mutex> lock(queue->mutex);
        // Counted before use because the dispatch has already shown position 0. With positions 3,
        // 1 the first poll has `poll` 1 and shows positions[1], and the second has 2, which is no
        // longer below the size, and succeeds. Without positions the first poll succeeds.
        const size_t poll = ++queue->polls;
        if (poll < queue->positions.size()) {
            reply.set_ticket_status(dispatcher::QUEUEING);
            fillQueue(reply.mutable_queue_info(), queue->positions[poll], queue->interval);
        } else {
            reply.set_ticket_status(dispatcher::SUCCESS);
            // The poll's signature covers no resolution or frame rate, so both come from what the
            // dispatch stored.
            finish(reply.mutable_finish_result(), std::string(), node, queue->resolution, queue->fps);
        }
        return envelope(reply);
    };
    registry.add(ticket);

    // Acknowledging and leaving carry the ticket poll's signature.
    const std::pair<const char*, const google::protobuf::Message*> ticketCalls[] = {
        {"ackDispatchTicket", &dispatcher::AckDispatchTicketResp::default_instance()},
        {"leaveDispatchQueue", &dispatcher::LeaveDispatchQueueResp::default_instance()},
    };
    for (const auto& [call, reply] : ticketCalls) {
        registry.addFixed("POST", api + call, *reply);
        // The fixed endpoint is copied, given the signature check and added again. The result of
        // find() is dereferenced at once, so addFixed has to come first with the same path.
        Endpoint endpoint = *registry.find(api + call);
        endpoint.check = signCheck(context.signKey, ticketFields);
        registry.add(endpoint);
    }
}

const AreaRegistration registration("dispatcher", &setUp);

}  // namespace
}  // namespace ServiceSim

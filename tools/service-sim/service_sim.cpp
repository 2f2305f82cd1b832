/*
 * Decides what the simulator answers and keeps the logs of what it was sent. Areas enter
 * themselves in a list before main runs; main then calls their setups, which fill the Registry
 * with endpoints and control handlers. A Scenario holds area settings and scripted steps per path,
 * and its check needs the filled Registry. For each request, answer finds the endpoint, lets it
 * refuse, takes the next step and falls back on the endpoint's own reply. Paths go through
 * servedPath wherever they come in, so that requests, routes and control lines meet under the same
 * key.
 */
#include "service_sim.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "support/ProtoJson.h"

namespace ServiceSim {

namespace {

// Prints the head without data, then splices the data in as text. The caller must pass valid JSON,
// as nothing parses the result again.
std::string envelopeText(const QJsonValue& retcode, const QJsonValue& message, const QByteArray& data) {
    QJsonObject head;
    head.insert(QStringLiteral("retcode"), retcode);
    head.insert(QStringLiteral("message"), message);
    // data goes in as printed, so 64-bit numbers keep every digit.
    QByteArray text = QJsonDocument(head).toJson(QJsonDocument::Compact);
    // Takes off the closing brace so another member can follow: {"message":"OK","retcode":0}
    // becomes {"message":"OK","retcode":0,"data":{}}.
    text.chop(1);
    text += ",\"data\":" + data + "}";
    return text.toStdString();
}

// Drops one leading slash and then the prefix if there is one: "/Rokuza/halvern/api/getPatch" and
// "halvern/api/getPatch" both give the latter.
std::string servedPath(const std::string& path) {
    std::string p = path.empty() || path[0] != '/' ? path : path.substr(1);
    // The static hosts of some environments carry this prefix in front of the service paths.
    static const std::string prefix = "Rokuza/";
    return p.compare(0, prefix.size(), prefix) == 0 ? p.substr(prefix.size()) : p;
}

std::vector<Area>& areaList() {
    // Created on first use, because registrations in other source files may run before the static
    // objects of this one, in an order the language leaves open.
    static std::vector<Area> list;
    return list;
}

// Reads one scripted step. A body text is sent as it is and wins over retcode, message and data,
// which otherwise form an envelope. A step with only a delay leaves the reply unset, so the
// endpoint answers after the wait. data is set only for an envelope, for Scenario::check to test.
bool stepFrom(const QJsonValue& value, Step* step, QJsonValue* data, std::string* error) {
    if (!value.isObject()) {
        *error = "a step is not an object";
        return false;
    }
    const QJsonObject o = value.toObject();
    static const QStringList known = {"status", "delay_ms", "body", "retcode", "message", "data"};
    for (const QString& key : o.keys()) {
        // Unknown keys are errors, so a misspelt one is noticed and does not leave a step without
        // effect.
        if (!known.contains(key)) {
            *error = "unknown step key \"" + key.toStdString() + "\"";
            return false;
        }
    }
    const QJsonValue delay = o.value("delay_ms");
    const QJsonValue code = o.value("status");
    // toInt gives its default for anything but a whole number: a delay of 1.5 becomes -1 and a
    // status written as the text "200" becomes 0, and both are refused.
    if ((!delay.isUndefined() && (!delay.isDouble() || delay.toInt(-1) < 0)) ||
        (!code.isUndefined() && (code.toInt(0) < 100 || code.toInt(0) > 599)) ||
        (o.contains("body") && !o.value("body").isString())) {
        *error = "delay_ms must be a whole number of 0 or more, status one from 100 to 599, body a text";
        return false;
    }
    step->delayMs = delay.toInt(0);
    const int status = code.toInt(200);
    if (o.contains("body")) {
        step->reply = Reply{status, o.value("body").toString().toStdString()};
    } else if (o.contains("retcode") || o.contains("message") || o.contains("data")) {
        // An envelope without data carries an empty object.
        const QJsonValue d = o.contains("data") ? o.value("data") : QJsonValue(QJsonObject());
        QByteArray dataText;
        if (d.isObject()) {
            dataText = QJsonDocument(d.toObject()).toJson(QJsonDocument::Compact);
        } else if (d.isArray()) {
            dataText = QJsonDocument(d.toArray()).toJson(QJsonDocument::Compact);
        } else {
            // A scalar: printed inside a one-element array, then taken out.
            dataText = QJsonDocument(QJsonArray{d}).toJson(QJsonDocument::Compact).mid(1);
            // For the value 5 the array prints as [5]; mid(1) leaves "5]" and the chop leaves "5".
            dataText.chop(1);
        }
        // A missing retcode counts as 0, and a missing message becomes an empty text, not "OK".
        step->reply = Reply{status,
                            envelopeText(o.contains("retcode") ? o.value("retcode") : QJsonValue(0),
                                         o.value("message").toString(), dataText),
                            "application/json"};
        *data = d;
    } else if (status != 200) {
        // A status alone, such as 503, is sent with an empty body. A status of 200 alone changes
        // nothing, and the endpoint answers.
        step->reply = Reply{status, std::string(), "text/plain"};
    }
    return true;
}

}  // namespace

Reply envelope(const google::protobuf::Message& data) {
    return Reply{200, envelopeText(0, QStringLiteral("OK"), ProtoJson::toJson(data))};
}

Reply envelope(const QJsonObject& data) {
    return Reply{200,
                 envelopeText(0, QStringLiteral("OK"), QJsonDocument(data).toJson(QJsonDocument::Compact))};
}

// The HTTP status stays 200; the failure shows only in the retcode.
Reply serviceError(int retcode, const std::string& message) {
    return Reply{200, envelopeText(retcode, QString::fromStdString(message), "{}")};
}

void Registry::add(Endpoint endpoint) {
    // Copied first, because the endpoint is moved from in the next statement. A path has one
    // endpoint with one method, and adding the path again replaces it.
    const std::string path = endpoint.path;
    endpoints[path] = std::move(endpoint);
}

void Registry::addFixed(const std::string& method, const std::string& path,
                        const google::protobuf::Message& reply) {
    // The caller's message is often a local of its setup, so the handler shares ownership of a
    // copy. New() makes an object of the same concrete type, which CopyFrom needs.
    std::shared_ptr<google::protobuf::Message> kept(reply.New());
    kept->CopyFrom(reply);
    Endpoint endpoint;
    endpoint.method = method;
    endpoint.path = path;
    endpoint.reply = reply.GetDescriptor();
    endpoint.respond = [kept](const httplib::Request&) { return envelope(*kept); };
    add(std::move(endpoint));
}

void Registry::addControl(const std::string& member, ControlHandler handler) {
    controls[member] = std::move(handler);
}

// Returns nullptr for an unknown member, which the caller turns into an error text.
const ControlHandler* Registry::control(const std::string& member) const {
    const auto it = controls.find(member);
    return it == controls.end() ? nullptr : &it->second;
}

bool control(const Registry& registry, Scenario& scenario, const QByteArray& line, std::string* error) {
    const QJsonDocument document = QJsonDocument::fromJson(line);
    const QJsonObject object = document.object();
    // A line with exactly one member that is not "path" belongs to an area. All others go to the
    // scenario, including text that is no JSON: it parses to an empty object of size 0, and the
    // scenario reports the expected form.
    if (object.contains("path") || object.size() != 1) {
        return scenario.control(line, error);
    }
    const ControlHandler* handler = registry.control(object.begin().key().toStdString());
    if (handler == nullptr) {
        *error = "no area takes the control member \"" + object.begin().key().toStdString() + "\"";
        return false;
    }
    return (*handler)(object.begin().value(), error);
}

// Matches the exact text, so the path has to be through servedPath already.
const Endpoint* Registry::find(const std::string& path) const {
    const auto it = endpoints.find(path);
    return it == endpoints.end() ? nullptr : &it->second;
}

AreaRegistration::AreaRegistration(const char* name, AreaSetup setup) {
    // Runs during static initialisation and only notes the setup; nothing is called until main
    // walks the list.
    areaList().push_back({name, setup});
}

const std::vector<Area>& areas() {
    return areaList();
}

// Adds one file to what is already loaded. It stops at the first bad route and keeps what it took
// before, so a caller has to treat false as final, as main does. It must not run once requests are
// served, since settings and hasRoute read without the lock.
bool Scenario::load(const QByteArray& json, std::string* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        *error = parseError.error != QJsonParseError::NoError ? parseError.errorString().toStdString()
                                                              : "the scenario is not a JSON object";
        return false;
    }
    const QJsonObject top = document.object();
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = top.begin(); it != top.end(); ++it) {
        if (it.key() != QLatin1String("routes")) {
            // A later file replaces the settings of an area as a whole; the members are not
            // merged.
            areaSettings.insert(it.key(), it.value());
        }
    }
    const QJsonObject routeTable = top.value("routes").toObject();
    for (auto it = routeTable.begin(); it != routeTable.end(); ++it) {
        const std::string path = servedPath(it.key().toStdString());
        // A single step may stand without brackets and is treated as a list of one.
        const QJsonArray steps = it.value().isArray() ? it.value().toArray() : QJsonArray{it.value()};
        Route route;
        for (const QJsonValue& value : steps) {
            Step step;
            QJsonValue data;
            if (!stepFrom(value, &step, &data, error)) {
                *error = "route " + path + ": " + *error;
                return false;
            }
            // steps and data stay parallel, one entry each per step. A step without an envelope
            // leaves a null in data, which check passes over.
            route.steps.push_back(step);
            route.data.push_back(data);
        }
        // next relies on this: it subtracts 1 from the number of steps, which would wrap round for
        // an empty list.
        if (route.steps.empty()) {
            *error = "route " + path + " has no step";
            return false;
        }
        routes[path] = std::move(route);
    }
    return true;
}

// Tests scripted data against the message type of its endpoint, so a mistake in a scenario shows
// at startup and not in the middle of a run. Routes without an endpoint, or whose endpoint names
// no reply type, are not tested.
bool Scenario::check(const Registry& registry, std::string* error) const {
    for (const auto& [path, route] : routes) {
        const Endpoint* endpoint = registry.find(path);
        if (!endpoint || !endpoint->reply) {
            continue;
        }
        for (size_t i = 0; i < route.data.size(); ++i) {
            if (!route.data[i].isObject()) {
                continue;
            }
            // The factory knows the message types compiled into the program; a fresh message for
            // each step keeps fields of one from mixing with the next.
            std::unique_ptr<google::protobuf::Message> message(
                google::protobuf::MessageFactory::generated_factory()->GetPrototype(endpoint->reply)->New());
            QString why;
            if (!ProtoJson::fromJson(QJsonDocument(route.data[i].toObject()).toJson(), message.get(), &why)) {
                *error = "route " + path + " step " + std::to_string(i + 1) + ": data does not fit " +
                         endpoint->reply->full_name() + ": " + why.toStdString();
                return false;
            }
        }
    }
    return true;
}

QJsonObject Scenario::settings(const std::string& area) const {
    // An area the scenario does not mention gets an empty object, so setups can look up members
    // without a test.
    return areaSettings.value(QString::fromStdString(area)).toObject();
}

bool Scenario::hasRoute(const std::string& path) const {
    return routes.count(path) != 0;
}

std::optional<Step> Scenario::next(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    // A step set by a control line goes before the route and is repeated until it is removed. The
    // route's count does not move meanwhile, so the route later goes on where it was.
    if (const auto set = controlled.find(path); set != controlled.end()) {
        return set->second;
    }
    const auto it = routes.find(path);
    if (it == routes.end()) {
        return std::nullopt;
    }
    Route& route = it->second;
    // The last step repeats: with three steps the requests get indexes 0, 1, 2 and then 2 again.
    // The step is returned as a copy, so the caller can wait out its delay without holding the
    // lock.
    const size_t index = std::min(route.taken, route.steps.size() - 1);
    ++route.taken;
    return route.steps[index];
}

bool Scenario::control(const QByteArray& line, std::string* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    const QJsonObject object = document.object();
    if (!document.isObject() || !object.value("path").isString() || !object.contains("step")) {
        *error = "a control line is {\"path\": P, \"step\": {...} or null}";
        return false;
    }
    const std::string path = servedPath(object.value("path").toString().toStdString());
    std::lock_guard<std::mutex> lock(mutex);
    // A null step takes the control away; the path falls back to its route or endpoint, and
    // removing what was never set is no error.
    if (object.value("step").isNull()) {
        controlled.erase(path);
        return true;
    }
    Step step;
    QJsonValue data;
    // Read completely before it is stored, so a refused line leaves the earlier control step in
    // place.
    if (!stepFrom(object.value("step"), &step, &data, error)) {
        return false;
    }
    controlled[path] = step;
    return true;
}

bool Recorder::open(const std::string& path, std::string* error) {
    // Opened for appending, so the lines of earlier runs in the same file are kept.
    file = std::fopen(path.c_str(), "a");
    if (!file) {
        *error = "cannot open " + path + " for the record";
        return false;
    }
    return true;
}

namespace {

// Every "password", "code", "name", "id_number" and "app_key" member of a JSON body, at any depth,
// becomes "***".
const char* const kSecretKeys[] = {"password", "code", "name", "id_number", "app_key"};
bool secretKey(const QString& key) {
    for (const char* secret : kSecretKeys) {
        if (key == QLatin1String(secret)) {
            return true;
        }
    }
    return false;
}

// Works on copies and returns the changed value. The value of a listed key is replaced whatever
// its type, without looking inside it; other objects and arrays are walked recursively.
QJsonValue masked(const QJsonValue& value) {
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            it.value() = secretKey(it.key()) ? QJsonValue(QStringLiteral("***")) : masked(it.value());
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it) {
            *it = masked(*it);
        }
        return array;
    }
    return value;
}

QString recordedBody(const std::string& body) {
    const QByteArray bytes = QByteArray::fromStdString(body);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A body that is not JSON, or in which none of the names occurs, is recorded as sent, with its
    // spacing. The search is a plain text search, so "username" also matches "name"; that only
    // costs a reprint in compact form.
    if (error.error != QJsonParseError::NoError || std::none_of(std::begin(kSecretKeys), std::end(kSecretKeys),
                                                             [&](const char* key) { return bytes.contains(key); })) {
        return QString::fromUtf8(bytes);
    }
    // A JSON document has an object or an array at the top, and each needs its own conversion here
    // and when it is printed.
    const QJsonValue clean = masked(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
    return QString::fromUtf8(clean.isObject() ? QJsonDocument(clean.toObject()).toJson(QJsonDocument::Compact)
                                              : QJsonDocument(clean.toArray()).toJson(QJsonDocument::Compact));
}

}  // namespace

void Recorder::record(const httplib::Request& request) {
    if (!file) {
        return;
    }
    QJsonObject headers;
    for (const auto& [name, value] : request.headers) {
        // cpp-httplib adds the peer's addresses among the headers.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") {
            continue;
        }
        const QString key = QString::fromStdString(name);
        const QString text = QString::fromStdString(value);
        // A JSON object holds one value per key, so repeated headers are joined: "a" and "b"
        // become "a, b".
        headers.insert(key, headers.contains(key) ? headers.value(key).toString() + ", " + text : text);
    }
    // The query is cut from the raw target, so it keeps its percent escapes: "/x?a=%20" gives
    // "a=%20".
    const size_t q = request.target.find('?');
    QJsonObject line;
    line.insert("method", QString::fromStdString(request.method));
    line.insert("target", QString::fromStdString(request.target));
    line.insert("path", QString::fromStdString(request.path));
    line.insert("query", QString::fromStdString(q == std::string::npos ? std::string()
                                                                       : request.target.substr(q + 1)));
    line.insert("headers", headers);
    // No password, code or identity reaches the record.
    line.insert("body", recordedBody(request.body));
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    // The line is built before the lock is taken, which then covers only the write, so lines of
    // parallel requests do not mix. The flush after each line lets a test read the record while
    // the server runs.
    std::lock_guard<std::mutex> lock(mutex);
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), file);
    std::fflush(file);
}

bool TelemetryLog::open(const std::string& path, std::string* error) {
    file = std::fopen(path.c_str(), "a");
    if (!file) {
        *error = "cannot open " + path + " for the telemetry";
        return false;
    }
    return true;
}

void TelemetryLog::write(const std::string& channel, const QJsonObject& record) {
    // Without an opened file records are dropped silently, which is the normal state when no
    // telemetry file is asked for.
    if (!file) {
        return;
    }
    QJsonObject line;
    line.insert("channel", QString::fromStdString(channel));
    line.insert("record", record);
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    std::lock_guard<std::mutex> lock(mutex);
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), file);
    std::fflush(file);
}

// The whole file, or from the first byte a "Range: bytes=<first>-[<last>]" asks for.
Reply serveFile(const QString& path, const httplib::Request& request) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Reply{404, "no such file", "text/plain"};
    }
    const std::string bytes = file.readAll().toStdString();
    const long long size = static_cast<long long>(bytes.size());
    // The ranges are served here; the server library must not cut the body a second time.
    const_cast<httplib::Request&>(request).ranges.clear();
    const std::string range = request.get_header_value("Range");
    const std::string prefix = "bytes=";
    // No range, another unit or a list of several ranges gets the whole file with status 200. The
    // extra header tells the client that it may ask for parts.
    if (range.compare(0, prefix.size(), prefix) != 0 || range.find(',') != std::string::npos) {
        Reply whole{200, bytes, "application/octet-stream"};
        whole.headers.emplace("Accept-Ranges", "bytes");
        return whole;
    }
    char* end = nullptr;
    const long long first = std::strtoll(range.c_str() + prefix.size(), &end, 10);
    long long last = size - 1;
    // An end is read only if text follows the dash. For a file of 100 bytes, "bytes=10-19" gives
    // 10 to 19, "bytes=10-" gives 10 to 99, and "bytes=10-500" is cut to 99.
    if (*end == '-' && end[1] != '\0') {
        last = std::min(last, std::strtoll(end + 1, nullptr, 10));
    }
    // A start at or past the end is refused with the real size in the header. For an empty file
    // that is the case for every start.
    if (first < 0 || first >= size || last < first) {
        Reply refused{416, std::string(), "text/plain"};
        refused.headers.emplace("Content-Range", "bytes */" + std::to_string(size));
        return refused;
    }
    // last is the index of the last byte sent, hence the 1 added: 10 to 19 are 10 bytes, reported
    // as "bytes 10-19/100".
    Reply part{206, bytes.substr(first, last - first + 1), "application/octet-stream"};
    part.headers.emplace("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                              "/" + std::to_string(size));
    return part;
}

std::string originOf(const httplib::Request& request) {
    // The Host header carries the port the client used. The result ends in a slash, so texts
    // continue right after the marker, as in "${host}halvern/files/a".
    return "http://" + request.get_header_value("Host") + "/";
}

namespace {

// Scenario texts reach a JSON reply as they stand; files and plain texts are left alone.
Reply withOrigin(Reply reply, const httplib::Request& request) {
    if (reply.contentType != "application/json") {
        return reply;
    }
    const std::string marker = "${host}";
    const std::string origin = originOf(request);
    // The search goes on behind the inserted origin, so inserted text is not searched again and
    // the loop ends whatever the Host header holds.
    for (size_t at = reply.body.find(marker); at != std::string::npos;
         at = reply.body.find(marker, at + origin.size())) {
        reply.body.replace(at, marker.size(), origin);
    }
    return reply;
}

}  // namespace

Reply answer(const Registry& registry, Scenario& scenario, const httplib::Request& request) {
    const std::string path = servedPath(request.path);
    const Endpoint* endpoint = registry.find(path);
    if (!endpoint && !scenario.hasRoute(path)) {
        return Reply{404, "no such service call", "text/plain"};
    }
    // Only a registered endpoint fixes the method; a path known from the scenario alone answers to
    // each method the server accepts.
    if (endpoint && endpoint->method != request.method) {
        return Reply{405, "method not allowed", "text/plain"};
    }
    // Checked before a step is taken, so a refused request does not use up a step of the route.
    if (endpoint && endpoint->check) {
        if (std::optional<Reply> refused = endpoint->check(request)) {
            return *refused;
        }
    }
    const std::optional<Step> step = scenario.next(path);
    if (step && step->delayMs > 0) {
        // Holds up only the worker of this request, as next has already released the scenario's
        // lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(step->delayMs));
    }
    if (step && step->reply) {
        return withOrigin(*step->reply, request);
    }
    // Reached when a path known only from the scenario has a step without a reply, such as a bare
    // delay: there is no endpoint to answer in its place.
    if (!endpoint) {
        return Reply{404, "no such service call", "text/plain"};
    }
    return withOrigin(endpoint->respond(request), request);
}

}  // namespace ServiceSim

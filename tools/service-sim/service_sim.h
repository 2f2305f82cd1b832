#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>

namespace google::protobuf {
class Descriptor;
class Message;
}  // namespace google::protobuf

namespace ServiceSim {

struct Reply {
    Reply() = default;
    Reply(int code, std::string text, std::string type = "application/json")
        : status(code), body(std::move(text)), contentType(std::move(type)) {}

    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::multimap<std::string, std::string> headers;  // further response headers
};

// The service envelope {"retcode", "message", "data"} around a typed reply, or around data given as JSON.
Reply envelope(const google::protobuf::Message& data);
Reply envelope(const QJsonObject& data);
// A service error: the code, its text and an empty data object.
Reply serviceError(int retcode, const std::string& message);

// One service call: its method, its path below the host (no leading "/") and its typed reply.
struct Endpoint {
    std::string method;
    std::string path;
    const google::protobuf::Descriptor* reply = nullptr;  // scenario data must fit it
    // Runs before the scenario; a reply from it answers instead (a refused signature, say).
    std::function<std::optional<Reply>(const httplib::Request&)> check;
    // The reply when the scenario gives none for this request.
    std::function<Reply(const httplib::Request&)> respond;
};

// Appends the accepted telemetry, one JSON line per record with its channel, to a file.
class TelemetryLog {
public:
    bool open(const std::string& path, std::string* error);
    // Nothing is written while no file is open.
    void write(const std::string& channel, const QJsonObject& record);

private:
    std::FILE* file = nullptr;
    std::mutex mutex;
};

// What an area is given when it registers its endpoints.
struct AreaContext {
    QJsonObject settings;  // the scenario's top-level member named after the area
    QByteArray signKey;    // the dispatcher's sign key; empty when none was found
    std::map<std::string, QByteArray> secrets;  // the [secrets] of the deployment file; never printed
    std::shared_ptr<TelemetryLog> telemetry;
};

// An area's answer to a control line that carries its member: false with a reason when refused.
using ControlHandler = std::function<bool(const QJsonValue& value, std::string* error)>;

class Registry {
public:
    void add(Endpoint endpoint);
    // An endpoint whose reply is always the same typed message.
    void addFixed(const std::string& method, const std::string& path, const google::protobuf::Message& reply);
    const Endpoint* find(const std::string& path) const;
    // Control lines {"<member>": value} go to the handler of that member.
    void addControl(const std::string& member, ControlHandler handler);
    const ControlHandler* control(const std::string& member) const;

private:
    std::map<std::string, Endpoint> endpoints;
    std::map<std::string, ControlHandler> controls;
};

// Each area file registers itself with a static AreaRegistration; main sets every area up.
using AreaSetup = void (*)(Registry& registry, const AreaContext& context);
struct AreaRegistration {
    AreaRegistration(const char* name, AreaSetup setup);
};
struct Area {
    std::string name;
    AreaSetup setup;
};
const std::vector<Area>& areas();

// The dispatcher area's settings; false with a reason when its `node` settings cannot be used.
bool checkDispatcherSettings(const QJsonObject& settings, std::string* error);

// One scripted answer of a route: a raw body, or an envelope of retcode, message and data; or
// nothing but a status or a delay, in front of the endpoint's own reply.
struct Step {
    int delayMs = 0;
    std::optional<Reply> reply;
};

// The scenario files merged: per path the steps walked through, one per request, the last one
// repeating; and the areas' own settings.
class Scenario {
public:
    // Appends a file's routes and settings; false with a reason on malformed input.
    bool load(const QByteArray& json, std::string* error);
    // Data given for a typed endpoint must parse into its reply message.
    bool check(const Registry& registry, std::string* error) const;
    QJsonObject settings(const std::string& area) const;
    bool hasRoute(const std::string& path) const;
    // The step for the next request of a path: a control step while one is set, else the route's.
    std::optional<Step> next(const std::string& path);
    // A control line {"path": P, "step": {...}} answers every request of P with that step until a
    // line {"path": P, "step": null} clears it; false with a reason for anything else.
    bool control(const QByteArray& line, std::string* error);

private:
    struct Route {
        std::vector<Step> steps;
        std::vector<QJsonValue> data;  // per step, for the check
        size_t taken = 0;
    };
    std::map<std::string, Route> routes;
    std::map<std::string, Step> controlled;
    QJsonObject areaSettings;
    std::mutex mutex;
};

// One control line: {"path": ...} for the scenario's routes, else {"<member>": value} for the area
// that registered the member; false with a reason for anything else.
bool control(const Registry& registry, Scenario& scenario, const QByteArray& line, std::string* error);

// Appends one JSON line per request received to a file.
class Recorder {
public:
    bool open(const std::string& path, std::string* error);
    void record(const httplib::Request& request);

private:
    std::FILE* file = nullptr;
    std::mutex mutex;
};

// The file at a local path, whole or from the first byte of a "Range: bytes=<first>-[<last>]" (206
// with its Content-Range; 416 when the range starts past the end); 404 when it cannot be read.
Reply serveFile(const QString& path, const httplib::Request& request);
// "http://<Host header>/": what "${host}" in a scenario text becomes.
std::string originOf(const httplib::Request& request);

// The answer to one request: endpoint check, then scenario step, then endpoint reply; "${host}" in a
// JSON reply (a scripted step's or an area's, from its settings) becomes the origin the request came to.
Reply answer(const Registry& registry, Scenario& scenario, const httplib::Request& request);

}  // namespace ServiceSim

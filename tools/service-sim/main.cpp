// The loopback service back end of the tests and the demo. Usage in README.md.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plain_server.h"
#include "service_sim.h"
#include "sim_process.h"

namespace {

// Filled by parse and only read afterwards. An empty text means the option was not given, and port
// 0 asks the system for a free port.
struct Options {
    int port = 0;
    std::vector<std::string> scenarios;
    std::string record;
    std::string deployment;
    std::string telemetry;
    std::string signKeySetting = "DISPATCH_SIGN_KEY";
    std::string tlsCert;
    std::string tlsKey;
    std::string node;  // HOST:PORT:UDP
    std::string control;
    bool exitWithParent = false;
};

// Returns the exit status for main to hand on: 2 for bad options and unusable input files, while a
// failed bind ends with 1.
int usage(const std::string& problem) {
    std::cerr << "service-sim: " << problem << "\n"
              << "usage: service-sim [--port N] [--scenario FILE]... [--record FILE] [--telemetry FILE]\n"
              << "                   [--deployment FILE] [--sign-key-setting NAME] "
                 "[--tls-cert FILE --tls-key FILE]\n"
              << "                   [--node HOST:PORT:UDP] [--control FILE] [--exit-with-parent]\n";
    return 2;
}

bool parse(int argc, char** argv, Options* options, std::string* problem) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The one option without a value, so it is handled before the check that a value follows.
        if (arg == "--exit-with-parent") {
            options->exitWithParent = true;
            continue;
        }
        if (i + 1 >= argc) {
            *problem = "missing value after " + arg;
            return false;
        }
        // Takes the next argument as the value whatever it looks like, and moves i past it.
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            const long port = std::strtol(value.c_str(), &end, 10);
            // end must have reached the end of the text, so "80x" is refused and not read as 80.
            if (*end != '\0' || port < 0 || port > 65535) {
                *problem = "bad port " + value;
                return false;
            }
            options->port = static_cast<int>(port);
        } else if (arg == "--scenario") {
            // May be given several times. The files are loaded in this order, and a later one
            // replaces the routes and area settings it shares with an earlier one.
            options->scenarios.push_back(value);
        } else if (arg == "--record") {
            options->record = value;
        } else if (arg == "--telemetry") {
            options->telemetry = value;
        } else if (arg == "--deployment") {
            options->deployment = value;
        } else if (arg == "--sign-key-setting") {
            options->signKeySetting = value;
        } else if (arg == "--tls-cert") {
            options->tlsCert = value;
        } else if (arg == "--tls-key") {
            options->tlsKey = value;
        } else if (arg == "--node") {
            options->node = value;
        } else if (arg == "--control") {
            options->control = value;
        } else {
            *problem = "unknown option " + arg;
            return false;
        }
    }
    // The two emptiness tests differ exactly when one of the pair is given without the other.
    if (options->tlsCert.empty() != options->tlsKey.empty()) {
        *problem = "--tls-cert and --tls-key go together";
        return false;
    }
    return true;
}

// The option wins, then a non-empty environment variable, then deployment.ini in the directory of
// the running executable, which does not depend on the working directory.
std::string deploymentPath(const Options& options) {
    if (!options.deployment.empty()) {
        return options.deployment;
    }
    const char* fromEnv = std::getenv("NIMBRA_DEPLOYMENT");
    return fromEnv && *fromEnv
               ? fromEnv
               : QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath().toStdString() +
                     "/deployment.ini";
}

// The [secrets] of the deployment file the client reads, line by line as the client reads them: a
// value is the text after the first "=", trimmed, whatever characters it holds.
std::map<std::string, QByteArray> readSecrets(const std::string& path) {
    std::map<std::string, QByteArray> secrets;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        // An unreadable file gives no secrets and no error here; main then reports the missing
        // sign key.
        return secrets;
    }
    bool inSecrets = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) {
            continue;
        }
        if (line.startsWith('[')) {
            // Any other section header switches collecting off again, so equal names in other
            // sections are not picked up.
            inSecrets = line == "[secrets]";
            continue;
        }
        const int eq = line.indexOf('=');
        // Lines without "=" or with nothing before it are skipped. For "k = a=b" the first "=" is
        // at 2, which gives the name "k" and the value "a=b". A name that comes twice keeps its
        // last value.
        if (inSecrets && eq > 0) {
            secrets[line.left(eq).trimmed().toStdString()] = line.mid(eq + 1).trimmed();
        }
    }
    return secrets;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string problem;
    if (!parse(argc, argv, &options, &problem)) {
        return usage(problem);
    }
    if (options.exitWithParent && !simtool::followParent()) {
        return 0;
    }
    // Must come before any thread is started: a new thread inherits the signal mask of its
    // creator, and the sigwait at the end needs the stop signals blocked in all of them. Otherwise
    // a signal could end the process without the orderly stop.
    sigset_t stopSignals = simtool::blockStopSignals();

    auto scenario = std::make_shared<ServiceSim::Scenario>();
    for (const std::string& file : options.scenarios) {
        QFile in(QString::fromStdString(file));
        if (!in.open(QIODevice::ReadOnly)) {
            return usage("cannot read scenario " + file);
        }
        if (!scenario->load(in.readAll(), &problem)) {
            return usage("scenario " + file + ": " + problem);
        }
    }
    // --node HOST:PORT:UDP stands for the dispatcher's `node` settings.
    QJsonObject dispatcherSettings = scenario->settings("dispatcher");
    if (!options.node.empty()) {
        const QStringList parts = QString::fromStdString(options.node).split(':');
        if (parts.size() != 3 || parts[0].isEmpty()) {
            return usage("--node is HOST:PORT:UDP");
        }
        QJsonObject node;
        node.insert("addr", parts[0] + ":" + parts[1]);
        bool ok = false;
        node.insert("udp_port", parts[2].toInt(&ok));
        if (!ok) {
            return usage("--node is HOST:PORT:UDP");
        }
        dispatcherSettings.insert("node", node);
    }
    // Checked after --node is merged in, so values from the command line pass the same check as
    // those of a scenario.
    if (!ServiceSim::checkDispatcherSettings(dispatcherSettings, &problem)) {
        return usage(problem);
    }
    ServiceSim::AreaContext context;
    const std::string deployment = deploymentPath(options);
    context.secrets = readSecrets(deployment);
    context.signKey = context.secrets[options.signKeySetting];
    // A missing key is only reported; the server still starts and can answer calls that need no
    // signature.
    if (context.signKey.isEmpty()) {
        std::cerr << "service-sim: no " << options.signKeySetting << " in " << deployment
                  << ": signed requests are refused\n";
    }
    // The log exists even without --telemetry; its write then does nothing, so the areas need not
    // test for it.
    context.telemetry = std::make_shared<ServiceSim::TelemetryLog>();
    if (!options.telemetry.empty() && !context.telemetry->open(options.telemetry, &problem)) {
        return usage(problem);
    }
    auto registry = std::make_shared<ServiceSim::Registry>();
    // The same context is passed to each area with only the settings exchanged, so a setup that
    // needs them later has to keep its own copy, as the wallet handlers do.
    for (const ServiceSim::Area& area : ServiceSim::areas()) {
        context.settings = area.name == "dispatcher" ? dispatcherSettings : scenario->settings(area.name);
        area.setup(*registry, context);
    }
    // Has to follow the setups, because the check looks up the reply type of each route among the
    // registered endpoints.
    if (!scenario->check(*registry, &problem)) {
        return usage(problem);
    }
    auto recorder = std::make_shared<ServiceSim::Recorder>();
    if (!options.record.empty() && !recorder->open(options.record, &problem)) {
        return usage(problem);
    }

    std::unique_ptr<httplib::Server> server;
    if (options.tlsCert.empty()) {
        server = std::make_unique<ServiceSim::PlainServer>();
    } else {
        server = std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
    }
    // Catches a certificate or key that could not be loaded before a port is bound.
    if (!server->is_valid()) {
        return usage("cannot use the TLS certificate or key");
    }
    // Runs on the server's worker threads, possibly several at once, so the scenario and the
    // recorder guard what they change with a mutex. The captured shared pointers keep all three
    // objects alive for as long as the handler exists.
    const httplib::Server::Handler handle = [registry, scenario, recorder](const httplib::Request& request,
                                                                           httplib::Response& response) {
        // Recorded before the answer is made, so refused, unknown and delayed requests are in the
        // record too.
        recorder->record(request);
        const ServiceSim::Reply reply = ServiceSim::answer(*registry, *scenario, request);
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            response.set_header(name.c_str(), value);
        }
        response.set_content(reply.body, reply.contentType.c_str());
    };
    // One handler takes every path for these methods; answer decides between 404, 405 and a real
    // reply.
    server->Get(".*", handle).Post(".*", handle).Put(".*", handle).Delete(".*", handle);
    // An idle connection keeps its worker waiting for the next request, here for one second at
    // most.
    server->set_keep_alive_timeout(1);
    server->set_tcp_nodelay(true);

    int port = options.port;
    if (port == 0) {
        port = server->bind_to_any_port("127.0.0.1");
    } else if (!server->bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        // Prints the port that was asked for, since port itself holds the failure value by now.
        std::cerr << "service-sim: cannot bind 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    const int controlFd = options.control.empty() ? -1 : simtool::openControl(options.control);
    if (!options.control.empty() && controlFd < 0) {
        return usage("cannot open the control file " + options.control);
    }
    // Printed only once the port is bound and the control file is open, so whoever started the
    // process can read the number and go on. endl flushes it, which matters when the output is a
    // pipe.
    std::cout << port << std::endl;
    if (controlFd >= 0) {
        // Each line a control step; the thread ends with the process.
        std::thread([registry, scenario, controlFd] {
            simtool::readLines(controlFd, [&registry, &scenario](const std::string& text) {
                const QByteArray line = QByteArray::fromStdString(text).trimmed();
                std::string error;
                // Blank lines are skipped. A refused line is only reported, and the callback
                // returns true for it as for an accepted one.
                if (!line.isEmpty() && !ServiceSim::control(*registry, *scenario, line, &error)) {
                    std::cerr << "service-sim: control line refused: " << error << std::endl;
                }
                return true;
            });
        }).detach();
    }

    std::thread listener([&server] {
        server->listen_after_bind();
        // If listening ends by itself, this signal wakes the sigwait below; without it the process
        // would wait on with no server behind it.
        kill(getpid(), SIGTERM);
    });
    int received = 0;
    sigwait(&stopSignals, &received);
    server->stop();
    // Joining would wait for the workers on idle keep-alive connections; every record is flushed.
    listener.detach();
    // _exit skips the flushing of C streams, so it is done here. It also skips destructors, so the
    // server is not destroyed under workers that are still busy with it.
    std::fflush(nullptr);
    _exit(0);
}

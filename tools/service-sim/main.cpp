// The loopback service back end of the tests and the demo. Usage in README.md.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plain_server.h"
#include "service_sim.h"

namespace {

struct Options {
    int port = 0;
    std::vector<std::string> scenarios;
    std::string record;
    std::string deployment;
    std::string signKeySetting = "DISPATCH_SIGN_KEY";
    std::string tlsCert;
    std::string tlsKey;
    bool exitWithParent = false;
};

int usage(const std::string& problem) {
    std::cerr << "service-sim: " << problem << "\n"
              << "usage: service-sim [--port N] [--scenario FILE]... [--record FILE] [--deployment FILE]\n"
              << "                   [--sign-key-setting NAME] [--tls-cert FILE --tls-key FILE] "
                 "[--exit-with-parent]\n";
    return 2;
}

bool parse(int argc, char** argv, Options* options, std::string* problem) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--exit-with-parent") {
            options->exitWithParent = true;
            continue;
        }
        if (i + 1 >= argc) {
            *problem = "missing value after " + arg;
            return false;
        }
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            const long port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) {
                *problem = "bad port " + value;
                return false;
            }
            options->port = static_cast<int>(port);
        } else if (arg == "--scenario") {
            options->scenarios.push_back(value);
        } else if (arg == "--record") {
            options->record = value;
        } else if (arg == "--deployment") {
            options->deployment = value;
        } else if (arg == "--sign-key-setting") {
            options->signKeySetting = value;
        } else if (arg == "--tls-cert") {
            options->tlsCert = value;
        } else if (arg == "--tls-key") {
            options->tlsKey = value;
        } else {
            *problem = "unknown option " + arg;
            return false;
        }
    }
    if (options->tlsCert.empty() != options->tlsKey.empty()) {
        *problem = "--tls-cert and --tls-key go together";
        return false;
    }
    return true;
}

// The dispatcher's sign key from the [secrets] of the deployment file the client reads.
QByteArray signKey(const Options& options) {
    std::string path = options.deployment;
    if (path.empty()) {
        const char* fromEnv = std::getenv("NIMBRA_DEPLOYMENT");
        path = fromEnv && *fromEnv
                   ? fromEnv
                   : QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath().toStdString() +
                         "/deployment.ini";
    }
    QSettings ini(QString::fromStdString(path), QSettings::IniFormat);
    const QByteArray key =
        ini.value(QStringLiteral("secrets/%1").arg(QString::fromStdString(options.signKeySetting)))
            .toString()
            .toUtf8();
    if (key.isEmpty()) {
        std::cerr << "service-sim: no " << options.signKeySetting << " in " << path
                  << ": signed requests are refused\n";
    }
    return key;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string problem;
    if (!parse(argc, argv, &options, &problem)) {
        return usage(problem);
    }
    if (options.exitWithParent) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() == 1) {
            return 0;
        }
    }
    // Signals are taken by sigwait below; every thread started from here on blocks them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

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
    ServiceSim::AreaContext context;
    context.signKey = signKey(options);
    auto registry = std::make_shared<ServiceSim::Registry>();
    for (const ServiceSim::Area& area : ServiceSim::areas()) {
        context.settings = scenario->settings(area.name);
        area.setup(*registry, context);
    }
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
    if (!server->is_valid()) {
        return usage("cannot use the TLS certificate or key");
    }
    const httplib::Server::Handler handle = [registry, scenario, recorder](const httplib::Request& request,
                                                                           httplib::Response& response) {
        recorder->record(request);
        const ServiceSim::Reply reply = ServiceSim::answer(*registry, *scenario, request);
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            response.set_header(name.c_str(), value);
        }
        response.set_content(reply.body, reply.contentType.c_str());
    };
    server->Get(".*", handle).Post(".*", handle).Put(".*", handle).Delete(".*", handle);
    server->set_keep_alive_timeout(1);
    server->set_tcp_nodelay(true);

    int port = options.port;
    if (port == 0) {
        port = server->bind_to_any_port("127.0.0.1");
    } else if (!server->bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        std::cerr << "service-sim: cannot bind 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    std::cout << port << std::endl;

    std::thread listener([&server] {
        server->listen_after_bind();
        kill(getpid(), SIGTERM);
    });
    int received = 0;
    sigwait(&stopSignals, &received);
    server->stop();
    // Joining would wait for the workers on idle keep-alive connections; every record is flushed.
    listener.detach();
    std::fflush(nullptr);
    _exit(0);
}

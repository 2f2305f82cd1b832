// The loopback streaming node of the tests and the demo. Usage in README.md.
#include <signal.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "node_sim.h"
#include "sdk_channel.h"
#include "sim_process.h"

namespace {

// Reads the command line, starts the node, prints its three ports on one line and waits for a
// signal to end. The main thread sits in sigwait, while an optional detached thread turns control
// lines into steps on the node. A fatal stream failure stores its text and raises SIGUSR1, so it
// wakes the same wait as a stop signal. On the way out the control steps are stopped first, then
// the node is destroyed, then the process leaves through _exit.
const char kUsage[] =
    "usage: node-sim [--host 127.0.0.1] [--port N] [--udp-port N] [--http-port N] [--codec auto|h264|h265]\n"
    "                [--size WxH] [--fps N] [--pattern moving|still] [--stream FILE] [--record FILE]\n"
    "                [--scenario FILE] [--deployment FILE] [--accept-retcode N] [--bandwidth-bytes N] [--ping-loss F]\n"
    "                [--ping-delay-ms N] [--echo-game-data] [--control FILE] [--exit-with-parent]\n";

// The returned 2 becomes the exit status, which a fatal stream failure uses as well.
int usage(const std::string& problem) {
    std::cerr << "node-sim: " << problem << "\n" << kUsage;
    return 2;
}

// Stops at the first problem and describes it in `problem`; options read before it stay set. When
// a valued option is repeated, the later one replaces the earlier.
bool parse(int argc, char** argv, nodesim::Options& options, bool& exitWithParent, std::string& control,
           std::string& problem) {
    std::string deployment;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--echo-game-data") {
            options.echoGameData = true;
            continue;
        }
        if (arg == "--exit-with-parent") {
            exitWithParent = true;
            continue;
        }
        // Checked before the value is fetched, so an unknown option is reported as unknown even
        // when it is the last argument. A new option with a value needs an entry here and a branch
        // below; with the entry alone it would be accepted and do nothing.
        static const char* const kValued[] = {"--host",
                                              "--port",
                                              "--udp-port",
                                              "--http-port",
                                              "--codec",
                                              "--size",
                                              "--fps",
                                              "--stream",
                                              "--pattern",
                                              "--record",
                                              "--scenario",
                                              "--accept-retcode",
                                              "--bandwidth-bytes",
                                              "--ping-loss",
                                              "--ping-delay-ms",
                                              "--deployment",
                                              "--control"};
        if (std::find(std::begin(kValued), std::end(kValued), arg) == std::end(kValued)) {
            problem = "unknown option " + arg;
            return false;
        }
        if (i + 1 >= argc) {
            problem = "missing value after " + arg;
            return false;
        }
        // The next argument is taken whatever it looks like: `--host --port` makes "--port" the
        // host.
        const std::string value = argv[++i];
        long long n = 0;
        // The range check makes the narrowing to uint16_t lossless. Port 0 is accepted.
        const auto port = [&](uint16_t& out) {
            if (!simtool::number(value, 0, 65535, n)) {
                problem = "bad port " + value + " for " + arg;
                return false;
            }
            out = uint16_t(n);
            return true;
        };
        if (arg == "--deployment") {
            deployment = value;
        } else if (arg == "--host") {
            options.host = value;
        } else if (arg == "--port") {
            if (!port(options.port)) return false;
        } else if (arg == "--udp-port") {
            if (!port(options.udpPort)) return false;
        } else if (arg == "--http-port") {
            if (!port(options.httpPort)) return false;
        } else if (arg == "--codec") {
            if (value == "auto") {
                options.codec = nodesim::CodecOption::Auto;
            } else if (value == "h264") {
                options.codec = nodesim::CodecOption::H264;
            } else if (value == "h265") {
                options.codec = nodesim::CodecOption::H265;
            } else {
                problem = "--codec is auto, h264 or h265";
                return false;
            }
        } else if (arg == "--size") {
            int w = 0, h = 0;
            char x = 0, extra = 0;
            // The fourth conversion catches trailing text: "1280x720" converts 3 items and passes,
            // "1280x720p" converts 4 and is refused, "1280x" converts 2.
            if (std::sscanf(value.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || x != 'x' || w <= 0 || h <= 0) {
                problem = "--size is WxH";
                return false;
            }
            options.width = w;
            options.height = h;
        } else if (arg == "--fps") {
            if (!simtool::number(value, 1, 240, n)) {
                problem = "--fps is 1 to 240";
                return false;
            }
            options.fps = int(n);
        } else if (arg == "--pattern") {
            if (value == "moving") {
                options.pattern = nodesim::PatternOption::Moving;
            } else if (value == "still") {
                options.pattern = nodesim::PatternOption::Still;
            } else {
                problem = "--pattern is moving or still";
                return false;
            }
        } else if (arg == "--stream") {
            options.streamFile = value;
        } else if (arg == "--control") {
            control = value;
        } else if (arg == "--record") {
            options.recordFile = value;
        } else if (arg == "--scenario") {
            std::ifstream in(value);
            if (!in) {
                problem = "cannot read the scenario " + value;
                return false;
            }
            std::stringstream text;
            text << in.rdbuf();
            std::string error;
            // Parsed while reading the arguments, so a bad scenario ends the program before a node
            // exists.
            if (!nodesim::parseScenario(text.str(), options.scenario, error)) {
                problem = "scenario " + value + ": " + error;
                return false;
            }
        } else if (arg == "--accept-retcode") {
            if (!simtool::number(value, INT32_MIN, INT32_MAX, n)) {
                problem = "bad --accept-retcode " + value;
                return false;
            }
            options.acceptRetcode = int(n);
        } else if (arg == "--bandwidth-bytes") {
            // The constant is long long because the shift by 40 does not fit an int.
            if (!simtool::number(value, 0, (1ll << 40), n)) {
                problem = "bad --bandwidth-bytes " + value;
                return false;
            }
            options.bandwidthBytes = uint64_t(n);
        } else if (arg == "--ping-loss") {
            char* end = nullptr;
            const double loss = std::strtod(value.c_str(), &end);
            // strtod accepts an empty string as 0 with `end` at the terminator, hence the separate
            // test. The range is written as a negation so that NaN, for which both comparisons are
            // false, is refused too.
            if (value.empty() || *end != '\0' || !(loss >= 0.0 && loss <= 1.0)) {
                problem = "--ping-loss is 0 to 1";
                return false;
            }
            options.pingLoss = loss;
        } else if (arg == "--ping-delay-ms") {
            if (!simtool::number(value, 0, 60000, n)) {
                problem = "--ping-delay-ms is 0 to 60000";
                return false;
            }
            options.pingDelayMs = uint32_t(n);
        }
    }
    // Done after the loop, so --deployment works at any position among the arguments.
    options.gameDataKey = nodesim::sdk::readKey(nodesim::sdk::deploymentPath(deployment));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    nodesim::Options options;
    bool exitWithParent = false;
    std::string control;
    std::string problem;
    if (!parse(argc, argv, options, exitWithParent, control, problem)) {
        return usage(problem);
    }
    // -1 stands both for no control file and for a failed open; the test of `control` below tells
    // them apart.
    const int controlFd = control.empty() ? -1 : simtool::openControl(control);
    if (!control.empty() && controlFd < 0) {
        return usage("cannot open the control file " + control);
    }
    if (exitWithParent && !simtool::followParent()) {
        return 0;
    }
    // Must come before the node starts, because new threads inherit the signal mask. In a thread
    // with SIGUSR1 unblocked, its default action would end the process instead of waking sigwait.
    sigset_t signals = simtool::blockStopSignals({SIGUSR1});  // SIGUSR1: a stream's fatal failure

    int exitCode = 0;
    std::unique_ptr<nodesim::NodeSim> node = nodesim::NodeSim::start(options, problem, exitCode);
    if (!node) {
        std::cerr << "node-sim: " << problem << "\n";
        // _exit does not flush stdio buffers, so this has to happen first.
        std::fflush(nullptr);
        _exit(exitCode);
    }
    std::mutex fatalMutex;
    std::string fatal;
    // The text is stored before the signal is sent, so main finds it once sigwait returns. With
    // several failures before that, the last text stays.
    node->setFatalHandler([&](const std::string& text) {
        {
            std::lock_guard<std::mutex> lock(fatalMutex);
            fatal = text;
        }
        kill(getpid(), SIGUSR1);
    });
    // endl flushes, so a program reading this through a pipe gets the ports at once.
    std::cout << node->port() << " " << node->udpPort() << " " << node->httpPort() << std::endl;
    // The control thread's steps stop before the node goes.
    std::mutex controlMutex;
    // Guarded by controlMutex. Once it is true, the control thread must not touch the node again.
    bool controlStopped = false;
    if (controlFd >= 0) {
        // Each line a step, run at once; the thread ends with the process.
        std::thread([&controlMutex, &controlStopped, controlFd, raw = node.get()] {
            simtool::readLines(controlFd, [&](const std::string& line) {
                // Returning true goes on to the next line, so blank lines are skipped.
                if (line.find_first_not_of(" \t\r") == std::string::npos) {
                    return true;
                }
                nodesim::ScenarioStep step;
                std::string error;
                // A refused line is reported and skipped, and the lines after it still run.
                if (!nodesim::parseControlLine(line, step, error)) {
                    std::cerr << "node-sim: control line refused: " << error << std::endl;
                    return true;
                }
                // Held during the whole step, so main cannot set the flag and destroy the node
                // while runStep is using it.
                std::lock_guard<std::mutex> lock(controlMutex);
                if (controlStopped) {
                    return false;
                }
                raw->runStep(step);
                return true;
            });
        }).detach();
    }

    int received = 0;
    sigwait(&signals, &received);
    {
        // Waits for a step in progress to finish. A step that gets the lock later sees the flag
        // and ends the reading.
        std::lock_guard<std::mutex> lock(controlMutex);
        controlStopped = true;
    }
    // Destroyed by hand because _exit runs no destructors. The control thread still refers to
    // main's mutex and flag, which stay alive as main never returns from here.
    node.reset();
    std::fflush(nullptr);
    // Only a fatal failure prints its text and exits with 2; the other signals end with 0.
    if (received == SIGUSR1) {
        std::lock_guard<std::mutex> lock(fatalMutex);
        std::cerr << "node-sim: " << fatal << "\n";
        std::fflush(nullptr);
        _exit(2);
    }
    // Past the encoders' own leaks at exit.
    _exit(0);
}

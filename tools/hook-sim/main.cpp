// The in-game hook of the tests. Usage in README.md.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "hook_sim.h"
#include "sim_process.h"

namespace {

const char kUsage[] =
    "usage: hook-sim [--port N] [--textures N] [--adapter-luid N] [--jank-every N] [--record FILE]\n"
    "                [--exit-with-parent]\n";

// The status 2 sets a bad command line apart from a hook that failed to start, which ends with 1.
int usage(const std::string& problem) {
    std::cerr << "hook-sim: " << problem << "\n" << kUsage;
    return 2;
}

// On false, `problem` holds the reason and `options` may already be partly filled. Options not
// named keep their defaults, and the last of a repeated option wins.
bool parse(int argc, char** argv, hooksim::Options& options, bool& exitWithParent, std::string& problem) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--exit-with-parent") {
            exitWithParent = true;
            continue;
        }
        // Names are checked before the value is fetched, so an unknown option at the end is
        // reported as unknown rather than as lacking a value. A new option must be added both here
        // and to the chain below.
        if (arg != "--port" && arg != "--textures" && arg != "--adapter-luid" && arg != "--jank-every" &&
            arg != "--record") {
            problem = "unknown option " + arg;
            return false;
        }
        if (i + 1 >= argc) {
            problem = "missing value after " + arg;
            return false;
        }
        const std::string value = argv[++i];
        long long n = 0;
        if (arg == "--record") {
            options.recordFile = value;
        } else if (arg == "--port") {
            if (!simtool::number(value, 0, 65535, n, 0)) {
                problem = "--port is 0 to 65535";
                return false;
            }
            options.port = uint16_t(n);
        } else if (arg == "--textures") {
            if (!simtool::number(value, 1, 64, n, 0)) {
                problem = "--textures is 1 to 64";
                return false;
            }
            options.textures = int(n);
        } else if (arg == "--adapter-luid") {
            // Zero is refused, so the first adapter is chosen by leaving the option out.
            if (!simtool::number(value, 1, INT64_MAX, n, 0)) {
                problem = "bad --adapter-luid " + value;
                return false;
            }
            options.adapterLuid = uint64_t(n);
        } else if (arg == "--jank-every") {
            if (!simtool::number(value, 0, 1000000, n, 0)) {
                problem = "--jank-every is 0 to 1000000";
                return false;
            }
            options.jankEvery = int(n);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    hooksim::Options options;
    bool exitWithParent = false;
    std::string problem;
    if (!parse(argc, argv, options, exitWithParent, problem)) {
        return usage(problem);
    }
    if (exitWithParent && !simtool::followParent()) {
        return 0;
    }
    // Must come before start: a new thread inherits the signal mask of its creator, and a thread
    // made earlier could take the signal instead of sigwait.
    sigset_t signals = simtool::blockStopSignals();

    std::unique_ptr<hooksim::HookSim> sim = hooksim::HookSim::start(options, problem);
    if (!sim) {
        std::cerr << "hook-sim: " << problem << "\n";
        return 1;
    }
    // This is how the caller learns the port picked for --port 0; endl flushes, so a reading pipe
    // gets it at once.
    std::cout << sim->port() << std::endl;
    int signal = 0;
    sigwait(&signals, &signal);
    sim.reset();
    return 0;
}

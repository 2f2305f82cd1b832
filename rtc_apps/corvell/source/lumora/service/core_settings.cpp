/*
 * Loads settings from an INI-style file and builds the token URL from them. fromDeployment chains
 * the steps: deploymentPath picks the file, fromFile reads it whole, and fromText parses it.
 * Parsing first collects the section's keys into a map, then copies the known ones over the
 * defaults. No step reports an error; a file that cannot be opened simply yields the defaults.
 */
#include "service/core_settings.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace corvell {
namespace {

std::string trimmed(const std::string& text) {
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string CoreSettings::tokenUrl() const {
    std::string host = tokenServiceHost;
    // Strips every trailing slash, since kTokenPath brings its own. With no host set, the result
    // is the bare path.
    while (!host.empty() && host.back() == '/') {
        host.pop_back();
    }
    return host + kTokenPath;
}

CoreSettings CoreSettings::fromText(const std::string& text) {
    CoreSettings settings;
    std::istringstream lines(text);
    std::string line;
    bool inCore = false;
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') {
            continue;
        }
        // The header must equal "[core]" exactly once trimmed; "[ core ]" or "[Core]" switches
        // collection off until the next matching header.
        if (line.front() == '[') {
            // A section may appear more than once; its keys add up, the later value wins.
            inCore = line == "[core]";
            continue;
        }
        const size_t equals = line.find('=');
        if (!inCore || equals == std::string::npos) {
            continue;
        }
        // Only the first '=' splits, so "A=b=c" stores "b=c" under "A".
        const std::string key = trimmed(line.substr(0, equals));
        if (!key.empty()) {
            settings.values[key] = trimmed(line.substr(equals + 1));
        }
    }
    // An empty value keeps the default in the named field, though the map still holds the empty
    // entry.
    auto take = [&](const char* key, std::string& target) {
        auto found = settings.values.find(key);
        if (found != settings.values.end() && !found->second.empty()) {
            target = found->second;
        }
    };
    take("TOKEN_SERVICE_HOST", settings.tokenServiceHost);
    take("CLOUD_LOG_ENDPOINT", settings.cloudLogEndpoint);
    take("CLOUD_LOG_PROJECT", settings.cloudLogProject);
    take("CLOUD_LOG_STORE", settings.cloudLogStore);
    take("CLOUD_LOG_FILE", settings.cloudLogFile);
    take("BANDWIDTH_TEST_HOST", settings.bandwidthTestHost);
    return settings;
}

CoreSettings CoreSettings::fromFile(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        return CoreSettings();
    }
    std::ostringstream text;
    text << file.rdbuf();
    return fromText(text.str());
}

std::string CoreSettings::deploymentPath() {
    if (const char* fromEnv = std::getenv("NIMBRA_DEPLOYMENT"); fromEnv && *fromEnv) {
        return fromEnv;
    }
    char program[4096];
    // readlink writes no terminator, so the string below is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) {
        return "deployment.ini";
    }
    std::string path(program, size_t(length));
    const size_t slash = path.rfind('/');
    // Keeps the slash: "/opt/app/core" becomes "/opt/app/deployment.ini".
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "deployment.ini";
}

CoreSettings CoreSettings::fromDeployment() {
    return fromFile(deploymentPath());
}

}  // namespace corvell

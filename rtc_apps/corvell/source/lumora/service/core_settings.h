#pragma once

#include <map>
#include <string>

namespace corvell {

// The core's deployment settings: the [core] section of the deployment file, which is the file
// named by NIMBRA_DEPLOYMENT, else deployment.ini beside the program. A missing file or section
// leaves every setting at its default.
struct CoreSettings {
    static constexpr const char* kTokenPath = "/gen_safe_sts_token";

    std::string tokenServiceHost;         // TOKEN_SERVICE_HOST, an origin such as "http://host:port/"
    std::string cloudLogEndpoint;         // CLOUD_LOG_ENDPOINT, a host name
    std::string cloudLogProject = "vqz";  // CLOUD_LOG_PROJECT
    std::string cloudLogStore = "vqz-rtcapp-log";  // CLOUD_LOG_STORE
    std::string cloudLogFile;  // CLOUD_LOG_FILE: the cloud log's records are appended there too
    // BANDWIDTH_TEST_HOST as written: the network test's download host, "host" or "host:port"
    // (port 80 when absent); empty when not set.
    std::string bandwidthTestHost;
    // Every key of the section as written, for settings read where they are used.
    std::map<std::string, std::string> values;

    // The token service's URL: the host without a trailing '/', then kTokenPath.
    std::string tokenUrl() const;

    static CoreSettings fromDeployment();
    // The [core] section of one file; defaults when it cannot be read.
    static CoreSettings fromFile(const std::string& path);
    // The same for a file's text.
    static CoreSettings fromText(const std::string& text);
    // NIMBRA_DEPLOYMENT, else deployment.ini in the program's folder.
    static std::string deploymentPath();
};

}  // namespace corvell

#pragma once

// The in-game SDK's side of the game-data channel: plain messages {"f", "i", "p"} as compact JSON,
// AES-256 in ECB mode with PKCS #7 padding and Base64, sent as game data named "SDK".

#include <string>

namespace nodesim::sdk {

inline constexpr char kChannelName[] = "SDK";
inline constexpr size_t kKeyBytes = 32;

// [secrets] GAME_DATA_CHANNEL_KEY of the deployment file; empty when the file or the key is missing.
std::string readKey(const std::string& deploymentPath);
// The file the program reads the key from: `--deployment`, else NIMBRA_DEPLOYMENT, else
// deployment.ini beside the program.
std::string deploymentPath(const std::string& option);

// Empty on failure (a key of another length, bad padding).
std::string encrypt(const std::string& plain, const std::string& key);
std::string decrypt(const std::string& payload, const std::string& key);

}  // namespace nodesim::sdk

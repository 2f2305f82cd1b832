/*
 * Finds the channel key in an ini-style deployment file and uses it to turn plain text into Base64
 * cipher text and back. deploymentPath picks the file, readKey takes the key from it, and encrypt
 * and decrypt run cipher before or after the Base64 step. Failures come back as empty strings, and
 * no state is kept between calls.
 */
#include "sdk_channel.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace nodesim::sdk {

namespace {

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string cipher(const std::string& input, const std::string& key, bool encrypting) {
    // OpenSSL reads 32 key bytes whatever the string holds, so a shorter key would be read past
    // its end.
    if (key.size() != kKeyBytes) {
        return std::string();
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_ecb(), nullptr,
                                      reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                                      encrypting ? 1 : 0) != 1) {
        return std::string();
    }
    // Padding adds at most one 16-byte block, so 32 spare bytes are enough.
    std::vector<unsigned char> output(input.size() + 32);
    int written = 0;
    int tail = 0;
    // Update writes the full blocks and Final the rest: encrypting 20 bytes gives 16 and then 16
    // more. When decrypting, Final also checks the padding and fails if it is wrong.
    if (EVP_CipherUpdate(context.get(), output.data(), &written,
                         reinterpret_cast<const unsigned char*>(input.data()), int(input.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), output.data() + written, &tail) != 1) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(output.data()), size_t(written + tail));
}

std::string base64Encode(const std::string& bytes) {
    // Four characters per started group of three bytes, plus the terminating NUL that
    // EVP_EncodeBlock writes: 32 bytes need 44 + 1. The resize below cuts the NUL off.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]),
                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    text.resize(size_t(length));
    return text;
}

// Characters outside the alphabet are skipped, as the client's decoder does.
std::string base64Decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const size_t value = alphabet.find(c);
        if (value == std::string::npos) {
            continue;
        }
        buffer = (buffer << 6) | unsigned(value);
        bits += 6;
        // Two characters bring 12 bits: one byte goes out and 4 bits wait for the next character.
        // Fewer than 8 bits left at the end are dropped.
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(char((buffer >> bits) & 0xFF));
        }
    }
    return bytes;
}

}  // namespace

std::string readKey(const std::string& deploymentPath) {
    std::ifstream in(deploymentPath);
    std::string line;
    bool inSecrets = false;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') {
            continue;
        }
        if (line.front() == '[') {
            // Any other section header switches this off again.
            inSecrets = line == "[secrets]";
            continue;
        }
        // Split at the first equals sign, so the value may itself contain or end in more of them,
        // as Base64 does.
        const size_t equals = line.find('=');
        if (inSecrets && equals != std::string::npos &&
            trim(line.substr(0, equals)) == "GAME_DATA_CHANNEL_KEY") {
            return trim(line.substr(equals + 1));
        }
    }
    return std::string();
}

std::string deploymentPath(const std::string& option) {
    if (!option.empty()) {
        return option;
    }
    if (const char* fromEnv = std::getenv("NIMBRA_DEPLOYMENT")) {
        // A variable that is set but empty counts as unset.
        if (*fromEnv != '\0') {
            return fromEnv;
        }
    }
    char self[PATH_MAX] = {};
    // readlink adds no terminator, so the path is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        return "deployment.ini";
    }
    std::string path(self, size_t(length));
    const size_t slash = path.rfind('/');
    // A program at /opt/sim/node gives /opt/sim/deployment.ini.
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/deployment.ini";
}

std::string encrypt(const std::string& plain, const std::string& key) {
    const std::string bytes = cipher(plain, key, true);
    // Even an empty plain text encrypts to one block of padding, so no bytes here means failure.
    return bytes.empty() ? std::string() : base64Encode(bytes);
}

std::string decrypt(const std::string& payload, const std::string& key) {
    const std::string bytes = base64Decode(payload);
    if (bytes.empty()) {
        return std::string();
    }
    return cipher(bytes, key, false);
}

}  // namespace nodesim::sdk

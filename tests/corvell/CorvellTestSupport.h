#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace CorvellTest {

struct ManifestEntry {
    std::string name;
    std::string md5;
};

// hotfix.toml with a [Hotfix] version and one [[Hotfix.File]] per entry, in this order.
std::string manifestText(const std::string& version, const std::vector<ManifestEntry>& entries);

// A version directory: each file by name with its bytes, and a manifest that lists them in this
// order with their true digests.
void writeVersionDirectory(const std::filesystem::path& directory, const std::string& version,
                           const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace CorvellTest

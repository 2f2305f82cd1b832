/*
 * Builds hotfix.toml texts and writes them to disk beside the files they describe, so a test can
 * start from a folder whose manifest is true.
 */
#include "CorvellTestSupport.h"

#include "temp_dir.h"

namespace CorvellTest {

// Values go between the quotes unescaped, so a quote or backslash in one would change the TOML.
std::string manifestText(const std::string& version, const std::vector<ManifestEntry>& entries) {
    std::string text = "[Hotfix]\nversion = \"" + version + "\"\n";
    for (const ManifestEntry& entry : entries) {
        text += "\n[[Hotfix.File]]\nname = \"" + entry.name + "\"\nmd5 = \"" + entry.md5 + "\"\n";
    }
    return text;
}

void writeVersionDirectory(const std::filesystem::path& directory, const std::string& version,
                           const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<ManifestEntry> entries;
    for (const auto& [name, bytes] : files) {
        CoreTestSupport::writeFile(directory / name, bytes);
        entries.push_back({name, CoreTestSupport::md5Hex(bytes)});
    }
    CoreTestSupport::writeFile(directory / "hotfix.toml", manifestText(version, entries));
}

}  // namespace CorvellTest

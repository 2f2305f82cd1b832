#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace CoreTestSupport {

struct ZipEntry {
    enum Kind { File, Directory, Symlink, Fifo };
    std::string name;   // stored as given, unchecked
    std::string bytes;  // a file's content, a link's target
    Kind kind = File;
};

// Writes a zip archive with these entries in this order; `store` leaves the data uncompressed.
void writeZip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries, bool store = false);

}  // namespace CoreTestSupport

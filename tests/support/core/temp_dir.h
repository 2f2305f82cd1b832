#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace CoreTestSupport {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);
// Every regular file under `directory` by its relative path, with its bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& directory);
// The MD5 digest of the bytes as 32 lower-case hexadecimal digits.
std::string md5Hex(const std::string& bytes);

}  // namespace CoreTestSupport

#pragma once

#include <filesystem>
#include <string>

namespace corvell {

class FileUtils {
public:
    // True when the file's MD5 digest, as 32 lower-case hexadecimal digits, equals `expectedMd5`.
    static bool checkFileMd5(const std::string& path, const std::string& expectedMd5);
    // Extracts the archive under `directory`, which must exist.
    static bool unzipFileToDir(const std::filesystem::path& zipFile, const std::filesystem::path& directory);
};

// Logs each extracted entry; always lets the extraction go on.
int on_extract_entry(const char* path, void* argument);

}  // namespace corvell

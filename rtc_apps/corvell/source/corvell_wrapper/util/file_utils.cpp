/*
 * Checks a file against an expected MD5 digest and unpacks zip archives into an existing
 * directory. Both operations test their inputs first and report every handled failure as false
 * with a log line, so a caller learns the cause only from the log. The digest is computed in a
 * streaming pass, which keeps memory use constant whatever the file's size. Extraction is left to
 * zip_extract, which gets a callback that logs the entries.
 */
#include "util/file_utils.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

#include "wrapper/core_log.h"
#include "zip/zip_extract.h"

namespace corvell {
namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose, while every early return after a successful one closes the file.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
struct DigestFreer {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

bool FileUtils::checkFileMd5(const std::string& path, const std::string& expectedMd5) {
    // An MD5 digest has 16 bytes, hence exactly 32 hexadecimal digits; any other length is refused
    // before the file is read.
    if (!std::filesystem::exists(path) || expectedMd5.size() != 32) {
        CORVELL_LOG_INFO("checkFileMd5 params invaild");
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        CORVELL_LOG_ERROR("fopen failed, %s", path.c_str());
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, DigestFreer> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        CORVELL_LOG_ERROR("md5 init failed, %s", path.c_str());
        return false;
    }
    unsigned char block[1024];
    std::size_t got = 0;
    // Only the bytes actually read are hashed: a file of 2500 bytes gives blocks of 1024, 1024 and
    // 452.
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) {
        if (EVP_DigestUpdate(context.get(), block, got) != 1) {
            CORVELL_LOG_ERROR("md5 update failed, %s", path.c_str());
            return false;
        }
    }
    // fread returns 0 at the end of the file and on an error alike, so this test keeps a partly
    // read file from being judged by an incomplete digest.
    if (std::ferror(file.get())) {
        CORVELL_LOG_ERROR("fread failed, %s", path.c_str());
        return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1 || digestLength != 16) {
        CORVELL_LOG_ERROR("md5 final failed, %s", path.c_str());
        return false;
    }
    static const char kHex[] = "0123456789abcdef";
    char digits[33];
    for (unsigned int i = 0; i < 16; ++i) {
        // The high half of each byte comes first: 0xAF becomes 'a' then 'f'. An expected digest in
        // upper case therefore does not match.
        digits[2 * i] = kHex[digest[i] >> 4];
        digits[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    digits[32] = '\0';
    CORVELL_LOG_DEBUG("file:%s, md5:[%s]", path.c_str(), digits);
    return expectedMd5 == digits;
}

bool FileUtils::unzipFileToDir(const std::filesystem::path& zipFile, const std::filesystem::path& directory) {
    if (!std::filesystem::exists(zipFile) || !std::filesystem::exists(directory)) {
        CORVELL_LOG_WARNING("unzipFileToDir params invaild");
        return false;
    }
    const int result = zip_extract(zipFile.c_str(), directory.c_str(), &on_extract_entry, nullptr);
    // Any non-zero result counts as failure, and nothing is removed from the directory here.
    if (result != 0) {
        CORVELL_LOG_ERROR("zip_extract failed, ret:%d file:%s", result, zipFile.c_str());
        return false;
    }
    return true;
}

int on_extract_entry(const char* path, void* /*argument*/) {
    CORVELL_LOG_DEBUG("Extracted: %s\n", path);
    return 0;
}

}  // namespace corvell

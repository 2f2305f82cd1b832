/*
 * Unpacks a zip archive with libzip in two passes over its entries. The first collects and checks
 * every name and file type; the second creates directories, writes files and tells the callback.
 * The split matters because an entry refused late in the archive must stop the work before the
 * disk is touched. The second pass uses the names stored by the first, so names and entry indexes
 * must stay in step.
 */
#include "zip/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Discards instead of closing, as the archive is only read and has no changes to save.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryFile = std::unique_ptr<zip_file_t, EntryCloser>;

// Judges the name as text, without looking at the disk. An empty name is refused too, which
// zip_extract relies on when it reads the last character.
bool unsafeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) {
        return true;
    }
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
        return true;
    }
    // Compares each part between slashes: "a/../b" is refused at its second part, while "a..b"
    // passes because no whole part is "..".
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (end - start == 2 && name.compare(start, 2, "..") == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Entries made on Unix carry their file type; links, devices and pipes are refused.
bool specialFile(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // Attributes that cannot be read count as a special file, so the archive is refused.
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return true;
    }
    if (system != ZIP_OPSYS_UNIX) {
        return false;
    }
    // The upper 16 bits hold the Unix mode. 0xA1FF0000 gives 0xA1FF, whose type bits are 0xA000, a
    // symbolic link. A type of 0 means none was recorded and passes as an ordinary entry.
    const mode_t type = (attributes >> 16) & S_IFMT;
    return type != 0 && type != S_IFREG && type != S_IFDIR;
}

bool writeEntry(zip_t* archive, zip_uint64_t index, const fs::path& target, int* error) {
    EntryFile entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        *error = ZIP_EXTRACT_EREAD;
        return false;
    }
    // O_NOFOLLOW makes the open fail when the target itself is an existing link, and O_TRUNC drops
    // older content. Permissions stored in the archive are not applied.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        *error = ZIP_EXTRACT_EWRITE;
        return false;
    }
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (got < 0) {
            *error = ZIP_EXTRACT_EREAD;
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        const char* data = buffer.data();
        zip_int64_t left = got;
        // write may take fewer bytes than offered, so the rest is offered again.
        while (left > 0) {
            const ssize_t written = ::write(out, data, static_cast<size_t>(left));
            if (written <= 0) {
                *error = ZIP_EXTRACT_EWRITE;
                ok = false;
                break;
            }
            data += written;
            left -= written;
        }
        if (!ok) {
            break;
        }
    }
    // Some write errors show up only at close, so its result counts. An earlier error code is
    // kept.
    if (::close(out) != 0 && ok) {
        *error = ZIP_EXTRACT_EWRITE;
        ok = false;
    }
    return ok;
}

}  // namespace

int zip_extract(const char* zipname, const char* dir, int (*on_extract)(const char* filename, void* arg), void* arg) {
    if (!zipname || !*zipname || !dir || !*dir) {
        return ZIP_EXTRACT_EARGS;
    }
    int openError = 0;
    Archive archive(zip_open(zipname, ZIP_RDONLY, &openError));
    if (!archive) {
        return ZIP_EXTRACT_EOPEN;
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) {
        return ZIP_EXTRACT_EOPEN;
    }

    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* name = zip_get_name(archive.get(), i, 0);
        if (!name) {
            return ZIP_EXTRACT_EREAD;
        }
        names.emplace_back(name);
        if (unsafeName(names.back())) {
            return ZIP_EXTRACT_EUNSAFE;
        }
        if (specialFile(archive.get(), i)) {
            return ZIP_EXTRACT_ELINK;
        }
    }

    const fs::path root(dir);
    for (zip_uint64_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const fs::path target = root / name;
        std::error_code ec;
        // A trailing slash marks a directory entry.
        if (name.back() == '/') {
            fs::create_directories(target, ec);
            if (ec) {
                return ZIP_EXTRACT_EWRITE;
            }
        } else {
            // An archive may list a file without listing its directories, so they are created
            // here; existing ones are no error.
            fs::create_directories(target.parent_path(), ec);
            if (ec) {
                return ZIP_EXTRACT_EWRITE;
            }
            int error = 0;
            if (!writeEntry(archive.get(), i, target, &error)) {
                return error;
            }
        }
        // Zero or a positive answer continues. After a stop, this entry and the earlier ones stay
        // on disk.
        if (on_extract && on_extract(target.c_str(), arg) < 0) {
            return ZIP_EXTRACT_EABORT;
        }
    }
    return 0;
}

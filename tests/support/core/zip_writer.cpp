/*
 * Builds an archive with libzip from entries held in memory, including links, pipes and odd names
 * that a packing tool might refuse or change. Entries are only registered in the loop; the data is
 * read and the file written by zip_close. Any failure discards the archive and throws.
 */
#include "zip_writer.h"

#include <sys/stat.h>
#include <zip.h>

#include <stdexcept>

namespace CoreTestSupport {

void writeZip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries, bool store) {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
        throw std::runtime_error("cannot create " + archive.string());
    }
    for (const ZipEntry& entry : entries) {
        zip_int64_t index = -1;
        if (entry.kind == ZipEntry::Directory) {
            index = zip_dir_add(zip, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The last argument 0 leaves the bytes owned by `entries`, which must stay unchanged
            // until zip_close has read them.
            zip_source_t* source = zip_source_buffer(zip, entry.bytes.data(), entry.bytes.size(), 0);
            index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // zip_file_add takes over the source only on success.
            if (index < 0) {
                zip_source_free(source);
            }
        }
        if (index < 0) {
            zip_discard(zip);
            throw std::runtime_error("cannot add " + entry.name);
        }
        if (store) {
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        mode_t mode = 0;
        switch (entry.kind) {
            case ZipEntry::File: mode = S_IFREG | 0644; break;
            case ZipEntry::Directory: mode = S_IFDIR | 0755; break;
            case ZipEntry::Symlink: mode = S_IFLNK | 0777; break;
            case ZipEntry::Fifo: mode = S_IFIFO | 0644; break;
        }
        // Unix modes sit in the upper 16 bits: a plain file's 0100644 is 0x81A4 and is stored as
        // 0x81A40000.
        zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(mode) << 16);
    }
    if (zip_close(zip) != 0) {
        // A failed zip_close leaves the handle open, so it still has to be freed.
        zip_discard(zip);
        throw std::runtime_error("cannot write " + archive.string());
    }
}

}  // namespace CoreTestSupport

#pragma once

// Extraction of a zip archive, in the form the core's patch installer calls.

enum ZipExtractError {
    ZIP_EXTRACT_EARGS = -1,    // no archive or no target directory given
    ZIP_EXTRACT_EOPEN = -2,    // the archive cannot be opened or is no zip archive
    ZIP_EXTRACT_EUNSAFE = -3,  // an entry name is absolute, climbs out with "..", has a drive or a backslash
    ZIP_EXTRACT_ELINK = -4,    // an entry is a link or another special file
    ZIP_EXTRACT_EREAD = -5,    // an entry cannot be read (damaged data, unsupported method, encryption)
    ZIP_EXTRACT_EWRITE = -6,   // an entry cannot be written under the target directory
    ZIP_EXTRACT_EABORT = -7,   // the callback asked to stop
};

// Extracts every entry of `zipname` under the directory `dir`, creating sub-directories as
// needed, and calls `on_extract` (when given) after each entry, directory entries included, with
// the entry's full output path. A negative answer of the callback stops the extraction.
// Every entry is checked before anything is written, so a refused archive writes nothing.
// Returns 0, or one of the negative codes above.
int zip_extract(const char* zipname, const char* dir, int (*on_extract)(const char* filename, void* arg), void* arg);

#pragma once

#include <memory>
#include <string>

#include "api/corvell.h"

namespace corvell {

// The core libraries in load order, with the brief-version function each exports.
struct CoreLibrary {
    const char* fileName;
    const char* briefVersionFunction;
};
constexpr int kCoreLibraryCount = 6;
extern const CoreLibrary kCoreLibraries[kCoreLibraryCount];
constexpr const char* kImplementationLibrary = "liblumora.so";
constexpr const char* kMetaFactoryName = "corvellCreateCorvellMeta";

// The table position of a path's last component (after the last '/' or '\'), compared byte for
// byte; -1 when it is none of the table's names.
int coreLibraryPosition(const std::string& path);

// One loaded library. Dropping it does not unload the library.
struct LibraryInfo {
    void* module = nullptr;  // the platform loader's handle
    std::string briefVersion;
    bool isMeta = false;
    ICorvellMeta* meta = nullptr;
};

class LibraryLoader {
public:
    // Null when the library does not load; for the implementation library also when its factory
    // is missing or makes nothing, and then that library alone is unloaded again. Nothing else
    // loaded is ever unloaded.
    static std::shared_ptr<LibraryInfo> loadLibrary(const std::string& path, const std::string& briefVersionFunction);
};

}  // namespace corvell

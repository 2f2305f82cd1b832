#include "loader/library_loader.h"

#include <cstring>

#include "system/library.h"
#include "wrapper/core_log.h"

namespace corvell {

const CoreLibrary kCoreLibraries[kCoreLibraryCount] = {
    {"libcommon.so", "commonBrieftVersion"}, {"libwirefly.so", "wireflyBriefVersion"},
    {"liborvane.so", "orvaneBriefVersion"},  {"librivulet.so", "rtcEngineBriefVersion"},
    {"libprismet.so", "prismetBriefVersion"}, {"liblumora.so", "lumoraBriefVersion"},
};

int coreLibraryPosition(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int i = 0; i < kCoreLibraryCount; ++i) {
        if (name == kCoreLibraries[i].fileName) {
            return i;
        }
    }
    return -1;
}

namespace {

bool endsWith(const std::string& text, const char* tail) {
    const std::size_t length = std::strlen(tail);
    return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

}  // namespace

std::shared_ptr<LibraryInfo> LibraryLoader::loadLibrary(const std::string& path,
                                                       const std::string& briefVersionFunction) {
    auto library = std::make_shared<LibraryInfo>();
    sys::LibraryError error;
    library->module = sys::loadLibrary(path.c_str(), &error);
    if (!library->module) {
        CORVELL_LOG_ERROR("load %s failed. %lu %s\n", path.c_str(), error.code, error.text.c_str());
        return nullptr;
    }
    if (endsWith(path, kImplementationLibrary)) {
        auto factory =
            reinterpret_cast<ICorvellMeta* (*)()>(sys::getProcAddress(library->module, kMetaFactoryName));
        if (!factory) {
            CORVELL_LOG_ERROR("get func %s failed.\n", kMetaFactoryName);
            sys::freeLibrary(library->module);
            return nullptr;
        }
        ICorvellMeta* meta = factory();
        if (!meta) {
            CORVELL_LOG_ERROR("create corvell_meta failed.\n");
            sys::freeLibrary(library->module);
            return nullptr;
        }
        library->meta = meta;
        library->isMeta = true;
    }
    if (!briefVersionFunction.empty()) {
        auto brief =
            reinterpret_cast<const char* (*)()>(sys::getProcAddress(library->module, briefVersionFunction.c_str()));
        if (brief) {
            const char* text = brief();
            library->briefVersion = text ? text : "";
        }
    }
    CORVELL_LOG_INFO("load library:%s succ. brief version:%s", path.c_str(), library->briefVersion.c_str());
    return library;
}

void LibraryLoader::unloadLibrary(const LibraryInfo& library) {
    if (library.module) {
        sys::freeLibrary(library.module);
    }
}

}  // namespace corvell

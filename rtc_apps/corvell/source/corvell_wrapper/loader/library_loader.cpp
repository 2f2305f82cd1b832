/*
 * Loads one core library at a time and gathers what the wrapper needs from it: the module handle,
 * the brief version and, for the implementation library, the factory object. The module is opened
 * first, then the factory is looked up and called, and only then is the version read, so a library
 * without a usable factory is rejected early. A rejected module is closed while the other mapped
 * libraries are pinned. A name table gives the libraries their fixed positions.
 */
#include "loader/library_loader.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <vector>

#include "system/library.h"
#include "wrapper/core_log.h"

namespace corvell {

// The array index is the load position that coreLibraryPosition returns, so reordering entries
// changes both: libcommon.so is 0 and liblumora.so is 5.
const CoreLibrary kCoreLibraries[kCoreLibraryCount] = {
    {"libcommon.so", "commonBrieftVersion"}, {"libwirefly.so", "wireflyBriefVersion"},
    {"liborvane.so", "orvaneBriefVersion"},  {"librivulet.so", "rtcEngineBriefVersion"},
    {"libprismet.so", "prismetBriefVersion"}, {"liblumora.so", "lumoraBriefVersion"},
};

int coreLibraryPosition(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    // Without a separator the whole text is the name, so "librivulet.so" and
    // "/opt/x/librivulet.so" both give 3.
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
    // The size is tested first because the unsigned subtraction would wrap for a text shorter than
    // the tail.
    return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

int collectName(dl_phdr_info* info, size_t, void* names) {
    // Objects reported without a name, as the main program usually is, cannot be reopened by name
    // and are skipped.
    if (info->dlpi_name && *info->dlpi_name) {
        static_cast<std::vector<std::string>*>(names)->push_back(info->dlpi_name);
    }
    // Zero keeps dl_iterate_phdr going; any other value would end the walk and leave later
    // libraries unpinned.
    return 0;
}

// Closes an implementation library that failed its factory check and nothing with it: whatever
// its load pulled in stays mapped, as every other library of an attempt does. An unmapped
// protocol library would leave its registrations behind and abort the installed copy's.
void closeAlone(void* module) {
    link_map* own = nullptr;
    // If the lookup fails the name stays empty and matches nothing in the list, so the module is
    // pinned along with the rest and stays mapped.
    const std::string ownName = dlinfo(module, RTLD_DI_LINKMAP, &own) == 0 && own && own->l_name ? own->l_name : "";
    std::vector<std::string> names;
    dl_iterate_phdr(&collectName, &names);
    for (const std::string& name : names) {
        if (name == ownName) {
            continue;
        }
        // Only marks a mapped object as never to be unmapped; loads nothing.
        if (void* pinned = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE)) {
            // Gives back only the reference the dlopen above added; the no-delete mark remains on
            // the object.
            dlclose(pinned);
        }
    }
    sys::freeLibrary(module);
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
        // The factory check comes before anything else is taken from the module, because a failure
        // here closes it and would leave pointers into it dangling.
        auto factory =
            reinterpret_cast<ICorvellMeta* (*)()>(sys::getProcAddress(library->module, kMetaFactoryName));
        if (!factory) {
            CORVELL_LOG_ERROR("get func %s failed.\n", kMetaFactoryName);
            closeAlone(library->module);
            return nullptr;
        }
        ICorvellMeta* meta = factory();
        if (!meta) {
            CORVELL_LOG_ERROR("create corvell_meta failed.\n");
            closeAlone(library->module);
            return nullptr;
        }
        library->meta = meta;
        library->isMeta = true;
    }
    if (!briefVersionFunction.empty()) {
        auto brief =
            reinterpret_cast<const char* (*)()>(sys::getProcAddress(library->module, briefVersionFunction.c_str()));
        // A missing version function or a null text is no failure; the library counts as loaded
        // with an empty brief version.
        if (brief) {
            const char* text = brief();
            library->briefVersion = text ? text : "";
        }
    }
    CORVELL_LOG_INFO("load library:%s succ. brief version:%s", path.c_str(), library->briefVersion.c_str());
    return library;
}

}  // namespace corvell

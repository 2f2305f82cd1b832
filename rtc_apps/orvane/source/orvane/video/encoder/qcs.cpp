/*
 * Loads a QCS encoder runtime by library name, checks its version, fills a QcsRuntime with its
 * entry points, and unloads it again.
 */
#include "video/encoder/qcs.h"

namespace orvane {

namespace {
constexpr int32_t kNotFound = -9;
constexpr int32_t kWrongVersion = -30;
}  // namespace

int32_t loadQCS(QcsRuntime* runtime, const char* name) {
    if (runtime->module) {
        return 0;
    }
    // At most 260 characters, as the system's library names.
    const std::string path = std::string(name ? name : "").substr(0, 260);
    sys::LibraryHandle module = sys::loadLibrary(path.c_str());
    if (!module) {
        return kNotFound;
    }
    auto getVersion = reinterpret_cast<qcsrt::GetVersionFunction>(sys::getProcAddress(module, "qcsGetVersion"));
    if (!getVersion) {
        sys::freeLibrary(module);
        return kNotFound;
    }
    qcsrt::Version version;
    // A failing version call also counts as a wrong version. The patch number is not compared:
    // 0.54.7 passes, 0.55.0 gives -30.
    if (getVersion(&version) != 0 || version.major != 0 || version.minor != 54) {
        sys::freeLibrary(module);
        return kWrongVersion;
    }
    auto createInstance =
        reinterpret_cast<qcsrt::CreateInstanceFunction>(sys::getProcAddress(module, "qcsCreateInstance"));
    if (!createInstance) {
        sys::freeLibrary(module);
        return kNotFound;
    }
    // Written only after every check has passed, so a failed load leaves the runtime untouched and
    // can be tried again.
    runtime->module = module;
    runtime->version = QcsVersion{version.major, version.minor, version.patch};
    runtime->getVersion = getVersion;
    runtime->createInstance = createInstance;
    return 0;
}

// Resetting the whole record also clears the function pointers, which would dangle once the
// library is unloaded.
void freeQCS(QcsRuntime* runtime) {
    if (runtime->module) {
        sys::freeLibrary(runtime->module);
    }
    *runtime = QcsRuntime{};
}

}  // namespace orvane

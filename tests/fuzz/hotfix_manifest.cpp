// The patch manifest (hotfix.toml) beside two libraries whose digests the seeds name. A manifest is
// accepted only with every listed file inside the folder and matching its digest.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "wrapper/corvell_wrapper.h"

namespace fs = std::filesystem;

namespace {

class Silent : public corvell::IClientLogger {
public:
    void log(Type, const char*, int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Silent silent;
    auto& wrapper = corvell::CorvellWrapper::instance();
    wrapper.setSink(&silent);

    const fs::path dir = fuzz::scratch() / "latest";
    static const bool made = [&] {
        fs::create_directories(dir);
        // Fixed contents: the seeds carry their digests.
        fuzz::writeFile(dir / "libcommon.so", "common", 6);
        fuzz::writeFile(dir / "liblumora.so", "lumora", 6);
        return true;
    }();
    (void)made;
    fuzz::writeFile(dir / "hotfix.toml", data, size);

    std::vector<std::string> files;
    std::string version = "unset";
    if (wrapper.checkLibraryDirectory(dir, &files, &version)) {
        for (const std::string& file : files) {
            if (fs::path(file).parent_path() != dir || !fs::is_regular_file(file)) {
                abort();
            }
        }
    } else if (!files.empty() || version != "unset") {
        abort();  // a refused manifest touches neither
    }
    return 0;
}

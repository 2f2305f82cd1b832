// A core patch archive installed as update/: the archive is extracted into temp/ and kept only with
// a valid manifest. Whatever the archive holds, nothing is written outside the patch folder, no
// link is made, and a refused archive leaves no update/ behind.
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

    const fs::path dir = fuzz::scratch();
    fuzz::clear(dir);
    const fs::path root = dir / "work" / "nq_core";
    fs::create_directories(root);
    const fs::path archive = dir / "patch.zip";
    fuzz::writeFile(archive, data, size);

    const int result = wrapper.unzipFileToUpdate(root, archive);

    // Only the archive and the patch folder's own tree may exist now.
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        if (fs::is_symlink(it->symlink_status())) {
            abort();
        }
        const std::string relative = path.lexically_relative(dir).string();
        if (relative != "patch.zip" && relative != "work" && relative != "work/nq_core" &&
            relative.rfind("work/nq_core/update", 0) != 0 && relative.rfind("work/nq_core/temp", 0) != 0) {
            abort();
        }
    }
    const fs::path update = root / "update";
    if (result == 1) {
        std::vector<std::string> files;
        std::string version;
        if (!wrapper.checkLibraryDirectory(update, &files, &version)) {
            abort();
        }
    } else if (fs::exists(update)) {
        abort();
    }
    return 0;
}

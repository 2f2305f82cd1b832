/*
 * Installs, activates and loads patched versions of the core libraries, and falls back to the
 * installed library when no patch supplies the implementation. updateSdk unpacks an archive into
 * temp/ and, once checkLibraryDirectory accepts it, renames it to update/. A later loadSdk moves
 * update/ to latest/, checks it again, loads its libraries in manifest order, hands over the saved
 * log settings and publishes meta_. rollbackSdk withdraws the waiting patch and disables the one
 * in latest/ for the next load. These three hold mutex_ throughout; the directory steps they call
 * do not lock it themselves and rely on that.
 */
#include "wrapper/corvell_wrapper.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <toml.hpp>

#include "util/file_utils.h"
#include "wrapper/core_log.h"

namespace fs = std::filesystem;

namespace corvell {
namespace {

constexpr const char* kRootName = "nq_core";
constexpr const char* kLatestName = "latest";
constexpr const char* kUpdateName = "update";
constexpr const char* kTempName = "temp";
// latest/ waits here while update/ takes its place.
constexpr const char* kBackupName = "latest.backup";
constexpr const char* kManifestName = "hotfix.toml";

// Picks the overload of fs::rename that throws; promote and unzipFileToUpdate learn of a failed
// rename only from its exception.
void defaultRename(const fs::path& from, const fs::path& to) { fs::rename(from, to); }

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF). toml11 reads past the
// end of its buffer on some malformed sequences, so a manifest reaches it only when this holds.
bool isUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80) {
            continue;
        }
        int more = 0;
        // These bound the first continuation byte only; later ones span 0x80 to 0xBF. The lead
        // byte narrows them: E0 80 80 fails because 0x80 is below 0xA0 (overlong), ED A0 80
        // because 0xA0 is above 0x9F (a surrogate), and F4 90 because 0x90 is above 0x8F (past
        // U+10FFFF).
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            // Reached by a stray continuation byte (80 to BF), by C0 and C1, which could only
            // start overlong forms, and by F5 to FF.
            return false;
        }
        for (int i = 0; i < more; ++i, ++p) {
            // The end is tested first, so a sequence cut off by the end of the text is refused
            // without reading past it.
            if (p == end || *p < (i == 0 ? low : 0x80) || *p > (i == 0 ? high : 0xBF)) {
                return false;
            }
        }
    }
    return true;
}

std::atomic<CorvellWrapper::RenameFunction> renameFunction{&defaultRename};

}  // namespace

CorvellWrapper& CorvellWrapper::instance() {
    // Never destroyed: corvell may still log while the process ends.
    static CorvellWrapper* wrapper = new CorvellWrapper;
    return *wrapper;
}

void CorvellWrapper::setRenameForTest(RenameFunction rename) {
    renameFunction.store(rename ? rename : &defaultRename);
}

bool CorvellWrapper::logTypeEnabled(IClientLogger::Type type) const {
    const int value = static_cast<int>(type);
    return value >= 0 && value < 4 && (logTypeMask_.load() & (1u << value)) != 0;
}

void CorvellWrapper::setLogTypeFilter(const IClientLogger::Type* types, unsigned count) {
    // The new mask replaces the earlier filter: values 0 and 2 give 1 | 4 = 5. A null or empty
    // list gives 0, which turns every type off, and values outside 0 to 3 are skipped.
    unsigned mask = 0;
    for (unsigned i = 0; types && i < count; ++i) {
        const int value = static_cast<int>(types[i]);
        if (value >= 0 && value < 4) {
            mask |= 1u << value;
        }
    }
    logTypeMask_.store(mask);
}

void CorvellWrapper::saveLogTypes(const IClientLogger::Type* types, unsigned count) {
    std::lock_guard<std::mutex> lock(savedLogTypesMutex_);
    // A null list becomes an empty range, so it clears the saved types and loadSdk then sets no
    // filter on the library.
    savedLogTypes_.assign(types, types ? types + count : types);
}

void CorvellWrapper::rename(const fs::path& from, const fs::path& to) { renameFunction.load()(from, to); }

void CorvellWrapper::removeAllLogged(const fs::path& directory) {
    try {
        fs::remove_all(directory);
    } catch (const std::exception& e) {
        CORVELL_LOG_ERROR("remove directory failed %s.", e.what());
    }
}

int CorvellWrapper::loadSdk(const fs::path& workDirectory, char** versionOut) {
    CORVELL_LOG_INFO("call loadSdk.");
    std::lock_guard<std::mutex> lock(mutex_);
    // Later calls do not replace a loaded implementation, so a patch stored by updateSdk after
    // this point waits for the next process.
    if (implementation_ && implementation_->module) {
        CORVELL_LOG_INFO("sdk has loaded.");
        if (versionOut) {
            *versionOut = versionText_;
        }
        return 1;
    }

    std::string version;
    // A missing work directory or a failed creation only means that no patch is used; the
    // installed library is still tried below.
    if (!workDirectory.empty() && fs::exists(workDirectory)) {
        const fs::path root = workDirectory / kRootName;
        if (!fs::exists(root)) {
            try {
                fs::create_directories(root);
            } catch (const std::exception& e) {
                CORVELL_LOG_ERROR("create directory failed %s.", e.what());
            }
        }
        if (fs::exists(root)) {
            // Promotion comes first so that a waiting patch is used by this very load. The result
            // of loadLatestDirectory can be ignored, since implementation_ and version show what
            // it achieved.
            renameUpdateToLatest(root);
            loadLatestDirectory(root, &version);
        } else {
            CORVELL_LOG_ERROR("%s can't create directory.", workDirectory.c_str());
        }
    }

    // Also the case when a patch loaded but none of its libraries was the isMeta one, which alone
    // sets implementation_.
    if (!implementation_) {
        CORVELL_LOG_INFO("load origin core library.");
        implementation_ = LibraryLoader::loadLibrary(kImplementationLibrary, kCoreLibraries[5].briefVersionFunction);
    }
    if (!implementation_ || !implementation_->module) {
        implementation_.reset();
        CORVELL_LOG_ERROR("load sdk failed.");
        return -5;
    }

    // Empty when no patch was used or one of its libraries failed to load; the implementation's
    // own version is reported then.
    if (version.empty()) {
        version = implementation_->briefVersion;
    }
    ICorvellMeta* meta = implementation_->meta;
    std::vector<IClientLogger::Type> types;
    {
        // Copied so that the lock is released before the library is called; saveLogTypes can then
        // run meanwhile.
        std::lock_guard<std::mutex> typesLock(savedLogTypesMutex_);
        types = savedLogTypes_;
    }
    if (!types.empty()) {
        meta->setCallbackLogTypes(types.data(), static_cast<unsigned>(types.size()));
    }
    // Set after the types, so that a saved filter is in place before the library can reach the
    // client's logger.
    if (IClientLogger* logger = savedLogger_.load()) {
        meta->setCallbackLog(logger);
    }
    // Cut to 63 bytes to leave room for the terminator: of a 70-byte version, bytes 0 to 62 are
    // kept and index 63 gets the zero.
    const std::size_t length = std::min(version.size(), sizeof versionText_ - 1);
    std::memcpy(versionText_, version.data(), length);
    versionText_[length] = '\0';
    // Published last: a thread that sees a non-null meta() finds the log settings already handed
    // over.
    meta_.store(meta);
    CORVELL_LOG_INFO("sdk load succ version:%s.", versionText_);
    if (versionOut) {
        *versionOut = versionText_;
    }
    return 1;
}

void CorvellWrapper::renameUpdateToLatest(const fs::path& root) {
    const fs::path update = root / kUpdateName;
    if (!fs::exists(update)) {
        CORVELL_LOG_INFO("%s no uncheck ver", root.c_str());
        return;
    }
    std::vector<std::string> files;
    std::string version;
    // Checked again although updateSdk checked the same files in temp/, because they have lain on
    // disk since. This must precede promote, or a damaged update/ would replace a working latest/.
    if (!checkLibraryDirectory(update, &files, &version)) {
        CORVELL_LOG_INFO("remove version %s.", update.c_str());
        removeAllLogged(update);
        return;
    }
    CORVELL_LOG_INFO("try to using version to %s.", version.c_str());
    promote(root, update);
}

// latest/ is set aside, not deleted, until update/ has taken its place, so a failed rename
// leaves the patch in use as it was.
void CorvellWrapper::promote(const fs::path& root, const fs::path& update) {
    const fs::path latest = root / kLatestName;
    const fs::path backup = root / kBackupName;
    bool setAside = false;
    try {
        // A backup left by an interrupted run would block the rename below, as a directory cannot
        // replace one that is not empty. It can go, because update/ has just passed its check.
        if (fs::exists(backup)) {
            fs::remove_all(backup);
        }
        if (fs::exists(latest)) {
            rename(latest, backup);
            setAside = true;
        }
        rename(update, latest);
    } catch (const std::exception& e) {
        CORVELL_LOG_ERROR("rename directory failed %s.", e.what());
        // When the failure came before or in the first rename, latest/ is still in its place and
        // there is nothing to undo.
        if (setAside) {
            try {
                rename(backup, latest);
            } catch (const std::exception& restoreError) {
                CORVELL_LOG_ERROR("rename directory failed %s.", restoreError.what());
            }
        }
        return;
    }
    if (setAside) {
        removeAllLogged(backup);
    }
}

bool CorvellWrapper::checkLibraryDirectory(const fs::path& directory, std::vector<std::string>* files,
                                           std::string* version) {
    if (!fs::exists(directory)) {
        CORVELL_LOG_INFO("%s not exist", directory.c_str());
        return false;
    }
    const fs::path config = directory / kManifestName;
    if (!fs::exists(config)) {
        CORVELL_LOG_INFO("config file %s not exist", config.c_str());
        return false;
    }
    toml::value manifest;
    try {
        std::ifstream in(config, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            throw std::runtime_error("unreadable");
        }
        if (!isUtf8(text)) {
            throw std::runtime_error("not UTF-8");
        }
        std::istringstream stream(text);
        manifest = toml::parse(stream, config.string());
    } catch (const std::exception&) {
        CORVELL_LOG_INFO("Fail to parse config file:%s.", config.c_str());
        return false;
    }

    // find<std::string> throws when a value has another type, such as version = 3; the handlers at
    // the end turn that into false.
    try {
        if (!manifest.contains("Hotfix")) {
            CORVELL_LOG_INFO("hotfix config invaild. %s.", config.c_str());
            return false;
        }
        const toml::value& hotfix = toml::find(manifest, "Hotfix");
        if (!hotfix.contains("version")) {
            CORVELL_LOG_INFO("hotfix config invaild. %s.", config.c_str());
            return false;
        }
        const std::string manifestVersion = toml::find<std::string>(hotfix, "version");
        if (!hotfix.contains("File") || !toml::find(hotfix, "File").is_array()) {
            CORVELL_LOG_INFO("hotfix config invaild. %s.", config.c_str());
            return false;
        }

        // Kept local until every check has passed. loadSdk takes a non-empty version as that of a
        // patch in use, so a refused directory must not leave one behind.
        std::vector<std::string> accepted;
        std::vector<std::string> listed;
        int previous = -1;
        for (const toml::value& entry : toml::find(hotfix, "File").as_array()) {
            if (!entry.contains("name") || !entry.contains("md5")) {
                CORVELL_LOG_INFO("hotfix config invaild. %s.", config.c_str());
                return false;
            }
            const std::string name = toml::find<std::string>(entry, "name");
            const std::string md5 = toml::find<std::string>(entry, "md5");
            if (name.empty() || md5.empty()) {
                CORVELL_LOG_INFO("hotfix config invaild. %s.", config.c_str());
                return false;
            }
            // A bare file name of the table: the entry can never point outside the directory.
            const int position = name.find_first_of("/\\") == std::string::npos ? coreLibraryPosition(name) : -1;
            // Positions must rise strictly, which rejects duplicates and a wrong order in one
            // test: 0, 2, 5 pass, while 0, 2, 2 fails at the third entry. The -1 of a name with a
            // slash fails even as the first entry, since previous starts at -1.
            // loadLatestDirectory later loads in this same order.
            if (position <= previous) {
                CORVELL_LOG_INFO("%s library maybe broken.", name.c_str());
                return false;
            }
            previous = position;
            const std::string path = (directory / name).string();
            if (!FileUtils::checkFileMd5(path, md5)) {
                CORVELL_LOG_INFO("%s library maybe broken.", path.c_str());
                return false;
            }
            accepted.push_back(path);
            listed.push_back(name);
        }
        if (accepted.empty() || accepted.size() > static_cast<std::size_t>(kCoreLibraryCount)) {
            CORVELL_LOG_INFO("hotfix config invaild. %s.", config.c_str());
            return false;
        }
        // A listed library searches its own folder first, so anything else there could be mapped
        // into the process unchecked.
        for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
            // Only the top level is walked: a subdirectory counts by its own name, which is not a
            // listed file, so it is refused without looking inside.
            const std::string name = entry.path().filename().string();
            if (name != kManifestName && std::find(listed.begin(), listed.end(), name) == listed.end()) {
                CORVELL_LOG_INFO("%s not listed in the manifest.", entry.path().c_str());
                return false;
            }
        }
        *version = manifestVersion;
        *files = std::move(accepted);
        return true;
    } catch (const toml::exception&) {
        CORVELL_LOG_INFO("Fail to parse config file:%s.", config.c_str());
    } catch (const std::out_of_range&) {
        CORVELL_LOG_INFO("Fail to parse config file:%s.", config.c_str());
    } catch (const fs::filesystem_error& e) {
        CORVELL_LOG_INFO("%s not readable: %s.", directory.c_str(), e.what());
    }
    return false;
}

bool CorvellWrapper::loadLatestDirectory(const fs::path& root, std::string* version) {
    const fs::path latest = root / kLatestName;
    if (!fs::exists(latest)) {
        CORVELL_LOG_INFO("latest version %s not exist", latest.c_str());
        return false;
    }
    std::vector<std::string> files;
    if (!checkLibraryDirectory(latest, &files, version)) {
        CORVELL_LOG_WARNING("check library dir:%s failed", latest.c_str());
        // A rollback finishes here: without its manifest latest/ fails the check and is deleted.
        removeAllLogged(latest);
        return false;
    }
    // The check accepts an empty version string, but an empty version means "no patch" to loadSdk.
    // Such a patch is skipped and stays on disk.
    if (version->empty() || files.empty()) {
        CORVELL_LOG_WARNING("check library dir:%s failed", latest.c_str());
        return false;
    }

    std::vector<std::shared_ptr<LibraryInfo>> loaded;
    for (const std::string& path : files) {
        const CoreLibrary& entry = kCoreLibraries[coreLibraryPosition(path)];
        std::shared_ptr<LibraryInfo> library = LibraryLoader::loadLibrary(path, entry.briefVersionFunction);
        if (!library || !library->module) {
            CORVELL_LOG_WARNING("load library failed. %s", path.c_str());
            // What loaded stays loaded: closing it would leave its protocol registrations behind,
            // and the installed copies would abort the process registering them again. The
            // installed implementation binds to these copies. The patch's version is not reported.
            version->clear();
            return !loaded.empty();
        }
        loaded.push_back(library);
        // A library's own version overrides the manifest's, and the last non-empty one wins.
        if (!library->briefVersion.empty()) {
            *version = library->briefVersion;
        }
        if (library->isMeta) {
            implementation_ = library;
        }
    }
    return !loaded.empty();
}

int CorvellWrapper::updateSdk(const fs::path& workDirectory, const fs::path& zipFile) {
    CORVELL_LOG_INFO("call updateSdk");
    std::lock_guard<std::mutex> lock(mutex_);
    if (workDirectory.empty() || !fs::exists(workDirectory) || zipFile.empty() || !fs::exists(zipFile)) {
        CORVELL_LOG_ERROR("params check failed.");
        return -1013;
    }
    const fs::path root = workDirectory / kRootName;
    if (!fs::exists(root)) {
        try {
            fs::create_directories(root);
        } catch (const std::exception& e) {
            CORVELL_LOG_ERROR("create directory failed %s.", e.what());
            return -1;
        }
    }
    if (!fs::exists(root)) {
        CORVELL_LOG_ERROR("%s can't create directory.", workDirectory.c_str());
        return -1;
    }
    return unzipFileToUpdate(root, zipFile);
}

int CorvellWrapper::unzipFileToUpdate(const fs::path& root, const fs::path& zipFile) {
    const fs::path update = root / kUpdateName;
    const fs::path temp = root / kTempName;
    if (zipFile.empty() || !fs::exists(root) || !fs::exists(zipFile)) {
        CORVELL_LOG_ERROR("update failed, params is empty");
        return -1;
    }
    // A failed unzip or rename leaves temp/ behind. Old files must go, or they could mix with the
    // new archive's and fail the check as unlisted.
    if (fs::exists(temp)) {
        try {
            fs::remove_all(temp);
        } catch (const std::exception& e) {
            CORVELL_LOG_ERROR("remove directory failed %s.", e.what());
            return -1;
        }
    }
    try {
        fs::create_directory(temp);
    } catch (const std::exception& e) {
        CORVELL_LOG_ERROR("create directory failed %s.", e.what());
        return -1;
    }
    if (!fs::exists(temp)) {
        CORVELL_LOG_ERROR("create dir failed. %s", root.c_str());
        return -1;
    }
    if (!FileUtils::unzipFileToDir(zipFile, temp)) {
        CORVELL_LOG_ERROR("unzip dir failed. %s", zipFile.c_str());
        return -1;
    }
    std::vector<std::string> files;
    std::string version;
    if (!checkLibraryDirectory(temp, &files, &version)) {
        CORVELL_LOG_ERROR("update file maybe broken. %s", zipFile.c_str());
        removeAllLogged(temp);
        return -1;
    }
    // The previous update/ is removed only after the new files passed their check, so a broken
    // archive does not cost a patch that is already waiting.
    if (fs::exists(update)) {
        try {
            fs::remove_all(update);
        } catch (const std::exception& e) {
            CORVELL_LOG_ERROR("remove directory failed %s.", e.what());
            return -1;
        }
        CORVELL_LOG_INFO("remove last update. %s", update.c_str());
    }
    try {
        // A rename within root, so update/ appears under its name only with its contents complete
        // and checked.
        rename(temp, update);
    } catch (const std::exception& e) {
        CORVELL_LOG_ERROR("rename directory failed %s.", e.what());
        return -1;
    }
    return 1;
}

int CorvellWrapper::rollbackSdk(const fs::path& workDirectory) {
    CORVELL_LOG_INFO("call rollbackSdk");
    std::lock_guard<std::mutex> lock(mutex_);
    if (workDirectory.empty() || !fs::exists(workDirectory)) {
        CORVELL_LOG_WARNING("hotfix work dir is empty.");
        return 1;
    }
    const fs::path root = workDirectory / kRootName;
    if (!fs::exists(root)) {
        CORVELL_LOG_WARNING("hotfix work dir is empty.");
        return 1;
    }
    const fs::path update = root / kUpdateName;
    // Removed first, because the next load would promote a waiting update/ and so undo the
    // rollback. If this fails, latest/ is left untouched.
    if (fs::exists(update)) {
        try {
            fs::remove_all(update);
        } catch (const std::exception& e) {
            CORVELL_LOG_ERROR("remove directory failed %s.", e.what());
            return -1;
        }
    }
    const fs::path manifest = root / kLatestName / kManifestName;
    if (fs::exists(manifest)) {
        try {
            // Only the manifest goes, because the libraries in latest/ may be in use by this
            // process. The next load that gets as far as latest/ deletes the rest and uses the
            // installed library.
            fs::remove(manifest);
        } catch (const std::exception& e) {
            CORVELL_LOG_ERROR("remove directory failed %s.", e.what());
            return -1;
        }
    }
    return 1;
}

}  // namespace corvell

#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/corvell.h"
#include "loader/library_loader.h"

namespace corvell {

// The process-wide state behind corvell's entry points: the log sink and filter, what the client
// asked for before the load, the loaded implementation library and the version directories.
//
// Under <work>/nq_core/: latest/ is the patch in use, update/ a patch waiting for the next load,
// temp/ the extraction target of a patch archive. Each holds hotfix.toml and the libraries it lists.
class CorvellWrapper {
public:
    static CorvellWrapper& instance();

    // 1 when the implementation library is loaded (now or before), -5 when nothing could be.
    int loadSdk(const std::filesystem::path& workDirectory, char** versionOut);
    // 1 installed as update/, -1013 bad arguments, -1 any other failure.
    int updateSdk(const std::filesystem::path& workDirectory, const std::filesystem::path& zipFile);
    // 1 done (also when there is nothing to do), -1 when a removal fails.
    int rollbackSdk(const std::filesystem::path& workDirectory);

    // Promotes a valid update/ to latest/, or deletes an invalid one.
    void renameUpdateToLatest(const std::filesystem::path& root);
    // True when the manifest is valid, every listed file matches its digest and the directory holds
    // nothing besides the manifest and those files; then `files`
    // holds their full paths in manifest order and `version` the manifest's version. On false
    // neither is touched.
    bool checkLibraryDirectory(const std::filesystem::path& directory, std::vector<std::string>* files,
                               std::string* version);
    // Checks latest/ and loads its libraries; an invalid latest/ is deleted.
    bool loadLatestDirectory(const std::filesystem::path& root, std::string* version);
    int unzipFileToUpdate(const std::filesystem::path& root, const std::filesystem::path& zipFile);

    // The loaded implementation's factory; null until a load succeeded.
    ICorvellMeta* meta() const { return meta_.load(); }

    IClientLogger* sink() const { return sink_.load(); }
    void setSink(IClientLogger* logger) { sink_.store(logger); }
    bool logTypeEnabled(IClientLogger::Type type) const;
    void setLogTypeFilter(const IClientLogger::Type* types, unsigned count);
    void saveLogger(IClientLogger* logger) { savedLogger_.store(logger); }
    void saveLogTypes(const IClientLogger::Type* types, unsigned count);

    // Directory renames go through this, so that a test can make one fail.
    using RenameFunction = void (*)(const std::filesystem::path& from, const std::filesystem::path& to);
    static void setRenameForTest(RenameFunction rename);

private:
    CorvellWrapper() = default;

    void promote(const std::filesystem::path& root, const std::filesystem::path& update);
    void rename(const std::filesystem::path& from, const std::filesystem::path& to);
    void removeAllLogged(const std::filesystem::path& directory);

    std::atomic<IClientLogger*> sink_{nullptr};
    std::atomic<unsigned> logTypeMask_{0xF};
    std::atomic<IClientLogger*> savedLogger_{nullptr};
    std::mutex savedLogTypesMutex_;
    std::vector<IClientLogger::Type> savedLogTypes_;

    std::mutex mutex_;  // held by loadSdk, updateSdk and rollbackSdk for their whole run
    std::shared_ptr<LibraryInfo> implementation_;
    std::atomic<ICorvellMeta*> meta_{nullptr};
    char versionText_[64] = {};
};

}  // namespace corvell

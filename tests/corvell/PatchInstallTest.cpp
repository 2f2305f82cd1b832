/*
 * Runs whole patch installations and rollbacks through ICorvell in a temporary directory, and
 * judges them by return code, log lines and the files left behind. An archive is unpacked into
 * nq_core/temp, checked against its own manifest and, if it passes, ends up in nq_core/update;
 * latest holds the version in use, which a refused archive must leave alone. The codes seen here
 * are 1 for success, -1 for a failed operation and -1013 for refused arguments. Tests take a
 * snapshot before a call that must change nothing and compare it afterwards, and clear the logger
 * where a count must cover one step only.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CoreLogFixture.h"
#include "CorvellTestSupport.h"
#include "api/corvell.h"
#include "temp_dir.h"
#include "zip_writer.h"

namespace {

namespace fs = std::filesystem;
using corvell::IClientLogger;
using corvell::ICorvell;
using CoreTestSupport::md5Hex;
using CoreTestSupport::snapshot;
using CoreTestSupport::ZipEntry;
using CorvellTest::manifestText;

// The entries of a valid patch archive: the manifest and the files it lists, at the top level.
std::vector<ZipEntry> patchEntries(const std::string& version, const std::map<std::string, std::string>& files,
                                   const std::string& folder = "") {
    // Only the manifest follows the table; the archive holds the libraries in map order. With the
    // folder "patch/" the entries become patch/hotfix.toml and so on, while the names inside the
    // manifest stay bare.
    std::vector<CorvellTest::ManifestEntry> listed;
    std::vector<ZipEntry> entries;
    for (const auto& [name, bytes] : files) {
        listed.push_back({name, md5Hex(bytes)});
    }
    // The table's order; std::map sorts these names differently.
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
        // The position in this list is the sort key: liblumora.so is second by name but last here.
        // A name that is not listed gets end() and sorts after the six.
        static const std::vector<std::string> order = {"libcommon.so", "libwirefly.so", "liborvane.so",
                                                       "librivulet.so", "libprismet.so", "liblumora.so"};
        return std::find(order.begin(), order.end(), a.name) < std::find(order.begin(), order.end(), b.name);
    });
    entries.push_back({folder + "hotfix.toml", manifestText(version, listed)});
    for (const auto& [name, bytes] : files) {
        entries.push_back({folder + name, bytes});
    }
    return entries;
}

class PatchInstallTest : public CorvellTest::CoreLogFixture {
protected:
    fs::path work() const { return dir_.path() / "work"; }
    fs::path root() const { return work() / "nq_core"; }
    fs::path update() const { return root() / "update"; }
    fs::path latest() const { return root() / "latest"; }
    fs::path temp() const { return root() / "temp"; }
    // Only work() exists at the start; nq_core is left out so that tests can tell whether a call
    // created it.
    void SetUp() override {
        CoreLogFixture::SetUp();
        fs::create_directories(work());
    }
    // The archive lies beside work(), not in it, so it cannot show up in a snapshot of work() or
    // of the folders below.
    fs::path archive(const std::string& name, const std::vector<ZipEntry>& entries) {
        const fs::path path = dir_.path() / name;
        CoreTestSupport::writeZip(path, entries);
        return path;
    }
    // The temporary path from work() lives until the full expression ends, so its c_str() is valid
    // for the whole call.
    int install(const fs::path& zip) { return ICorvell::updateSdk(work().c_str(), zip.c_str()); }

    CoreTestSupport::TempDir dir_;
};

TEST_F(PatchInstallTest, AnArchiveWithItsFilesInAFolderIsBrokenAndLeavesUpdateAlone) {
    // A version must already be waiting in update/: only then can the failed install be seen to
    // leave it unchanged.
    ASSERT_EQ(install(archive("first.zip", patchEntries("1.0", {{"liblumora.so", "lumora 1"}}))), 1);
    const auto waiting = snapshot(update());
    logger_.clear();

    const fs::path nested = archive("nested.zip", patchEntries("2.0", {{"liblumora.so", "lumora 2"}}, "patch/"));
    EXPECT_EQ(install(nested), -1);
    EXPECT_EQ(logger_.count("config file " + (temp() / "hotfix.toml").string() + " not exist"), 1u);
    const auto broken = logger_.linesContaining("update file maybe broken. " + nested.string());
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].type, IClientLogger::Error);
    EXPECT_EQ(snapshot(update()), waiting);
    EXPECT_FALSE(fs::exists(temp()));
}

TEST_F(PatchInstallTest, ASecondArchiveReplacesTheFirst) {
    // The first version has libcommon.so and the second does not, so a merge of the two instead of
    // a replacement would leave that file in update/ and fail the comparison below.
    ASSERT_EQ(install(archive("first.zip", patchEntries("1.0", {{"libcommon.so", "common 1"},
                                                                {"liblumora.so", "lumora 1"}}))),
              1);
    // Nothing was waiting yet, so the first install has nothing to report as removed.
    EXPECT_EQ(logger_.count("remove last update."), 0u);
    const auto second = patchEntries("2.0", {{"liblumora.so", "lumora 2"}});
    ASSERT_EQ(install(archive("second.zip", second)), 1);

    // The archive's entry names are the expected relative paths, hotfix.toml included.
    std::map<std::string, std::string> expected;
    for (const auto& entry : second) {
        expected[entry.name] = entry.bytes;
    }
    EXPECT_EQ(snapshot(update()), expected);
    EXPECT_FALSE(fs::exists(temp()));
    const auto removed = logger_.linesContaining("remove last update. " + update().string());
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].type, IClientLogger::Info);
}

TEST_F(PatchInstallTest, BadArgumentsCreateNothing) {
    const fs::path zip = archive("patch.zip", patchEntries("1.0", {{"liblumora.so", "lumora"}}));
    const std::string missingZip = (dir_.path() / "missing.zip").string();
    const std::string missingWork = (dir_.path() / "no-work").string();
    // Named strings keep the buffers alive, because Case stores bare pointers so that it can also
    // carry null.
    const std::string workText = work().string();
    const std::string zipText = zip.string();
    struct Case {
        const char* directory;
        const char* zip;
    } cases[] = {
        {workText.c_str(), missingZip.c_str()},
        {missingWork.c_str(), zipText.c_str()},
        {"", zipText.c_str()},
        {workText.c_str(), ""},
        {nullptr, zipText.c_str()},
        {workText.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        logger_.clear();
        EXPECT_EQ(ICorvell::updateSdk(c.directory, c.zip), -1013);
        EXPECT_EQ(logger_.count("params check failed."), 1u);
    }
    EXPECT_FALSE(fs::exists(root()));
    EXPECT_FALSE(fs::exists(missingWork));
}

TEST_F(PatchInstallTest, ArchivesThatReachOutsideAreRefusedWhole) {
    const fs::path outside = dir_.path() / "outside" / "evil";
    const auto valid = patchEntries("1.0", {{"liblumora.so", "lumora"}});
    // Seen from temp/, "../evil" means nq_core/evil and "../../evil" means work/evil; the absolute
    // path and the symbolic link are two other ways out.
    for (const ZipEntry& bad : std::vector<ZipEntry>{{"../evil", "escaped"},
                                                     {"../../evil", "escaped"},
                                                     {outside.string(), "absolute"},
                                                     {"libcommon.so", "/etc/passwd", ZipEntry::Symlink}}) {
        auto entries = valid;
        // The bad entry comes last, so an extractor that wrote entries as it met them would
        // already have put the valid ones in temp/.
        entries.push_back(bad);
        const fs::path zip = archive("bad.zip", entries);
        logger_.clear();
        EXPECT_EQ(install(zip), -1) << bad.name;
        EXPECT_EQ(logger_.count("zip_extract failed, ret:"), 1u) << bad.name;
        EXPECT_EQ(logger_.count("unzip dir failed. " + zip.string()), 1u) << bad.name;
        EXPECT_FALSE(fs::exists(root() / "evil")) << bad.name;
        EXPECT_FALSE(fs::exists(work() / "evil")) << bad.name;
        EXPECT_FALSE(fs::exists(outside)) << bad.name;
        EXPECT_FALSE(fs::exists(update())) << bad.name;
        // temp/ itself stays after a failed extraction, unlike after a failed manifest check,
        // where it is gone.
        EXPECT_TRUE(fs::is_empty(temp())) << bad.name << ": nothing is written, not even the safe entries";
    }
}

TEST_F(PatchInstallTest, AnArchiveWithAFileItsManifestDoesNotListInstallsNothing) {
    ASSERT_EQ(install(archive("first.zip", patchEntries("1.0", {{"liblumora.so", "lumora 1"}}))), 1);
    // Both folders hold a version, so the test can see that neither the waiting one nor the one in
    // use changes.
    CorvellTest::writeVersionDirectory(latest(), "0.9", {{"liblumora.so", "lumora 0"}});
    const auto waiting = snapshot(update());
    const auto inUse = snapshot(latest());
    for (const ZipEntry& extra : std::vector<ZipEntry>{{"libinjected.so", "anything"},
                                                       {"libwirefly.so", "not listed"},
                                                       {"data/readme.txt", "in a folder"}}) {
        auto entries = patchEntries("2.0", {{"libcommon.so", "common 2"}, {"liblumora.so", "lumora 2"}});
        entries.push_back(extra);
        const fs::path zip = archive("extra.zip", entries);
        logger_.clear();
        EXPECT_EQ(install(zip), -1) << extra.name;
        // The report names the item at the top level of temp/: for data/readme.txt the first path
        // component is data, so the line is about temp/data and not the file inside it.
        const std::string unlisted = (temp() / fs::path(extra.name).begin()->string()).string();
        EXPECT_EQ(logger_.count(unlisted + " not listed in the manifest."), 1u) << extra.name;
        EXPECT_EQ(logger_.count("update file maybe broken. " + zip.string()), 1u) << extra.name;
        EXPECT_EQ(snapshot(update()), waiting) << extra.name;
        EXPECT_EQ(snapshot(latest()), inUse) << extra.name;
        EXPECT_FALSE(fs::exists(temp())) << extra.name;
    }
}

TEST_F(PatchInstallTest, EveryEntryGivesOneDebugLineThatTheClientsFilterDrops) {
    auto entries = patchEntries("1.0", {{"libcommon.so", "common"}, {"liblumora.so", "lumora"}});
    // A folder the manifest does not list: extracted (and logged) entry by entry, then refused.
    entries.push_back({"notes", "", ZipEntry::Directory});
    entries.push_back({"notes/readme.txt", "read me"});
    const fs::path zip = archive("patch.zip", entries);

    ASSERT_EQ(install(zip), -1);
    const auto extracted = logger_.linesContaining("Extracted: ");
    // Three entries from patchEntries and the two added make five lines; the folder has a line of
    // its own.
    ASSERT_EQ(extracted.size(), entries.size());
    // Lines are compared in archive order and by their ending only, so text in front of
    // "Extracted: " is allowed. A folder is logged with a trailing slash, as in temp/notes/.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(extracted[i].type, IClientLogger::Debug);
        const std::string name = entries[i].name + (entries[i].kind == ZipEntry::Directory ? "/" : "");
        const std::string expected = "Extracted: " + (temp() / name).string() + "\n ";
        EXPECT_EQ(extracted[i].text.substr(extracted[i].text.size() - expected.size()), expected);
    }

    IClientLogger::Type client[] = {IClientLogger::Info, IClientLogger::Warning, IClientLogger::Error};
    // The same failing install is repeated with Debug left out. "call updateSdk" must still
    // arrive, which shows that the filter, and not a silent logger, removed the other lines.
    ICorvell::setCallbackLogTypes(client, 3);
    logger_.clear();
    ASSERT_EQ(install(zip), -1);
    EXPECT_EQ(logger_.count("Extracted: "), 0u);
    EXPECT_EQ(logger_.count("call updateSdk"), 1u);
}

TEST_F(PatchInstallTest, RollbackWithoutAVersionFolderRemovesNothing) {
    CoreTestSupport::writeFile(work() / "keep.txt", "mine");
    const auto before = snapshot(work());
    // An existing folder without nq_core, a folder that does not exist and an empty text: all
    // three count as nothing to roll back, hence 1 and not -1013.
    for (const std::string& directory : {work().string(), (dir_.path() / "no-work").string(), std::string()}) {
        logger_.clear();
        EXPECT_EQ(ICorvell::rollbackSdk(directory.c_str()), 1);
        EXPECT_EQ(logger_.count("hotfix work dir is empty."), 1u);
    }
    EXPECT_EQ(snapshot(work()), before);
    EXPECT_FALSE(fs::exists(root()));
}

TEST_F(PatchInstallTest, RollbackDropsUpdateAndTheManifestOfLatestButKeepsItsLibraries) {
    CorvellTest::writeVersionDirectory(latest(), "1.0", {{"libcommon.so", "common"}, {"liblumora.so", "lumora"}});
    CorvellTest::writeVersionDirectory(update(), "2.0", {{"liblumora.so", "lumora 2"}});

    EXPECT_EQ(ICorvell::rollbackSdk(work().c_str()), 1);
    EXPECT_FALSE(fs::exists(update()));
    // hotfix.toml is absent from the expected files. A latest/ without it is refused at load time,
    // as the "no manifest" case in VersionDirectoryTest.cpp shows, so the libraries left behind
    // are not loaded.
    EXPECT_EQ(snapshot(latest()), (std::map<std::string, std::string>{{"libcommon.so", "common"},
                                                                      {"liblumora.so", "lumora"}}));
    // A second rollback finds nothing more to do.
    EXPECT_EQ(ICorvell::rollbackSdk(work().c_str()), 1);
}

TEST_F(PatchInstallTest, TextsThatAreNotUtf8FailWithoutBlockingTheNextCall) {
    const fs::path zip = archive("patch.zip", patchEntries("1.0", {{"liblumora.so", "lumora"}}));
    // Bytes that never occur in UTF-8, an overlong slash, a surrogate, and a sequence cut off
    // before its third byte.
    for (const std::string& bad : {std::string("\xff\xfe"), std::string("dir\xc0\xaf"), std::string("\xed\xa0\x80"),
                                   std::string("cut\xe4\xb8")}) {
        const std::string badDirectory = (work() / bad).string();
        logger_.clear();
        char* version = nullptr;
        EXPECT_EQ(ICorvell::loadSdk(badDirectory.c_str(), &version, ICorvell::Configuration{}), -1);
        EXPECT_EQ(version, nullptr);
        EXPECT_EQ(ICorvell::updateSdk(badDirectory.c_str(), zip.c_str()), -1);
        EXPECT_EQ(ICorvell::updateSdk(work().c_str(), (dir_.path() / bad).c_str()), -1);
        EXPECT_EQ(ICorvell::rollbackSdk(badDirectory.c_str()), -1);
        EXPECT_EQ(logger_.count("loadSdk failed."), 1u);
        // Two, because the bad text is once the directory and once the archive path.
        EXPECT_EQ(logger_.count("updateSdk failed."), 2u);
        EXPECT_EQ(logger_.count("rollbackSdk failed."), 1u);
    }
    // A text in UTF-8 beyond ASCII is a path like any other.
    const fs::path unicode = dir_.path() / "\xe7\x9b\xae\xe5\xbd\x95";
    fs::create_directories(unicode);
    EXPECT_EQ(ICorvell::updateSdk(unicode.c_str(), zip.c_str()), 1);
    EXPECT_TRUE(fs::exists(unicode / "nq_core" / "update" / "liblumora.so"));
}

TEST_F(PatchInstallTest, AnErrorInsideTheLockIsCaughtAndReleasesIt) {
    // A file-system error raised while the lock is held: a folder name longer than any file name.
    const std::string tooLong = (work() / std::string(300, 'n')).string();
    const fs::path zip = archive("patch.zip", patchEntries("1.0", {{"liblumora.so", "lumora"}}));
    EXPECT_EQ(ICorvell::rollbackSdk(tooLong.c_str()), -1);
    EXPECT_EQ(ICorvell::updateSdk(tooLong.c_str(), zip.c_str()), -1);
    EXPECT_EQ(logger_.count("rollbackSdk failed."), 1u);
    EXPECT_EQ(logger_.count("updateSdk failed."), 1u);
    EXPECT_EQ(logger_.count("call rollbackSdk"), 1u);

    // These calls take the lock again after both failures, which is how its release is tested.
    EXPECT_EQ(install(zip), 1);
    EXPECT_EQ(ICorvell::rollbackSdk(work().c_str()), 1);
}

}  // namespace

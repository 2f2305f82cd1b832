/*
 * Exercises CorvellWrapper directly on version folders built on disk. checkLibraryDirectory
 * decides whether a folder matches its manifest and reports its files and version;
 * loadLatestDirectory refuses and deletes a latest/ that breaks the rules; renameUpdateToLatest
 * puts a valid update/ in the place of latest/ or deletes an invalid one. A manifest must list
 * libraries of a fixed table in the table's order, with true lower-case digests, and nothing else
 * may lie in the folder. The libraries here are plain text, and no test completes a load: each
 * call of loadLatestDirectory expects false.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CoreLogFixture.h"
#include "CorvellTestSupport.h"
#include "temp_dir.h"
#include "wrapper/corvell_wrapper.h"

namespace {

namespace fs = std::filesystem;
using CoreTestSupport::md5Hex;
using CoreTestSupport::snapshot;
using CoreTestSupport::writeFile;
using CorvellTest::manifestText;
using CorvellTest::writeVersionDirectory;

// One instance serves the whole test process, so whatever is set on it or its class lasts beyond a
// single test.
corvell::CorvellWrapper& wrapper() { return corvell::CorvellWrapper::instance(); }

// The six names of the table, each with its own text, so that their digests differ and a mixed-up
// file is noticed.
const std::map<std::string, std::string> kLibraries = {
    {"libcommon.so", "common library"},   {"libwirefly.so", "wirefly library"}, {"liborvane.so", "orvane library"},
    {"librivulet.so", "rivulet library"}, {"libprismet.so", "prismet library"}, {"liblumora.so", "lumora library"},
};

// An empty md5 asks for the true digest. A name outside kLibraries then throws std::out_of_range,
// so entries such as libother.so are spelled out by hand.
CorvellTest::ManifestEntry entry(const std::string& name, const std::string& md5 = "") {
    return {name, md5.empty() ? md5Hex(kLibraries.at(name)) : md5};
}

// Paths only: unlike the fixture in PatchInstallTest.cpp, this one creates no folder, so each test
// builds the state it needs.
class VersionDirectoryTest : public CorvellTest::CoreLogFixture {
protected:
    fs::path root() const { return dir_.path() / "nq_core"; }
    fs::path latest() const { return root() / "latest"; }
    fs::path update() const { return root() / "update"; }

    CoreTestSupport::TempDir dir_;
};

TEST_F(VersionDirectoryTest, AManifestWithUtf8TextIsRead) {
    writeVersionDirectory(latest(), "1.2.3", {{"liblumora.so", "lumora"}});
    const std::string manifest = "# \xe8\xa1\xa5\xe4\xb8\x81 \xf0\x9f\x8e\xae\n" +
                                 manifestText("1.2.3-\xe6\xb5\x8b", {{"liblumora.so", md5Hex("lumora")}});
    // Replaces the plain manifest written above; the library stays and its digest is listed again,
    // so only the text differs. The TOML comment holds three-byte and four-byte characters.
    writeFile(latest() / "hotfix.toml", manifest);
    std::vector<std::string> files;
    std::string version;
    ASSERT_TRUE(wrapper().checkLibraryDirectory(latest(), &files, &version));
    EXPECT_EQ(version, "1.2.3-\xe6\xb5\x8b");
}

TEST_F(VersionDirectoryTest, AValidManifestGivesItsFilesInOrderAndItsVersion) {
    writeVersionDirectory(latest(), "1.2.3",
                          {{"libcommon.so", "common"}, {"liborvane.so", "orvane"}, {"liblumora.so", "lumora"}});
    std::vector<std::string> files;
    std::string version;
    ASSERT_TRUE(wrapper().checkLibraryDirectory(latest(), &files, &version));
    EXPECT_EQ(version, "1.2.3");
    // Full paths in the manifest's order, not the bare names it lists.
    EXPECT_EQ(files, (std::vector<std::string>{(latest() / "libcommon.so").string(), (latest() / "liborvane.so").string(),
                                               (latest() / "liblumora.so").string()}));
}

// Each case is a latest/ of its own; each one is invalid, says why, and is deleted at load time.
TEST_F(VersionDirectoryTest, InvalidManifestsAreRefusedWithTheirReasonAndDeleted) {
    struct Case {
        std::string title;
        std::string manifest;  // empty: no manifest at all
        std::string expectedLine;  // "%D" stands for the folder, "%C" for the manifest's path
        // Every library of the table is on disk in each case, so an entry that names one of them
        // is not refused for a missing file.
        std::vector<std::string> libraries = {"libcommon.so", "libwirefly.so", "liborvane.so", "librivulet.so",
                                              "libprismet.so", "liblumora.so"};
    };
    // The same digest in capitals, which is refused because only the lower-case form counts. The
    // cast matters, since std::toupper has undefined behaviour for negative values other than EOF.
    const std::string upper = [] {
        std::string digest = md5Hex(kLibraries.at("liblumora.so"));
        for (char& c : digest) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return digest;
    }();
    const std::string digest = md5Hex(kLibraries.at("liblumora.so"));
    // All six names in order, and then the last one again. With six names in the table and no
    // repeats allowed, a seventh entry can never be valid.
    std::vector<CorvellTest::ManifestEntry> seven;
    for (const auto& name : {"libcommon.so", "libwirefly.so", "liborvane.so", "librivulet.so", "libprismet.so",
                             "liblumora.so", "liblumora.so"}) {
        seven.push_back(entry(name));
    }
    // Refused entries are logged by name, or by full path when the name is accepted but the digest
    // is wrong. In "wrong order" liborvane.so is third in the table and libwirefly.so second, so
    // the step back is blamed on libwirefly.so. A manifest that parses but lacks a value gives the
    // "config invaild" line, while a syntax error, bad UTF-8 or a version that is not a string
    // gives the "Fail to parse" line. A File that is a plain string belongs to the first group, an
    // array element that is no table to the second.
    const std::vector<Case> cases = {
        {"wrong order", manifestText("1", {entry("liborvane.so"), entry("libwirefly.so")}),
         "libwirefly.so library maybe broken."},
        {"duplicate", manifestText("1", {entry("libcommon.so"), entry("libcommon.so")}),
         "libcommon.so library maybe broken."},
        {"unknown name", manifestText("1", {{"libother.so", md5Hex("other")}}), "libother.so library maybe broken."},
        {"name with a folder", manifestText("1", {{"sub/liblumora.so", digest}}),
         "sub/liblumora.so library maybe broken."},
        {"name climbing out", manifestText("1", {{"../liblumora.so", digest}}), "../liblumora.so library maybe broken."},
        {"absolute name", manifestText("1", {{"%A", digest}}), "%A library maybe broken."},
        {"upper-case digest", manifestText("1", {entry("liblumora.so", upper)}),
         "%D/liblumora.so library maybe broken."},
        {"31-character digest", manifestText("1", {entry("liblumora.so", digest.substr(0, 31))}),
         "%D/liblumora.so library maybe broken."},
        {"33-character digest", manifestText("1", {entry("liblumora.so", digest + "0")}),
         "%D/liblumora.so library maybe broken."},
        {"digest of other bytes", manifestText("1", {entry("liblumora.so", md5Hex("other"))}),
         "%D/liblumora.so library maybe broken."},
        {"seven entries", manifestText("1", seven), "liblumora.so library maybe broken."},
        {"no version", "[Hotfix]\n\n[[Hotfix.File]]\nname = \"liblumora.so\"\nmd5 = \"" + digest + "\"\n",
         "hotfix config invaild. %C."},
        {"File not an array", "[Hotfix]\nversion = \"1\"\nFile = \"liblumora.so\"\n", "hotfix config invaild. %C."},
        {"no File", "[Hotfix]\nversion = \"1\"\n", "hotfix config invaild. %C."},
        {"no entries", "[Hotfix]\nversion = \"1\"\nFile = []\n", "hotfix config invaild. %C."},
        {"no Hotfix table", "[Other]\nversion = \"1\"\n", "hotfix config invaild. %C."},
        {"entry without md5", "[Hotfix]\nversion = \"1\"\n[[Hotfix.File]]\nname = \"liblumora.so\"\n",
         "hotfix config invaild. %C."},
        {"empty name", manifestText("1", {{"", digest}}), "hotfix config invaild. %C."},
        {"syntax error", "[Hotfix\nversion = \"1\"\n", "Fail to parse config file:%C."},
        // Bytes that are no UTF-8 never reach the TOML reader (it read past its buffer on the first).
        {"stray continuation bytes", "'\xb3'\xb3", "Fail to parse config file:%C."},
        {"Latin-1 version", "[Hotfix]\nversion = \"1\xe9\"\nFile = []\n", "Fail to parse config file:%C."},
        {"overlong slash", "[Hotfix]\nversion = \"\xc0\xaf\"\nFile = []\n", "Fail to parse config file:%C."},
        {"cut sequence", "[Hotfix]\nversion = \"\xe6\x9c\"\nFile = []\n", "Fail to parse config file:%C."},
        {"version not a text", "[Hotfix]\nversion = 3\nFile = []\n", "Fail to parse config file:%C."},
        {"entry not a table", "[Hotfix]\nversion = \"1\"\nFile = [\"liblumora.so\"]\n",
         "Fail to parse config file:%C."},
        {"no manifest", "", "config file %C not exist"},
    };

    int number = 0;
    for (const Case& c : cases) {
        // Each case has a root of its own, such as case0/nq_core, because the load step deletes
        // the folder and the next case must not meet its remains.
        const fs::path caseRoot = dir_.path() / ("case" + std::to_string(number++)) / "nq_core";
        const fs::path folder = caseRoot / "latest";
        for (const auto& name : c.libraries) {
            writeFile(folder / name, kLibraries.at(name));
        }
        // What the names that point elsewhere would reach: files with the right digest.
        writeFile(folder / "sub" / "liblumora.so", kLibraries.at("liblumora.so"));
        // Reached from latest/ by "../liblumora.so" and, through "%A", by its absolute path. With
        // the right bytes in place, the name alone is the reason for the refusal.
        writeFile(caseRoot / "liblumora.so", kLibraries.at("liblumora.so"));
        const std::string absolute = (caseRoot / "liblumora.so").string();
        // Fills in the marks, including "%A" for the absolute path of the copy beside latest/.
        // Each search starts again at the beginning, so a value must not contain its own mark or
        // the loop would not end.
        auto expand = [&](std::string text) {
            for (const auto& [mark, value] : std::vector<std::pair<std::string, std::string>>{
                     {"%D", folder.string()}, {"%C", (folder / "hotfix.toml").string()}, {"%A", absolute}}) {
                for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
                    text.replace(at, mark.size(), value);
                }
            }
            return text;
        };
        if (!c.manifest.empty()) {
            writeFile(folder / "hotfix.toml", expand(c.manifest));
        }

        logger_.clear();
        // Marker values: a refused folder must leave both results as the caller had them, not half
        // filled.
        std::vector<std::string> files = {"untouched"};
        std::string version = "untouched";
        EXPECT_FALSE(wrapper().checkLibraryDirectory(folder, &files, &version)) << c.title;
        EXPECT_EQ(files, std::vector<std::string>{"untouched"}) << c.title;
        EXPECT_EQ(version, "untouched") << c.title;
        EXPECT_EQ(logger_.count(expand(c.expectedLine)), 1u) << c.title << ": " << expand(c.expectedLine);
        for (const auto& line : logger_.linesContaining(expand(c.expectedLine))) {
            EXPECT_EQ(line.type, corvell::IClientLogger::Info) << c.title;
        }

        // The lines of the check are dropped so that the count below covers the load alone.
        logger_.clear();
        std::string loadVersion;
        EXPECT_FALSE(wrapper().loadLatestDirectory(caseRoot, &loadVersion)) << c.title;
        EXPECT_FALSE(fs::exists(folder)) << c.title;
        EXPECT_EQ(logger_.count("check library dir:" + folder.string() + " failed"), 1u) << c.title;
        // Some manifests name this copy above latest/, so its survival shows that deletion follows
        // the folder and not the listed names.
        EXPECT_TRUE(fs::exists(caseRoot / "liblumora.so")) << c.title << ": nothing outside latest/ is removed";
    }
}

// A listed library finds its neighbours first, so nothing but the manifest and its files may sit
// beside it.
TEST_F(VersionDirectoryTest, AnythingTheManifestDoesNotListMakesTheDirectoryInvalid) {
    struct Case {
        std::string title;
        std::string extra;  // relative to the folder
        bool directory;
    } cases[] = {
        {"a stray file", "notes.txt", false},
        {"a library of the table that is not listed", "libwirefly.so", false},
        {"a library outside the table", "libinjected.so", false},
        {"a folder", "plugins", true},
        {"a hidden file", ".hidden", false},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const fs::path caseRoot = dir_.path() / ("unlisted" + std::to_string(number++)) / "nq_core";
        const fs::path folder = caseRoot / "latest";
        // A folder that would pass on its own, so the extra item is the sole reason for failure.
        // libwirefly.so is refused although the table knows it, because this manifest does not
        // list it.
        writeVersionDirectory(folder, "1.0", {{"libcommon.so", "common"}, {"liblumora.so", "lumora"}});
        if (c.directory) {
            // Even an empty folder is enough to make the directory invalid.
            fs::create_directories(folder / c.extra);
        } else {
            writeFile(folder / c.extra, "extra bytes");
        }
        logger_.clear();
        std::vector<std::string> files = {"untouched"};
        std::string version = "untouched";
        EXPECT_FALSE(wrapper().checkLibraryDirectory(folder, &files, &version));
        EXPECT_EQ(files, std::vector<std::string>{"untouched"});
        EXPECT_EQ(version, "untouched");
        EXPECT_EQ(logger_.count((folder / c.extra).string() + " not listed in the manifest."), 1u);

        std::string loadVersion;
        EXPECT_FALSE(wrapper().loadLatestDirectory(caseRoot, &loadVersion));
        EXPECT_FALSE(fs::exists(folder)) << "nothing of it is loaded";
    }
}

TEST_F(VersionDirectoryTest, ALatestWithAnEmptyVersionIsKeptButNotLoaded) {
    writeVersionDirectory(latest(), "", {{"liblumora.so", "lumora"}});
    std::vector<std::string> files;
    std::string version = "before";
    // The check passes and overwrites "before" with the empty text, so an empty version is a
    // matter for the load and not for the check.
    EXPECT_TRUE(wrapper().checkLibraryDirectory(latest(), &files, &version));
    EXPECT_EQ(version, "");

    const auto before = snapshot(latest());
    std::string loadVersion;
    EXPECT_FALSE(wrapper().loadLatestDirectory(root(), &loadVersion));
    // Unlike a folder that fails the check, this one is not deleted; the load only warns about it.
    EXPECT_EQ(snapshot(latest()), before);
    const auto warnings = logger_.linesContaining("check library dir:" + latest().string() + " failed");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].type, corvell::IClientLogger::Warning);
}

TEST_F(VersionDirectoryTest, AMissingLatestIsReported) {
    // nq_core exists, so what is missing is latest/ itself.
    fs::create_directories(root());
    std::string version;
    EXPECT_FALSE(wrapper().loadLatestDirectory(root(), &version));
    EXPECT_EQ(logger_.count("latest version " + latest().string() + " not exist"), 1u);
}

TEST_F(VersionDirectoryTest, AValidUpdateReplacesLatestCompletely) {
    writeVersionDirectory(latest(), "1.0", {{"libcommon.so", "old common"}, {"liblumora.so", "old lumora"}});
    // stray.txt and libcommon.so are absent from the update, so either would remain if files were
    // copied over the old folder instead of replacing it.
    writeFile(latest() / "stray.txt", "left over");
    writeVersionDirectory(update(), "2.0", {{"liblumora.so", "new lumora"}});
    const auto incoming = snapshot(update());

    wrapper().renameUpdateToLatest(root());

    EXPECT_EQ(snapshot(latest()), incoming);
    EXPECT_FALSE(fs::exists(update()));
    // latest/ is the only thing left in nq_core, so no backup folder stays behind either.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(root()), fs::directory_iterator()),
              std::vector<fs::path>{latest()});
    EXPECT_EQ(logger_.count("try to using version to 2.0."), 1u);
}

TEST_F(VersionDirectoryTest, AnInvalidUpdateIsDeletedAndLatestStaysAsItWas) {
    writeVersionDirectory(latest(), "1.0", {{"liblumora.so", "old lumora"}});
    writeVersionDirectory(update(), "2.0", {{"liblumora.so", "new lumora"}});
    // Written after the manifest, so the listed digest still belongs to the earlier bytes and the
    // check fails.
    writeFile(update() / "liblumora.so", "damaged in transit");
    const auto before = snapshot(latest());

    wrapper().renameUpdateToLatest(root());

    EXPECT_FALSE(fs::exists(update()));
    EXPECT_EQ(snapshot(latest()), before);
    EXPECT_EQ(logger_.count("remove version " + update().string() + "."), 1u);
}

TEST_F(VersionDirectoryTest, WithoutUpdateNothingIsPromoted) {
    writeVersionDirectory(latest(), "1.0", {{"liblumora.so", "lumora"}});
    const auto before = snapshot(root());
    wrapper().renameUpdateToLatest(root());
    EXPECT_EQ(snapshot(root()), before);
    EXPECT_EQ(logger_.count(root().string() + " no uncheck ver"), 1u);
}

// Takes the place of the rename step: moving update/ fails with an I/O error, while every other
// move is carried out, so the way back for latest/ stays open.
void failRenamingUpdate(const fs::path& from, const fs::path& to) {
    if (from.filename() == "update") {
        throw fs::filesystem_error("rename", from, to, std::make_error_code(std::errc::io_error));
    }
    fs::rename(from, to);
}

TEST_F(VersionDirectoryTest, AFailedPromotionPutsLatestBack) {
    writeVersionDirectory(latest(), "1.0", {{"libcommon.so", "old common"}, {"liblumora.so", "old lumora"}});
    writeVersionDirectory(update(), "2.0", {{"liblumora.so", "new lumora"}});
    // Left by a promotion that was cut short.
    writeFile(root() / "latest.backup" / "liblumora.so", "stale");
    // The stale backup has other bytes than latest/, so restoring it by mistake would show up when
    // this snapshot is compared.
    const auto latestBefore = snapshot(latest());
    const auto updateBefore = snapshot(update());

    corvell::CorvellWrapper::setRenameForTest(&failRenamingUpdate);
    wrapper().renameUpdateToLatest(root());
    // Null brings back the ordinary rename. This has to happen before the second promotion below
    // and before other tests, since the hook is set on the class.
    corvell::CorvellWrapper::setRenameForTest(nullptr);

    EXPECT_EQ(snapshot(latest()), latestBefore);
    // The update is kept as well, which is what lets the promotion be tried again below.
    EXPECT_EQ(snapshot(update()), updateBefore);
    EXPECT_FALSE(fs::exists(root() / "latest.backup"));
    const auto errors = logger_.linesContaining("rename directory failed");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].type, corvell::IClientLogger::Error);

    // The next promotion, with nothing failing, goes through.
    wrapper().renameUpdateToLatest(root());
    EXPECT_EQ(snapshot(latest()), updateBefore);
    EXPECT_FALSE(fs::exists(update()));
    EXPECT_FALSE(fs::exists(root() / "latest.backup"));
}

}  // namespace

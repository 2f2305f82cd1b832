// Loading runs once per process, so every case here runs the probe program in a process of its
// own, over a fixture installation, and reads what it printed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CorvellTestSupport.h"
#include "process.h"
#include "temp_dir.h"
#include "zip_writer.h"

namespace {

namespace fs = std::filesystem;
using CoreTestSupport::readFile;
using CoreTestSupport::snapshot;
using CorvellTest::writeVersionDirectory;

const fs::path kFixtures = CORVELL_FIXTURES;
const fs::path kInstall = kFixtures / "install";
// This installation has no liblumora.so to fall back on, which is what makes a load from it fail
// with -5. Like the other two it needs its own core_load_probe, since runProbe starts the program
// from the installation it is given.
const fs::path kBareInstall = kFixtures / "install_bare";
const fs::path kRealInstall = kFixtures / "install_real";

// The bytes of a fixture library: "install" holds the installed set, "patch" a patched set,
// "patch_nobrief", "patch_nofactory", "patch_nullfactory" and "patch_unresolved" one library each.
std::string library(const std::string& folder, const std::string& name) {
    const fs::path path = kFixtures / folder / name;
    EXPECT_TRUE(fs::exists(path)) << path;
    return readFile(path);
}

// What one probe process left behind. The queries below search its lines by prefix or fragment, so
// a test can match a message without knowing what precedes it on the line. exitCode keeps -1 until
// runProbe fills it in.
struct ProbeRun {
    int exitCode = -1;
    std::vector<std::string> lines;

    // Anchoring at the start of the line separates the probe's own results from log text:
    // starting("load ") finds "load 1 [...]" but not a "log ..." line that mentions "load
    // library:". The lines keep their order, so a test can compare the first and second load by
    // index.
    std::vector<std::string> starting(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& line : lines) {
            if (line.compare(0, prefix.size(), prefix) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }
    // Index of the first line that contains `fragment`, or -1.
    int find(const std::string& fragment) const {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(fragment) != std::string::npos) {
                return static_cast<int>(i);
            }
        }
        // The -1 works with the order checks below: they start at previous = -1 and demand a
        // greater index, so a line that was never printed fails them too.
        return -1;
    }
    std::size_t count(const std::string& fragment) const {
        std::size_t n = 0;
        for (const auto& line : lines) {
            n += line.find(fragment) != std::string::npos;
        }
        return n;
    }
    // The folder each core library was mapped from.
    std::map<std::string, fs::path> objects() const {
        std::map<std::string, fs::path> found;
        for (const auto& line : starting("object ")) {
            // The prefix "object " is seven characters long, so the rest is the library's path.
            // Keying by file name is what exposes a second copy of a library mapped from another
            // folder: its name is then already in the map.
            const fs::path path = line.substr(7);
            EXPECT_EQ(found.count(path.filename().string()), 0u) << "mapped twice: " << line;
            found[path.filename().string()] = path.parent_path();
        }
        return found;
    }
    std::string dump() const {
        std::string text;
        for (const auto& line : lines) {
            text += line + "\n";
        }
        return text;
    }
};

ProbeRun runProbe(const fs::path& install, const std::vector<std::string>& arguments) {
    // A library loaded by plain name is looked for in the installation only, as for an installed
    // client; the sanitizer run points LD_LIBRARY_PATH at the build's own core libraries.
    const auto result = CoreTestSupport::runProgram((install / "core_load_probe").string(), arguments,
                                                    {{"LD_LIBRARY_PATH", install.string()}});
    ProbeRun run;
    run.exitCode = result.exitCode;
    std::size_t start = 0;
    // Splits the output at line breaks without adding an empty last line: "a\nb\n" gives "a" and
    // "b", as start then equals the size and the loop ends. Text after the last break is kept as a
    // line too.
    while (start < result.output.size()) {
        const std::size_t end = result.output.find('\n', start);
        run.lines.push_back(
            result.output.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? result.output.size() : end + 1;
    }
    return run;
}

// The order matters: the full-patch test expects the load messages in this sequence, with the
// implementation, liblumora.so, last. libcorvell.so is left out because it must come from the
// installation in every case; expectMapped checks it separately.
const std::vector<std::string> kSix = {"libcommon.so",  "libwirefly.so", "liborvane.so",
                                       "librivulet.so", "libprismet.so", "liblumora.so"};

// Gives each test its own work folder, so patches left on disk by one test cannot reach another.
// SetUp creates only work/, so a test that writes no patch starts without latest/ and update/.
// Tests prepare these folders, run the probe, then check its output, the folders its libraries
// were mapped from and the files left behind.
class CoreLoadTest : public ::testing::Test {
protected:
    fs::path work() const { return dir_.path() / "work"; }
    fs::path root() const { return work() / "nq_core"; }
    fs::path latest() const { return root() / "latest"; }
    fs::path update() const { return root() / "update"; }
    void SetUp() override { fs::create_directories(work()); }

    // The client's order: its filter, its logger, then the load.
    ProbeRun load(const std::vector<std::string>& after = {"objects"}, const fs::path& install = kInstall) {
        // The probe carries out its arguments in order, so whatever after holds runs in the same
        // process once the load is done. A caller that goes on to expectMapped must keep "objects"
        // in after, as that command prints the lines it reads.
        std::vector<std::string> arguments = {"types", "123", "sink", "load", work().string()};
        arguments.insert(arguments.end(), after.begin(), after.end());
        ProbeRun run = runProbe(install, arguments);
        // An exit code of 0 says that the probe ran through, not that the load succeeded: a load
        // answering -5 also ends with 0. Callers check the "load" line for that.
        EXPECT_EQ(run.exitCode, 0) << run.dump();
        return run;
    }
    // Every core library mapped from the installation except those named, which came from latest/.
    void expectMapped(const ProbeRun& run, const std::vector<std::string>& fromLatest,
                      const fs::path& install = kInstall) {
        const auto objects = run.objects();
        // ASSERT leaves only this helper, not the test that called it; it is needed because the
        // at() below would throw for a library that is absent.
        ASSERT_EQ(objects.count("libcorvell.so"), 1u) << run.dump();
        EXPECT_EQ(objects.at("libcorvell.so"), fs::canonical(install)) << run.dump();
        for (const auto& name : kSix) {
            ASSERT_EQ(objects.count(name), 1u) << name << " not mapped\n" << run.dump();
            const bool patched = std::find(fromLatest.begin(), fromLatest.end(), name) != fromLatest.end();
            EXPECT_EQ(objects.at(name), patched ? fs::weakly_canonical(latest()) : fs::canonical(install))
                << name << "\n"
                << run.dump();
        }
    }

    CoreTestSupport::TempDir dir_;
};

TEST_F(CoreLoadTest, ALatestListingOnlyTheImplementationTakesTheRestFromTheInstallation) {
    writeVersionDirectory(latest(), "2.0.0", {{"liblumora.so", library("patch", "liblumora.so")}});
    const ProbeRun run = load();
    EXPECT_EQ(run.count("load 1 [patch-lumora]"), 1u) << run.dump();
    expectMapped(run, {"liblumora.so"});
}

TEST_F(CoreLoadTest, AFullPatchIsLoadedWholeFromLatest) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& name : kSix) {
        files.push_back({name, library("patch", name)});
    }
    writeVersionDirectory(latest(), "2.0.0", files);
    const ProbeRun run = load();
    EXPECT_EQ(run.count("load 1 [patch-lumora]"), 1u) << run.dump();
    expectMapped(run, kSix);
    // One line per library, in the table's order.
    int previous = -1;
    for (const auto& name : kSix) {
        const int at = run.find("load library:" + (latest() / name).string() + " succ.");
        EXPECT_GT(at, previous) << name << "\n" << run.dump();
        previous = at;
    }
}

TEST_F(CoreLoadTest, AValidUpdateReplacesLatestAtTheNextLoad) {
    // The old patch's library has no brief version, so "patch-lumora" in the result can only come
    // from the update. stray.txt is not part of the update: if promotion merged the folders
    // instead of replacing latest/, it would survive and the snapshots would differ.
    writeVersionDirectory(latest(), "1.0", {{"liblumora.so", library("patch_nobrief", "liblumora.so")}});
    CoreTestSupport::writeFile(latest() / "stray.txt", "from the old patch");
    writeVersionDirectory(update(), "2.0",
                          {{"libcommon.so", library("patch", "libcommon.so")},
                           {"liblumora.so", library("patch", "liblumora.so")}});
    const auto incoming = snapshot(update());

    const ProbeRun run = load();
    EXPECT_EQ(run.count("load 1 [patch-lumora]"), 1u) << run.dump();
    EXPECT_EQ(snapshot(latest()), incoming);
    EXPECT_FALSE(fs::exists(update()));
    expectMapped(run, {"libcommon.so", "liblumora.so"});
}

TEST_F(CoreLoadTest, AnInvalidUpdateIsDeletedAndLatestStaysByteIdentical) {
    writeVersionDirectory(latest(), "1.0", {{"liblumora.so", library("patch", "liblumora.so")}});
    writeVersionDirectory(update(), "2.0", {{"liblumora.so", library("patch_nobrief", "liblumora.so")}});
    // Overwrites the manifest with a table header that is never closed, so it cannot be parsed.
    CoreTestSupport::writeFile(update() / "hotfix.toml", "[Hotfix\n");
    const auto before = snapshot(latest());

    const ProbeRun run = load();
    EXPECT_FALSE(fs::exists(update()));
    EXPECT_EQ(snapshot(latest()), before);
    EXPECT_EQ(run.count("remove version " + update().string() + "."), 1u) << run.dump();
    expectMapped(run, {"liblumora.so"});
}

TEST_F(CoreLoadTest, ASecondLoadAnswersWithTheSameTextEvenForAnotherFolder) {
    writeVersionDirectory(latest(), "1.0", {{"liblumora.so", library("patch", "liblumora.so")}});
    CoreTestSupport::TempDir other;
    writeVersionDirectory(other.path() / "nq_core" / "latest", "9.0",
                          {{"liblumora.so", library("patch_nobrief", "liblumora.so")}});
    const ProbeRun run = load({"load", other.path().string(), "objects"});

    const auto results = run.starting("load ");
    ASSERT_EQ(results.size(), 2u) << run.dump();
    // "load 1 [patch-lumora]" is exactly 21 characters. What follows it is covered only by the
    // next check, which compares the two whole lines.
    EXPECT_EQ(results[0].substr(0, 21), "load 1 [patch-lumora]");
    EXPECT_EQ(results[1], results[0]) << "same text at the same place";
    EXPECT_EQ(run.count("sdk has loaded."), 1u);
    EXPECT_TRUE(fs::exists(other.path() / "nq_core" / "latest" / "hotfix.toml"))
        << "the other folder is not read";
    expectMapped(run, {"liblumora.so"});
}

TEST_F(CoreLoadTest, TheVersionIsTheLastBriefVersionElseTheManifestsElseTheInstalledOne) {
    const std::string longVersion(100, 'v');
    // Row by row: liblumora.so loads after libcommon.so, so its "patch-lumora" wins; with none in
    // liblumora.so the earlier "patch-common" stands; with no brief version in the patch the
    // manifest's "7.7.7" is used; without a patch the installed implementation's own is. In the
    // long row, 100 characters are cut to the first 63.
    struct Case {
        std::string title;
        std::string manifestVersion;
        std::vector<std::pair<std::string, std::string>> files;  // (name, fixture folder)
        std::string expected;
    } cases[] = {
        {"brief versions of the loaded libraries",
         "1.0",
         {{"libcommon.so", "patch"}, {"liblumora.so", "patch"}},
         "patch-lumora"},
        {"the implementation without a brief version",
         "1.0",
         {{"libcommon.so", "patch"}, {"liblumora.so", "patch_nobrief"}},
         "patch-common"},
        {"no brief version at all", "7.7.7", {{"liblumora.so", "patch_nobrief"}}, "7.7.7"},
        {"a long manifest version",
         longVersion,
         {{"liblumora.so", "patch_nobrief"}},
         longVersion.substr(0, 63)},
        {"no patch", "", {}, "installed-lumora"},
    };
    for (const Case& c : cases) {
        // Each row runs in a new process but over the same work folder, so the previous row's
        // patch has to go. The last row writes nothing and so runs without a latest/ at all.
        fs::remove_all(root());
        if (!c.files.empty()) {
            std::vector<std::pair<std::string, std::string>> files;
            for (const auto& [name, folder] : c.files) {
                files.push_back({name, library(folder, name)});
            }
            writeVersionDirectory(latest(), c.manifestVersion, files);
        }
        const ProbeRun run = load({"version"});
        EXPECT_EQ(run.count("load 1 [" + c.expected + "]"), 1u) << c.title << "\n" << run.dump();
        EXPECT_EQ(run.count("sdk load succ version:" + c.expected + "."), 1u) << c.title;
        // Asked later, the version is the implementation's own.
        EXPECT_EQ(run.count("meta getSdkVersion"), 1u) << c.title;
    }
}

TEST_F(CoreLoadTest, AnImplementationWithoutAUsableFactoryFallsBackToTheInstalledOne) {
    struct Case {
        std::string folder;
        std::string line;
    } cases[] = {
        {"patch_nofactory", "get func corvellCreateCorvellMeta failed.\\n"},
        {"patch_nullfactory", "create corvell_meta failed.\\n"},
    };
    // In both rows liblumora.so itself can be mapped and only its factory fails: in one the
    // function is not found, in the other it yields no object. The expected text ends in a
    // backslash and an n as two characters; a real line break would have been split off by
    // runProbe.
    for (const Case& c : cases) {
        fs::remove_all(root());
        writeVersionDirectory(latest(), "3.0",
                              {{"libcommon.so", library("patch", "libcommon.so")},
                               {"liblumora.so", library(c.folder, "liblumora.so")}});
        const ProbeRun run = load();
        EXPECT_EQ(run.count(c.line), 1u) << c.folder << "\n" << run.dump();
        EXPECT_EQ(run.count("load library failed. " + (latest() / "liblumora.so").string()), 1u) << c.folder;
        EXPECT_EQ(run.count("load origin core library."), 1u) << c.folder;
        EXPECT_EQ(run.count("load 1 [installed-lumora]"), 1u) << c.folder << "\n" << run.dump();
        // The implementation library alone is closed again; the patched library before it stays.
        expectMapped(run, {"libcommon.so"});
    }
}

TEST_F(CoreLoadTest, AFailingFallbackReturnsMinusFiveAndLeavesTheCallersPointer) {
    const ProbeRun run = runProbe(kBareInstall, {"types", "0123", "sink", "load", work().string(), "create",
                                                 "version", "load", work().string()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.starting("load "), (std::vector<std::string>{"load -5 (untouched)", "load -5 (untouched)"}))
        << run.dump();
    // The six lines match the three messages counted below, two of each. That both loads leave
    // theirs shows that a failed load is not remembered as done: the second call tries again.
    EXPECT_EQ(run.count("log 3 "), 6u) << run.dump();
    EXPECT_EQ(run.count("load sdk failed."), 2u);
    EXPECT_EQ(run.count("load liblumora.so failed. 2 liblumora.so: cannot open shared object file"), 2u)
        << run.dump();
    EXPECT_EQ(run.count("create null"), 1u);
    EXPECT_EQ(run.count("version []"), 1u);
    EXPECT_EQ(run.count("sdk not load."), 2u);
}

TEST_F(CoreLoadTest, ALoadThatStopsPartWayKeepsWhatItLoadedAndTheInstalledImplementationBindsToIt) {
    // liborvane.so passes the manifest check but refers to a symbol that nothing defines, so
    // loading it fails. The patch is given up at that point: its liblumora.so is listed too, yet
    // the implementation comes from the installation.
    writeVersionDirectory(latest(), "4.0",
                          {{"libcommon.so", library("patch", "libcommon.so")},
                           {"libwirefly.so", library("patch", "libwirefly.so")},
                           {"liborvane.so", library("patch_unresolved", "liborvane.so")},
                           {"liblumora.so", library("patch", "liblumora.so")}});
    const auto before = snapshot(latest());
    const ProbeRun run = load();
    EXPECT_EQ(run.count("load library:" + (latest() / "libwirefly.so").string() + " succ."), 1u)
        << run.dump();
    EXPECT_EQ(run.count("fixtureMissingSymbol"), 1u) << run.dump();
    EXPECT_EQ(run.count("load library failed. " + (latest() / "liborvane.so").string()), 1u);
    // The patch's version is not reported for the installed implementation.
    EXPECT_EQ(run.count("load 1 [installed-lumora]"), 1u) << run.dump();
    expectMapped(run, {"libcommon.so", "libwirefly.so"});
    EXPECT_EQ(snapshot(latest()), before) << "a directory that passed its check is kept";
}

// The same failures with the real core libraries, whose protocol registrations abort a process
// that maps a second copy of them after closing the first.
TEST_F(CoreLoadTest, APatchOfRealLibrariesThatStopsPartWayStillStartsTheInstalledCoreAtEveryStart) {
    const auto real = [](const std::string& name) { return readFile(kRealInstall / name); };
    // The string is split after \x7f because E is a hexadecimal digit and would otherwise be read
    // as part of the escape. The file starts like a library but is none, so it passes the manifest
    // check and fails only when it is loaded.
    writeVersionDirectory(latest(), "5.0",
                          {{"libcommon.so", real("libcommon.so")},
                           {"libwirefly.so", real("libwirefly.so")},
                           {"liborvane.so", std::string("\x7f" "ELF but not a library")}});
    const auto before = snapshot(latest());
    const std::string failed = "load library failed. " + (latest() / "liborvane.so").string();
    // Two starts over the same directory, the first loading twice.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        // On the first start load() issues one load and the extra arguments a second, hence two
        // results there and one on the next start. The failure is still logged once, because the
        // second load answers from the first.
        const ProbeRun run = start == 0 ? load({"load", work().string(), "version", "objects"}, kRealInstall)
                                        : load({"version", "objects"}, kRealInstall);
        ASSERT_EQ(run.exitCode, 0) << run.dump();
        EXPECT_EQ(run.count(failed), 1u) << run.dump();
        EXPECT_EQ(run.count("load origin core library."), 1u) << run.dump();
        const auto results = run.starting("load ");
        ASSERT_EQ(results.size(), start == 0 ? 2u : 1u) << run.dump();
        EXPECT_EQ(results[0].compare(0, 7, "load 1 "), 0) << run.dump();
        EXPECT_EQ(results.back(), results[0]);
        EXPECT_EQ(run.starting("version [corvell:").size(), 1u) << run.dump();
        expectMapped(run, {"libcommon.so", "libwirefly.so"}, kRealInstall);
        EXPECT_EQ(snapshot(latest()), before);
    }
}

// The client asks for info, warning and error before its logger and the load; the real core then
// sends it none of its debug records.
TEST_F(CoreLoadTest, TheRealCoreSendsTheClientOnlyTheTypesItAskedFor) {
    // The first row is the control: with type 0 asked for, debug records do arrive, so their
    // absence in the second is the filter's work and not a silent core.
    struct Case {
        std::string types;
        bool debug;
    } cases[] = {{"0123", true}, {"123", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.types);
        const ProbeRun run =
            runProbe(kRealInstall, {"types", c.types, "sink", "load", work().string(), "create"});
        ASSERT_EQ(run.exitCode, 0) << run.dump();
        ASSERT_EQ(run.count("create object"), 1u) << run.dump();
        size_t core = 0, coreDebug = 0;
        for (const auto& line : run.starting("log ")) {
            // The core's records start with the date ("log 0 [2026-12-17 ..."), corvell's own
            // lines with their type ("log 0 [0][...").
            if (line.size() > 11 && line[6] == '[' && line[11] == '-') {
                ++core;
                coreDebug += line.compare(0, 6, "log 0 ") == 0;
            }
        }
        // Without this the row that expects no debug records would also pass if the core had
        // logged nothing at all.
        EXPECT_GT(core, 0u) << run.dump();
        EXPECT_EQ(coreDebug > 0, c.debug) << run.dump();
    }
}

TEST_F(CoreLoadTest, ARealPatchArchiveWithAnUnlistedFileIsRefusedWhileThePatchInUseRuns) {
    const auto real = [](const std::string& name) { return readFile(kRealInstall / name); };
    writeVersionDirectory(latest(), "7.0", {{"libcommon.so", real("libcommon.so")}});
    const fs::path zip = dir_.path() / "patch.zip";
    // Both listed libraries are present with a matching MD5, and libextra.so is a copy of a real
    // library, so the missing entry in the manifest is the only ground for refusal.
    CoreTestSupport::writeZip(
        zip, {{"hotfix.toml", CorvellTest::manifestText(
                                  "8.0", {{"libcommon.so", CoreTestSupport::md5Hex(real("libcommon.so"))},
                                          {"liblumora.so", CoreTestSupport::md5Hex(real("liblumora.so"))}})},
              {"libcommon.so", real("libcommon.so")},
              {"liblumora.so", real("liblumora.so")},
              {"libextra.so", real("libwirefly.so")}});
    // update/ is filled after this start's promotion, so the load leaves it where it is.
    const ProbeRun first = load({"objects"}, kRealInstall);
    expectMapped(first, {"libcommon.so"}, kRealInstall);
    writeVersionDirectory(update(), "7.5", {{"libcommon.so", real("libcommon.so")}});
    const auto inUse = snapshot(latest());
    const auto waiting = snapshot(update());

    const ProbeRun run = runProbe(kRealInstall, {"types", "123", "sink", "update", work().string(), zip.string()});
    EXPECT_EQ(run.exitCode, 0) << run.dump();
    EXPECT_EQ(run.count("update -1"), 1u) << run.dump();
    // The archive is unpacked into temp/ under the root and checked there, which is why the
    // message names that path. The refused archive thus reaches neither latest/ nor update/, and
    // temp/ is removed afterwards.
    EXPECT_EQ(run.count((root() / "temp" / "libextra.so").string() + " not listed in the manifest."), 1u)
        << run.dump();
    EXPECT_EQ(snapshot(latest()), inUse);
    EXPECT_EQ(snapshot(update()), waiting);
    EXPECT_FALSE(fs::exists(root() / "temp"));
}

TEST_F(CoreLoadTest, AnImplementationWithoutAFactoryIsClosedAloneAndTheRealLibrariesItPulledInStay) {
    // Only the implementation is patched. The real libraries it needs are mapped along with it,
    // from the installation, and must still be there when the installed implementation follows.
    writeVersionDirectory(latest(), "6.0",
                          {{"liblumora.so", library("patch_real_nofactory", "liblumora.so")}});
    const ProbeRun run = load({"version", "objects"}, kRealInstall);
    ASSERT_EQ(run.exitCode, 0) << run.dump();
    EXPECT_EQ(run.count("get func corvellCreateCorvellMeta failed.\\n"), 1u) << run.dump();
    EXPECT_EQ(run.count("load origin core library."), 1u) << run.dump();
    EXPECT_EQ(run.starting("version [corvell:").size(), 1u) << run.dump();
    // The empty list asks for all six from the installation. A patched liblumora.so left mapped
    // would appear as a second object of the same name and fail in objects().
    expectMapped(run, {}, kRealInstall);
}

TEST_F(CoreLoadTest, AnInvalidLatestIsDeletedAndTheInstalledCoreIsLoaded) {
    writeVersionDirectory(latest(), "1.0", {{"liblumora.so", library("patch", "liblumora.so")}});
    // Replaces the library after its manifest was written, so the recorded checksum no longer
    // matches the file.
    CoreTestSupport::writeFile(latest() / "liblumora.so", library("patch_nobrief", "liblumora.so"));
    const ProbeRun run = load();
    EXPECT_FALSE(fs::exists(latest()));
    EXPECT_EQ(run.count("check library dir:" + latest().string() + " failed"), 1u) << run.dump();
    EXPECT_EQ(run.count("load 1 [installed-lumora]"), 1u);
    expectMapped(run, {});
}

TEST_F(CoreLoadTest, ALatestWithAnEmptyVersionIsKeptAndTheInstalledCoreIsLoaded) {
    // The files match their manifest and only the version is empty. That makes the patch unusable
    // but not invalid, so unlike in the test above the folder is not deleted.
    writeVersionDirectory(latest(), "", {{"liblumora.so", library("patch", "liblumora.so")}});
    const auto before = snapshot(latest());
    const ProbeRun run = load();
    EXPECT_EQ(snapshot(latest()), before);
    EXPECT_EQ(run.count("load 1 [installed-lumora]"), 1u) << run.dump();
    expectMapped(run, {});
}

TEST_F(CoreLoadTest, WithoutAWorkFolderTheInstalledCoreIsLoaded) {
    // An empty path and a path that does not exist end alike: there is no patch to use, the
    // missing folder is not created, and the load still succeeds.
    for (const std::string& folder : {std::string(), (dir_.path() / "missing").string()}) {
        const ProbeRun run = runProbe(kInstall, {"types", "123", "sink", "load", folder, "objects"});
        EXPECT_EQ(run.count("load 1 [installed-lumora]"), 1u) << run.dump();
        EXPECT_EQ(run.count("load origin core library."), 1u);
        EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
        expectMapped(run, {});
    }
}

TEST_F(CoreLoadTest, WhatTheClientSetBeforeAndAfterTheLoadReachesTheImplementation) {
    struct Case {
        std::string title;
        // Position decides the outcome: a logger or a non-empty filter given before "load" is kept
        // and handed over during it, while a UTC switch given then is not, so {"utc", "load", "W",
        // "utc"} leads to one setUtcTime call, not two.
        std::vector<std::string> commands;   // "W" stands for the work folder
        std::vector<std::string> metaCalls;  // in order
        bool logLinesAfterLoad;
    } cases[] = {
        {"filter and logger before the load",
         {"types", "123", "sink", "load", "W", "create"},
         {"meta setCallbackLogTypes 3 [123]", "meta setCallbackLog set", "meta createCorvell",
          "meta releaseCorvell"},
         true},
        {"an empty filter before the load is not forwarded",
         {"types", "-", "sink", "load", "W", "create"},
         {"meta setCallbackLog set", "meta createCorvell", "meta releaseCorvell"},
         false},
        {"an empty filter after the load is forwarded and silences corvell",
         {"sink", "load", "W", "types", "-", "create"},
         {"meta setCallbackLog set", "meta setCallbackLogTypes 0 []", "meta createCorvell",
          "meta releaseCorvell"},
         false},
        {"a logger set after the load reaches it at once",
         {"types", "23", "load", "W", "sink", "nosink"},
         {"meta setCallbackLogTypes 2 [23]", "meta setCallbackLog set", "meta setCallbackLog null"},
         false},
        {"a UTC switch before the load is lost, after it forwarded",
         {"utc", "load", "W", "utc"},
         {"meta setUtcTime 1"},
         false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments;
        for (const auto& command : c.commands) {
            arguments.push_back(command == "W" ? work().string() : command);
        }
        const ProbeRun run = runProbe(kInstall, arguments);
        ASSERT_EQ(run.exitCode, 0) << c.title;
        // Counting catches a call that the table does not list; the loop below then checks
        // presence and order. "meta getSdkVersion" is outside the three prefixes and so does not
        // disturb the count.
        EXPECT_EQ(run.starting("meta set").size() + run.starting("meta create").size() +
                      run.starting("meta release").size(),
                  c.metaCalls.size())
            << c.title << "\n"
            << run.dump();
        int previous = -1;
        for (const auto& call : c.metaCalls) {
            const int at = run.find(call);
            EXPECT_GT(at, previous) << c.title << ": " << call << "\n" << run.dump();
            previous = at;
        }
        const int loaded = run.find("load 1 ");
        ASSERT_GE(loaded, 0) << c.title << "\n" << run.dump();
        // What the load forwards, it forwards before it reports success.
        if (c.title == "filter and logger before the load") {
            EXPECT_LT(run.find("meta setCallbackLog set"), run.find("sdk load succ version:"));
        }
        bool logAfterLoad = false;
        for (std::size_t i = static_cast<std::size_t>(loaded) + 1; i < run.lines.size(); ++i) {
            logAfterLoad |= run.lines[i].compare(0, 4, "log ") == 0;
        }
        EXPECT_EQ(logAfterLoad, c.logLinesAfterLoad) << c.title << "\n" << run.dump();
    }
}

TEST_F(CoreLoadTest, ADirectoryThatIsNotUtf8FailsAndTheNextLoadStillRuns) {
    writeVersionDirectory(latest(), "1.0", {{"liblumora.so", library("patch", "liblumora.so")}});
    // The bytes 0xff and 0xfe never occur in UTF-8, so the path is not valid text. The call
    // answers -1 and does not count as the one load of this process: the next call still reads the
    // disk and loads the patch.
    const ProbeRun run = runProbe(
        kInstall, {"types", "123", "sink", "load", (work() / "\xff\xfe").string(), "load", work().string()});
    EXPECT_EQ(run.starting("load ").size(), 2u) << run.dump();
    EXPECT_EQ(run.starting("load ")[0], "load -1 (untouched)");
    EXPECT_EQ(run.starting("load ")[1].substr(0, 21), "load 1 [patch-lumora]");
    EXPECT_EQ(run.count("log 3 "), 1u) << run.dump();
    EXPECT_EQ(run.count("loadSdk failed."), 1u);
}

TEST_F(CoreLoadTest, ARollbackKeepsTheLoadedPatchOnDiskAndTheNextStartUsesTheInstalledCore) {
    writeVersionDirectory(latest(), "1.0",
                          {{"libcommon.so", library("patch", "libcommon.so")},
                           {"liblumora.so", library("patch", "liblumora.so")}});
    writeVersionDirectory(update(), "2.0", {{"liblumora.so", library("patch", "liblumora.so")}});
    // update/ is promoted by this load, then rolled back while its libraries are in use.
    const ProbeRun first = load({"rollback", work().string(), "objects"});
    EXPECT_EQ(first.count("rollback 1"), 1u) << first.dump();
    EXPECT_EQ(first.count("try to using version to 2.0."), 1u) << first.dump();
    EXPECT_FALSE(fs::exists(latest() / "libcommon.so")) << "the promoted update replaced latest/ whole";
    EXPECT_FALSE(fs::exists(update()));
    // The rollback takes away the manifest but leaves the library, which this process has mapped.
    // Without a manifest latest/ cannot be used, so the next start deletes it and loads the
    // installed core.
    EXPECT_FALSE(fs::exists(latest() / "hotfix.toml"));
    EXPECT_TRUE(fs::exists(latest() / "liblumora.so"));
    expectMapped(first, {"liblumora.so"});

    const ProbeRun second = load();
    EXPECT_FALSE(fs::exists(latest()));
    EXPECT_EQ(second.count("load 1 [installed-lumora]"), 1u) << second.dump();
    expectMapped(second, {});
}

TEST_F(CoreLoadTest, APatchInstalledWhileLoadedWaitsForTheNextStart) {
    const std::string lumora = library("patch", "liblumora.so");
    const fs::path zip = dir_.path() / "patch.zip";
    CoreTestSupport::writeZip(
        zip, {{"hotfix.toml",
               CorvellTest::manifestText("5.0", {{"liblumora.so", CoreTestSupport::md5Hex(lumora)}})},
              {"liblumora.so", lumora}});
    // The update comes after the load, so the running process keeps the installed libraries and
    // the patch is only placed in update/. The second start promotes it to latest/ before loading.
    const ProbeRun first = load({"update", work().string(), zip.string(), "objects"});
    EXPECT_EQ(first.count("load 1 [installed-lumora]"), 1u) << first.dump();
    EXPECT_EQ(first.count("update 1"), 1u) << first.dump();
    EXPECT_TRUE(fs::exists(update() / "liblumora.so"));
    expectMapped(first, {});

    const ProbeRun second = load();
    EXPECT_EQ(second.count("load 1 [patch-lumora]"), 1u) << second.dump();
    EXPECT_FALSE(fs::exists(update()));
    expectMapped(second, {"liblumora.so"});
}

}  // namespace

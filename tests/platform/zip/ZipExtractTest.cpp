/*
 * Checks zip_extract against archives that each test writes into a fresh temporary folder. The
 * fixture keeps the archive and the target folder side by side there, so an entry that climbs out
 * of the target lands where a test can find it. The tests follow the stages of an extraction:
 * arguments and opening, the check of all entries, then writing with a callback for each entry.
 * Each failure has its own result code, and what remains on disk is checked where it matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "zip/zip_extract.h"
#include "zip_writer.h"

namespace {

namespace fs = std::filesystem;
using CoreTestSupport::ZipEntry;

// The path goes into the vector passed as arg; returning 0 lets the extraction go on.
int recordPath(const char* path, void* arg) {
    static_cast<std::vector<std::string>*>(arg)->push_back(path);
    return 0;
}

class ZipExtractTest : public ::testing::Test {
protected:
    fs::path archive() const { return dir_.path() / "patch.zip"; }
    fs::path target() const { return dir_.path() / "out"; }
    // The target exists and is empty before each test, which the is_empty check for refused
    // archives relies on.
    void SetUp() override { fs::create_directory(target()); }

    CoreTestSupport::TempDir dir_;
};

TEST_F(ZipExtractTest, ExtractsFilesAndFoldersAndReportsEveryEntry) {
    // Big enough that a small copy buffer needs many rounds, so an extraction that stops after the
    // first block is noticed.
    const std::string big(300000, 'x');
    CoreTestSupport::writeZip(archive(), {{"hotfix.toml", "[Hotfix]\n"},
                                          {"sub", "", ZipEntry::Directory},
                                          {"sub/libcommon.so", big},
                                          {"deep/er/a..b", "dots inside a name are fine"}});
    std::vector<std::string> reported;
    ASSERT_EQ(zip_extract(archive().c_str(), target().c_str(), &recordPath, &reported), 0);

    // "deep/er" has no entry of its own, so its folders must be created from the file's path. The
    // name "a..b" shows that two dots are refused only as a whole path component.
    EXPECT_EQ(CoreTestSupport::snapshot(target()),
              (std::map<std::string, std::string>{{"hotfix.toml", "[Hotfix]\n"},
                                                  {"sub/libcommon.so", big},
                                                  {"deep/er/a..b", "dots inside a name are fine"}}));
    // The expected snapshot lists files only, so the folder entry is checked separately.
    EXPECT_TRUE(fs::is_directory(target() / "sub"));
    // Paths are reported in archive order with the target in front. A folder entry keeps its
    // trailing slash, and the implied folders "deep" and "deep/er" are not reported.
    const std::vector<std::string> expected = {(target() / "hotfix.toml").string(), (target() / "sub/").string(),
                                               (target() / "sub/libcommon.so").string(),
                                               (target() / "deep/er/a..b").string()};
    EXPECT_EQ(reported, expected);
}

TEST_F(ZipExtractTest, RefusesTheWholeArchiveBeforeWritingAnything) {
    // Covers parent steps, absolute paths, drive prefixes, backslashes, and entries that are
    // neither file nor folder. "sub/../../evil" goes one level down and two up, so it ends beside
    // the target although it starts with a harmless name.
    struct Case {
        ZipEntry entry;
        int code;
    } cases[] = {
        {{"../evil", "x"}, ZIP_EXTRACT_EUNSAFE},
        {{"sub/../../evil", "x"}, ZIP_EXTRACT_EUNSAFE},
        {{"..", "x"}, ZIP_EXTRACT_EUNSAFE},
        {{"/abs", "x"}, ZIP_EXTRACT_EUNSAFE},
        {{"C:/evil", "x"}, ZIP_EXTRACT_EUNSAFE},
        {{"c:evil", "x"}, ZIP_EXTRACT_EUNSAFE},
        {{"sub\\evil", "x"}, ZIP_EXTRACT_EUNSAFE},
        {{"link", "/etc/passwd", ZipEntry::Symlink}, ZIP_EXTRACT_ELINK},
        {{"pipe", "", ZipEntry::Fifo}, ZIP_EXTRACT_ELINK},
    };
    for (const Case& c : cases) {
        // Safe entries come first: they must not be written either.
        CoreTestSupport::writeZip(archive(), {{"hotfix.toml", "safe"}, {"sub/safe", "safe"}, c.entry});
        int calls = 0;
        // A lambda without captures converts to the plain function pointer that zip_extract takes,
        // so the counter has to travel through arg.
        auto count = [](const char*, void* arg) {
            ++*static_cast<int*>(arg);
            return 0;
        };
        EXPECT_EQ(zip_extract(archive().c_str(), target().c_str(), count, &calls), c.code) << c.entry.name;
        // No call, even for the two good entries in front, shows that all names are checked before
        // the first write.
        EXPECT_EQ(calls, 0) << c.entry.name;
        EXPECT_TRUE(fs::is_empty(target())) << c.entry.name;
        // This is where "../evil" and "sub/../../evil" would end up if they were followed.
        EXPECT_FALSE(fs::exists(dir_.path() / "evil")) << c.entry.name;
    }
}

TEST_F(ZipExtractTest, UnreadableArchivesAndDamagedEntriesFail) {
    EXPECT_EQ(zip_extract((dir_.path() / "missing.zip").c_str(), target().c_str(), nullptr, nullptr),
              ZIP_EXTRACT_EOPEN);
    CoreTestSupport::writeFile(archive(), "not a zip archive at all");
    EXPECT_EQ(zip_extract(archive().c_str(), target().c_str(), nullptr, nullptr), ZIP_EXTRACT_EOPEN);
    // A null archive path and an empty target are refused as arguments, with a code different from
    // that of an archive that can't be opened.
    EXPECT_EQ(zip_extract(nullptr, target().c_str(), nullptr, nullptr), ZIP_EXTRACT_EARGS);
    EXPECT_EQ(zip_extract(archive().c_str(), "", nullptr, nullptr), ZIP_EXTRACT_EARGS);

    // A stored entry whose bytes were changed no longer matches its checksum.
    const std::string content = "original library bytes 0123456789";
    // Storing without compression keeps the content verbatim in the archive, so find() can locate
    // it.
    CoreTestSupport::writeZip(archive(), {{"libcommon.so", content}}, /*store=*/true);
    std::string bytes = CoreTestSupport::readFile(archive());
    const std::size_t at = bytes.find(content);
    ASSERT_NE(at, std::string::npos);
    // One letter changes case and no length changes, so the archive still opens and the damage
    // shows only when the entry's data is read.
    bytes[at] = 'O';
    CoreTestSupport::writeFile(archive(), bytes);
    EXPECT_EQ(zip_extract(archive().c_str(), target().c_str(), nullptr, nullptr), ZIP_EXTRACT_EREAD);
}

TEST_F(ZipExtractTest, ANegativeCallbackAnswerStops) {
    CoreTestSupport::writeZip(archive(), {{"a", "1"}, {"b", "2"}});
    auto stop = [](const char*, void*) { return -1; };
    EXPECT_EQ(zip_extract(archive().c_str(), target().c_str(), stop, nullptr), ZIP_EXTRACT_EABORT);
    // The callback's answer for "a" comes after that file was written, and stopping doesn't remove
    // it; "b" is never started.
    EXPECT_TRUE(fs::exists(target() / "a"));
    EXPECT_FALSE(fs::exists(target() / "b"));
}

TEST_F(ZipExtractTest, AFileInThePlaceOfAFolderFailsToWrite) {
    // Both names pass the check of the entries. The conflict appears only on disk, where "a" is
    // already a file when "a/b" needs it as a folder.
    CoreTestSupport::writeZip(archive(), {{"a", "file"}, {"a/b", "under a file"}});
    EXPECT_EQ(zip_extract(archive().c_str(), target().c_str(), nullptr, nullptr), ZIP_EXTRACT_EWRITE);
}

}  // namespace

/*
 * Exercises the installer's helpers for files, streams and icons on real files and in-memory
 * buffers. withMarkers() builds content whose marker offsets are known, and locate() writes it to
 * disk and searches it. The stream test reads values back in the order they were written, then
 * feeds in data that is cut short. IconCacheTest extends the base fixture by resetting the
 * simulated system version and the recorded resource updates, which would otherwise pass from test
 * to test. Several helpers are judged by the messages they log and by what they leave on disk.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <fcntl.h>

#include "ImageFixture.h"
#include "InstallerUtils.h"
#include "QtMessageCapture.h"
#include "TempHome.h"
#include "win/shell.h"

namespace {

using InstallerTest::int64;
constexpr qint64 kMiB = 1024 * 1024;
// Content is built from this value while locate() searches for cookieMagic(), so the table below
// also holds the two to the same number.
constexpr qint64 kMarker = 123456789;

// A file of size bytes of 0xEE with the marker's 8 bytes at each given offset.
QByteArray withMarkers(qint64 size, std::initializer_list<qint64> offsets) {
    // 123456789 is 0x075BCD15, which has no byte 0xEE, so filler next to a marker cannot form a
    // second match.
    QByteArray bytes(int(size), char(0xEE));
    for (const qint64 offset : offsets) {
        // Overwrites in place, so the total stays at size bytes as long as the offset is at most
        // size - 8, as with 4088 in 4096.
        bytes.replace(int(offset), 8, int64(kMarker));
    }
    return bytes;
}

class InstallerUtilsTest : public TestSupport::TempHomeTest {
protected:
    // Each call reuses the same file, so it is truncated first. It is closed before reading so
    // that the written bytes have left the buffer.
    qint64 locate(const QByteArray& content) {
        QFile file(dir.filePath("scan.bin"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return InstallerUtils::findCookie(&file, InstallerUtils::cookieMagic());
    }
    QTemporaryDir dir;
};

TEST_F(InstallerUtilsTest, LocatorFindsTheLastMarkerWithinTheLastMebibyte) {
    const qint64 big = 3 * kMiB + 5;
    // For the big file the window starts at 3145733 - 1048576 = 2097157. A marker beginning there
    // is found; one beginning at 2097156 has its first byte outside and is not. Smaller files are
    // searched from offset 0, and -1 means no marker.
    const struct {
        const char* what;
        QByteArray content;
        qint64 expected;
    } table[] = {
        {"empty", QByteArray(), -1},
        {"seven bytes", QByteArray(7, '\0'), -1},
        {"only the marker", int64(kMarker), 0},
        {"no marker", withMarkers(4096, {}), -1},
        {"the later of two", withMarkers(4096, {100, 3000}), 3000},
        {"odd offset", withMarkers(4096, {1001}), 1001},
        {"size - 8", withMarkers(4096, {4088}), 4088},
        {"small file scanned whole", withMarkers(500000, {0}), 0},
        {"at the window's start", withMarkers(big, {big - kMiB}), big - kMiB},
        {"begins one byte before the window", withMarkers(big, {big - kMiB - 1}), -1},
        {"far before the window", withMarkers(big, {10}), -1},
    };
    for (const auto& row : table) {
        EXPECT_EQ(locate(row.content), row.expected) << row.what;
    }
}

// A file whose descriptor is read-only but which Qt takes for read-write cannot be mapped, so the
// locator reads it through the device.
TEST_F(InstallerUtilsTest, BufferedScanRestoresThePosition) {
    const QByteArray content = withMarkers(200000, {150001});
    QFile image(dir.filePath("image.bin"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write(content);
    image.close();
    const int fd = ::open(QFile::encodeName(image.fileName()).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    QFile file;
    // Qt does not compare the mode with the descriptor. AutoCloseHandle hands the descriptor over
    // to the QFile, so there is no close() here.
    ASSERT_TRUE(file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle));
    ASSERT_EQ(file.map(0, 16), nullptr) << "the fixture must take the buffered path";
    // A place that is neither the start nor the marker's, so a scan that rewinds the device or
    // leaves it where it stopped is noticed.
    ASSERT_TRUE(file.seek(1234));
    EXPECT_EQ(InstallerUtils::findCookie(&file, kMarker), 150001);
    EXPECT_EQ(file.pos(), 1234);
}

TEST_F(InstallerUtilsTest, ReadersReadBackWhatTheWritersWroteAndReportShortReads) {
    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    ASSERT_TRUE(InstallerUtils::appendInt64(&buffer, -5));
    ASSERT_TRUE(InstallerUtils::appendRange(&buffer, {10, 25}));
    // The length is passed because the data holds a zero byte, at which a plain literal would end.
    ASSERT_TRUE(InstallerUtils::appendByteArray(&buffer, QByteArray("raw\0bytes", 9)));
    // Eight bytes are the three of the first character, the zero and four letters. Reading gives
    // back just the character before the zero, unlike the byte array above, which keeps its zero.
    ASSERT_TRUE(InstallerUtils::appendString(&buffer, QString::fromUtf8("云\0after", 8)));
    ASSERT_TRUE(InstallerUtils::appendString(&buffer, QString()));
    EXPECT_EQ(InstallerUtils::appendData(&buffer, "tail", 4), 4);
    buffer.seek(0);
    bool ok = false;
    EXPECT_EQ(InstallerUtils::retrieveInt64(&buffer, &ok), -5);
    EXPECT_TRUE(ok);
    const InstallerUtils::Range range = InstallerUtils::retrieveRange(&buffer, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(range.start, 10);
    EXPECT_EQ(range.end, 25);
    EXPECT_EQ(InstallerUtils::retrieveByteArray(&buffer, &ok), QByteArray("raw\0bytes", 9));
    EXPECT_EQ(InstallerUtils::retrieveString(&buffer, &ok), QString::fromUtf8("云"));
    EXPECT_EQ(InstallerUtils::retrieveString(&buffer, &ok), QString());
    // An empty text is a good read. Since a failed read gives an empty text too, the flag is what
    // tells them apart.
    EXPECT_TRUE(ok);
    // This data is read with a count from the caller, which must match the 4 bytes appended.
    EXPECT_EQ(InstallerUtils::retrieveData(&buffer, 4, &ok), QByteArray("tail"));
    EXPECT_TRUE(ok);
    // At the end: 0 and nothing read.
    char byte = 'x';
    EXPECT_EQ(InstallerUtils::blockingRead(&buffer, &byte, 1), 0);
    // 0 could also be a stored number, so the flag has to be checked.
    EXPECT_EQ(InstallerUtils::retrieveInt64(&buffer, &ok), 0);
    EXPECT_FALSE(ok);

    // Cut short: a length that promises more than the device holds, half an integer.
    QBuffer cut;
    // The length says 100 but ten bytes follow. The reader gives back nothing rather than the part
    // it found.
    cut.setData(int64(100) + "only a few");
    ASSERT_TRUE(cut.open(QIODevice::ReadOnly));
    EXPECT_EQ(InstallerUtils::retrieveByteArray(&cut, &ok), QByteArray());
    EXPECT_FALSE(ok);
    QBuffer half;
    // Four bytes are half of what a 64-bit integer needs.
    half.setData(QByteArray(4, '\1'));
    ASSERT_TRUE(half.open(QIODevice::ReadOnly));
    EXPECT_EQ(InstallerUtils::retrieveInt64(&half, &ok), 0);
    EXPECT_FALSE(ok);
    QBuffer negative;
    // A negative length is refused as a failed read, not taken as an empty text.
    negative.setData(int64(-1));
    ASSERT_TRUE(negative.open(QIODevice::ReadOnly));
    EXPECT_EQ(InstallerUtils::retrieveString(&negative, &ok), QString());
    EXPECT_FALSE(ok);
}

TEST_F(InstallerUtilsTest, FileDataIsCopiedInChunksAndAShortSourceStopsTheCopy) {
    QByteArray source(10000, '\0');
    for (int i = 0; i < source.size(); ++i) {
        // The pattern repeats after 256 bytes, so a chunk that is lost or shifted shows up unless
        // the shift is a multiple of 256.
        source[i] = char(i * 7);
    }
    QFile in(dir.filePath("in.bin"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(source);
    in.close();
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QFile out(dir.filePath("out.bin"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    in.seek(100);
    // Copying starts at the source's current position and moves it on. From 100 there are 9900
    // bytes; after 9000 of them the next call finds 900 and returns that count instead of the 5000
    // asked for.
    EXPECT_EQ(InstallerUtils::appendFileData(&out, &in, 9000), 9000);
    EXPECT_EQ(InstallerUtils::appendFileData(&out, &in, 5000), 900);  // only 900 left
    out.close();
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), source.mid(100));
}

TEST_F(InstallerUtilsTest, OpenHelpersLogAndLeaveTheDeviceClosed) {
    TestSupport::QtMessageCapture messages;
    // The folder none does not exist, so opening fails for reading and for writing alike.
    QFile missing(dir.filePath("none/file"));
    InstallerUtils::openForRead(&missing);
    EXPECT_FALSE(missing.isOpen());
    InstallerUtils::openForWrite(&missing);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(messages.count("Cannot open file \"" + QDir::toNativeSeparators(missing.fileName()) +
                             "\" for reading"),
              1)
        << messages.messages().join('\n').toStdString();
    EXPECT_EQ(messages.count("for writing"), 1);
    QFile file(dir.filePath("log.txt"));
    InstallerUtils::openForAppend(&file);
    EXPECT_TRUE(file.isOpen());
}

TEST_F(InstallerUtilsTest, RemoveDirectoryRemovesTheTreeAndEmptyParents) {
    // An empty path is refused, while a folder that does not exist counts as removed.
    EXPECT_FALSE(InstallerUtils::removeDirectory(QString()));
    EXPECT_TRUE(InstallerUtils::removeDirectory(dir.filePath("never")));
    QDir root(dir.path());
    ASSERT_TRUE(root.mkpath("keep/a/b/c/d"));
    ASSERT_TRUE(root.mkpath("keep/a/b/e"));
    for (const char* file : {"keep/a/b/x.txt", "keep/a/b/c/y.txt", "keep/a/b/c/d/z.txt"}) {
        // Opening for writing creates the file, and f closes it at the end of each pass.
        QFile f(root.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Keeps the folder keep from becoming empty, which is where the removal of empty parents has
    // to stop.
    QFile sibling(root.filePath("keep/sibling.txt"));
    ASSERT_TRUE(sibling.open(QIODevice::WriteOnly));
    sibling.close();
    EXPECT_TRUE(InstallerUtils::removeDirectory(root.filePath("keep/a/b")));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("keep/a")));  // left empty, so removed too
    EXPECT_TRUE(QFileInfo::exists(root.filePath("keep/sibling.txt")));
}

class IconCacheTest : public InstallerUtilsTest {
protected:
    void TearDown() override {
        // Both settings live outside the fixture, so they are put back here for the tests that
        // follow.
        win::shell::setWindows10OrGreaterForTest(false);
        win::shell::clearCommittedResourceUpdates();
        InstallerUtilsTest::TearDown();
    }
};

// Relies on the system flag being false, the value TearDown() leaves behind. One message comes
// from each of the two helpers.
TEST_F(IconCacheTest, OnAnOlderSystemTheCacheHelpersOnlyLog) {
    TestSupport::QtMessageCapture messages;
    InstallerUtils::removeAppIconCache("Veyra Nimbra.exe");
    InstallerUtils::updateAppIconCache(dir.filePath("x"), false);
    EXPECT_EQ(messages.count("Not require to remove app icon cache on current system."), 2);
}

TEST_F(IconCacheTest, CacheFilesOfTheProgramAreMatchedInTheSearchPackage) {
    win::shell::setWindows10OrGreaterForTest(true);
    QDir packages(home().dataHome() + "/Packages");
    const QString cache = "Microsoft.Windows.Search_cw5n1h2txyewy/LocalState/AppIconCache/100";
    ASSERT_TRUE(packages.mkpath(cache));
    ASSERT_TRUE(packages.mkpath("Other.Package"));
    // The program's name is matched with its dot turned into an underscore, anywhere in the file
    // name and without regard to case, so the first two go. The blank is not replaced, so
    // Veyra_Nimbra_exe stays.
    const QStringList names = {"VEYRA NIMBRA_EXE_1", "x_Veyra Nimbra_exe", "Veyra_Nimbra_exe", "Other_exe"};
    for (const QString& name : names) {
        QFile f(packages.filePath(cache + "/" + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TestSupport::QtMessageCapture messages;
    InstallerUtils::removeAppIconCache("Veyra Nimbra.exe");
    // Sorted by name, which gives the fixed order the comparison needs.
    const QStringList left = QDir(packages.filePath(cache)).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, QStringList({"Other_exe", "Veyra_Nimbra_exe"}));
    EXPECT_EQ(messages.count("Remove icon cache file:"), 2);

    // Other.Package is still there, so the helper has a Packages folder to look through but no
    // search package in it.
    QDir(packages.filePath("Microsoft.Windows.Search_cw5n1h2txyewy")).removeRecursively();
    InstallerUtils::removeAppIconCache("Veyra Nimbra.exe");
    EXPECT_EQ(messages.count("App icon cache directory not found."), 1);
}

// An .ico of three images of different sizes, each image's bytes distinct.
QByteArray threeImageIco() {
    QByteArray header;
    // Six bytes holding three little-endian 16-bit numbers: 0, then 1 for an icon, then 3 images.
    header.append(int64(0).left(2)).append(char(1)).append(char(0)).append(char(3)).append(char(0));
    QByteArray directory;
    QByteArray images;
    const int sizes[] = {16, 32, 48};
    // The images follow the 6-byte header and three 16-byte entries. With sizes of 40, 50 and 60
    // bytes they start at 54, 94 and 144, and the file ends at 204.
    qint64 offset = 6 + 3 * 16;
    for (int i = 0; i < 3; ++i) {
        const QByteArray image(40 + i * 10, char('a' + i));
        char entry[16] = {};
        entry[0] = char(sizes[i]);
        entry[1] = char(sizes[i]);
        // The entry holds planes at 4, bits per pixel at 6, the image's size at 8 and its place in
        // the file at 12.
        qToLittleEndian<quint16>(1, entry + 4);
        qToLittleEndian<quint16>(32, entry + 6);
        qToLittleEndian<quint32>(quint32(image.size()), entry + 8);
        qToLittleEndian<quint32>(quint32(offset), entry + 12);
        directory.append(entry, 16);
        images.append(image);
        offset += image.size();
    }
    return header + directory + images;
}

TEST_F(IconCacheTest, ApplicationIconWritesTheGroupAndEachImage) {
    const QByteArray ico = threeImageIco();
    QFile icoFile(dir.filePath("logo.ico"));
    ASSERT_TRUE(icoFile.open(QIODevice::WriteOnly));
    icoFile.write(ico);
    icoFile.close();
    QFile exe(dir.filePath("Nimbra"));
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.close();

    InstallerUtils::setApplicationIcon(exe.fileName(), icoFile.fileName());
    const auto updates = win::shell::committedResourceUpdates();
    ASSERT_EQ(updates.size(), 1);
    const auto& resources = updates[0].resources;
    // One group and three images, with the group first.
    ASSERT_EQ(resources.size(), 4);
    EXPECT_EQ(resources[0].type, win::shell::kResourceGroupIcon);
    EXPECT_EQ(resources[0].name, QString("IDI_ICON1"));
    const QByteArray group = resources[0].data;
    // 6 header bytes and three entries of 14 make 48. A group entry keeps the first 12 bytes of
    // the .ico entry and has a 2-byte resource id in place of the 4-byte file offset.
    ASSERT_EQ(group.size(), 48);
    EXPECT_EQ(group.left(6), ico.left(6));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(group.mid(6 + 14 * i, 12), ico.mid(6 + 16 * i, 12));
        // The id here must equal the id of the icon resource checked below, since that is how the
        // group points to its image.
        EXPECT_EQ(qFromLittleEndian<quint16>(group.constData() + 6 + 14 * i + 12), i + 1);
        EXPECT_EQ(resources[i + 1].type, win::shell::kResourceIcon);
        EXPECT_EQ(resources[i + 1].id, i + 1);
        EXPECT_EQ(resources[i + 1].data, QByteArray(40 + i * 10, char('a' + i)));
    }

    // An image past the end of the file stops the loop; what was written stays.
    win::shell::clearCommittedResourceUpdates();
    ASSERT_TRUE(icoFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Five bytes less leave the last image 55 of its 60 bytes. The group and the first two images
    // are still written, which makes 3 resources.
    icoFile.write(ico.left(ico.size() - 5));
    icoFile.close();
    InstallerUtils::setApplicationIcon(exe.fileName(), icoFile.fileName());
    ASSERT_EQ(win::shell::committedResourceUpdates().size(), 1);
    EXPECT_EQ(win::shell::committedResourceUpdates()[0].resources.size(), 3);

    win::shell::clearCommittedResourceUpdates();
    InstallerUtils::setApplicationIcon(exe.fileName(), dir.filePath("missing.ico"));
    // An icon that cannot be opened commits no update at all, not an empty one.
    EXPECT_TRUE(win::shell::committedResourceUpdates().isEmpty());
}

}  // namespace

/*
 * Examines the finished installer image from outside: it reads the data appended behind the plain
 * program, runs the image, and runs readelf and nm on the program. A block near the end of the
 * image tells where the archive and the enciphered configuration lie, and both are compared with
 * the build tree. The image, the staged client and the configuration file must therefore be built
 * before these tests run.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include "InstallerConfig.h"
#include "SimpleCrypt.h"
#include "Setup/Process7zWorker.h"
#include "installer_keys.h"

namespace {

const QString kBuild = QStringLiteral(NIMBRA_BINARY_DIR);
const QString kImage = kBuild + "/installer/Kestrin_setup";
constexpr qint64 kMiB = 1024 * 1024;

// Reads eight bytes, so offset + 8 must not go past the end of the array.
qint64 at(const QByteArray& bytes, qint64 offset) {
    return qFromLittleEndian<qint64>(bytes.constData() + offset);
}

TEST(ShippedImage, CarriesTheClientAndItsConfigurationBehindTheInstaller) {
    QFile image(kImage);
    ASSERT_TRUE(image.open(QIODevice::ReadOnly)) << kImage.toStdString();
    const qint64 size = image.size();
    // The search covers the last MiB, so the block and the text behind it must fit in there. An
    // image smaller than that is read from its start.
    const qint64 tailStart = qMax<qint64>(0, size - kMiB);
    ASSERT_TRUE(image.seek(tailStart));
    const QByteArray tail = image.read(size - tailStart);
    const QByteArray marker = QByteArray::fromHex("15CD5B0700000000");
    const int first = tail.indexOf(marker);
    ASSERT_GE(first, 0);
    EXPECT_EQ(tail.lastIndexOf(marker), first) << "no later marker";
    const qint64 block = tailStart + first;

    // The block is five little-endian numbers of eight bytes: marker, needed space, archive size,
    // archive position and text length. The text follows at offset 40.
    const qint64 needSpace = at(tail, first + 8);
    const qint64 archiveSize = at(tail, first + 16);
    const qint64 archivePos = at(tail, first + 24);
    const qint64 length = at(tail, first + 32);
    // These three sums account for the whole image, with eight bytes before the archive, after it
    // and after the text. For a program of 1000 bytes, an archive of 500 and a text of 100, the
    // archive starts at 1008, the block at 1516, the text at 1556, and the image ends at 1664.
    EXPECT_EQ(archivePos, QFileInfo(kBuild + "/bin/Kestrin").size() + 8);
    EXPECT_EQ(archivePos + archiveSize + 8, block);
    EXPECT_EQ(block + 40 + length + 8, size);

    // The archive lists the staged client.
    QTemporaryDir dir;
    const QString program = Process7zWorker::writeProgram(dir.filePath("tools"));
    ASSERT_FALSE(program.isEmpty());
    ASSERT_TRUE(image.seek(archivePos));
    QFile archive(dir.filePath("client.7z"));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    // Copied into a file of its own, so the program lists the archive by itself and not the image
    // around it.
    archive.write(image.read(archiveSize));
    archive.close();
    QProcess list;
    list.start(program, {"l", "-slt", archive.fileName()});
    ASSERT_TRUE(list.waitForFinished(60000) && list.exitCode() == 0) << list.readAllStandardError().constData();
    QStringList paths;
    for (const QString& line : QString::fromLocal8Bit(list.readAllStandardOutput()).split('\n')) {
        // With -slt each entry has its own "Path = " line, seven characters before the name. The
        // archive's own path is printed the same way and is left out by its ending.
        if (line.startsWith("Path = ") && !line.endsWith(".7z")) {
            paths << line.mid(7).trimmed();
        }
    }
    for (const char* file : {"Nimbra", "libcorvell.so", "liblumora.so", "liborvane.so", "libprismet.so",
                             "libOstrelSDK.so", "deployment.ini"}) {
        EXPECT_TRUE(paths.contains(file)) << file << " in " << paths.join(' ').toStdString();
    }

    qint64 staged = 0;
    // Without the Hidden filter, dot files would be missing from the sum. File sizes are added up,
    // not the disk blocks they occupy.
    QDirIterator it(kBuild + "/installer/stage", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        staged += it.fileInfo().size();
    }
    EXPECT_EQ(needSpace, staged);

    // The configuration text deciphers to the shipped configuration without its build-time paths.
    ASSERT_TRUE(image.seek(block + 40));
    SimpleCrypt crypt(InstallerKeys::kConfigKey);
    const QString json = crypt.decryptToString(QString::fromLatin1(image.read(length)));
    QFile shippedFile(kBuild + "/installer/installer.json");
    ASSERT_TRUE(shippedFile.open(QIODevice::ReadOnly));
    InstallerConfig shipped;
    // The installer's own parser produces the runtime text from the build's file, so the image
    // must carry exactly that text.
    shipped.parseJson(shippedFile.readAll());
    ASSERT_TRUE(shipped.IsLoaded);
    EXPECT_EQ(json, shipped.RuntimeConfigJson);
    EXPECT_TRUE(json.contains("\"AppSingleId\":\"Ostrel_Nimbra\"")) << json.toStdString();
    EXPECT_FALSE(json.contains("InstallerPath"));
}

TEST(ShippedImage, InfoPrintsTheChannelLine) {
    QProcess kestrin;
    kestrin.start(kImage, {"--info"});
    ASSERT_TRUE(kestrin.waitForFinished(30000));
    EXPECT_EQ(kestrin.exitCode(), 0);
    // The whole output is compared, so an extra line on standard output fails the test.
    EXPECT_EQ(kestrin.readAllStandardOutput(), QByteArray("AppId=1001 CPS=pc_official Channel=1 SubChannel=0\n"));
}

TEST(ShippedImage, TheInstallerNeedsNoLibraryOfTheBuild) {
    QProcess readelf;
    readelf.start("readelf", {"-d", kBuild + "/bin/Kestrin"});
    ASSERT_TRUE(readelf.waitForFinished(30000) && readelf.exitCode() == 0);
    const QString dynamic = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    EXPECT_FALSE(dynamic.contains("RPATH") || dynamic.contains("RUNPATH")) << dynamic.toStdString();
    const QStringList ours = QDir(kBuild + "/bin").entryList({"*.so", "*.so.*"}, QDir::Files);
    // With an empty list the loop below would pass without checking anything; the count of needed
    // libraries guards the other side in the same way.
    ASSERT_FALSE(ours.isEmpty());
    int needed = 0;
    for (const QString& line : dynamic.split('\n')) {
        if (!line.contains("(NEEDED)")) {
            continue;
        }
        ++needed;
        for (const QString& library : ours) {
            // readelf prints the name in brackets, and including them makes the match exact: a
            // name ending in .so does not match the same one with a version behind it.
            EXPECT_FALSE(line.contains("[" + library + "]")) << line.toStdString();
        }
    }
    EXPECT_GT(needed, 0);

    // The client's library brings spdlog; the installer holds none of it.
    QProcess nm;
    // The -C option demangles the names, without which the searches for "spdlog::" and
    // "CacheFile::" could not match.
    nm.start("nm", {"-C", kBuild + "/bin/Kestrin"});
    ASSERT_TRUE(nm.waitForFinished(30000));
    const QByteArray symbols = nm.readAllStandardOutput();
    EXPECT_FALSE(symbols.contains("spdlog::"));
    EXPECT_FALSE(symbols.contains("CacheFile::"));
}

}  // namespace

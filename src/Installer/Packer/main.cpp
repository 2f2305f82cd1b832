// installer_pack <config.json>: makes the file a player downloads, the installer program followed
// by 8 zero bytes, the 7z archive of SrcPath, 8 zero bytes, the data block and 8 zero bytes.
// Exit 0, or 2 with the reason on stderr.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>

#include "InstallerConfig.h"
#include "InstallerUtils.h"

namespace {

// Always returns 2, so main can print the reason and leave with the failure code in one return
// statement.
int fail(const QString& reason) {
    std::fprintf(stderr, "installer_pack: %s\n", qUtf8Printable(reason));
    return 2;
}

// Walks the whole tree, hidden and system files included, because the sum is stored in the data
// block as the unpacked size of the archive.
qint64 unpackedBytes(const QString& dir) {
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // QFileInfo::size() on a link gives the size of its target, so counting links would add
        // bytes that are not in this entry.
        if (!it.fileInfo().isSymLink()) {
            total += it.fileInfo().size();
        }
    }
    return total;
}

// A variable that is set but empty counts as unset and falls back to the program fixed at build
// time.
QString sevenZipProgram() {
    const QString fromEnvironment = qEnvironmentVariable("INSTALLER_PACK_7Z");
    return fromEnvironment.isEmpty() ? QStringLiteral(SEVEN_ZIP_PROGRAM) : fromEnvironment;
}

// True only when all 8 bytes went out, so that it can stand in main's chain of writes.
bool writeZeros(QIODevice* out) {
    return InstallerUtils::appendData(out, QByteArray(8, '\0')) == 8;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        return fail(QStringLiteral("usage: installer_pack <config.json>"));
    }
    QFile configFile(QFile::decodeName(argv[1]));
    if (!configFile.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("cannot read %1: %2").arg(configFile.fileName(), configFile.errorString()));
    }
    InstallerConfig config;
    config.parseJson(configFile.readAll());
    if (!config.IsLoaded) {
        return fail(QStringLiteral("%1 is not a JSON object").arg(configFile.fileName()));
    }
    for (const auto& [key, value] : {std::pair{"InstallerPath", config.InstallerPath}, std::pair{"SrcPath", config.SrcPath},
                                     std::pair{"OutputPath", config.OutputPath},
                                     std::pair{"OutputFileName", config.OutputFileName}}) {
        if (value.isEmpty()) {
            return fail(QStringLiteral("%1 is missing").arg(QLatin1String(key)));
        }
    }
    if (!QFileInfo(config.SrcPath).isDir()) {
        return fail(QStringLiteral("SrcPath %1 is not a folder").arg(config.SrcPath));
    }
    // Opened before 7-Zip runs, so a wrong path fails at once instead of after a long compression.
    QFile installer(config.InstallerPath);
    if (!installer.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("cannot read InstallerPath %1: %2").arg(installer.fileName(), installer.errorString()));
    }

    // The folder and the archive in it are deleted when main returns, on the failure paths too.
    QTemporaryDir work;
    if (!work.isValid()) {
        return fail(QStringLiteral("no temporary folder"));
    }
    const QString archivePath = work.filePath(QStringLiteral("client.7z"));
    QProcess sevenZip;
    // QProcess uses no shell, so 7-Zip itself expands the "*", relative to this folder. Entry
    // names therefore carry no SrcPath prefix.
    sevenZip.setWorkingDirectory(config.SrcPath);
    sevenZip.setProcessChannelMode(QProcess::MergedChannels);
    sevenZip.start(sevenZipProgram(), {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-mx1"),
                                       QStringLiteral("-bd"), QStringLiteral("-y"), archivePath, QStringLiteral("*")});
    // The -1 lifts QProcess's default limit of 30 seconds, which a large client could exceed. Any
    // nonzero exit code stops the packing, even one 7-Zip uses for warnings.
    if (!sevenZip.waitForFinished(-1) || sevenZip.exitStatus() != QProcess::NormalExit || sevenZip.exitCode() != 0) {
        return fail(QStringLiteral("7-Zip failed (%1): %2")
                        .arg(sevenZip.errorString(), QString::fromLocal8Bit(sevenZip.readAll()).trimmed()));
    }
    QFile archive(archivePath);
    if (!archive.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("cannot read the archive: %1").arg(archive.errorString()));
    }

    const QByteArray text = config.encryptedRuntimeConfig().toLatin1();
    // Offset of the archive's first byte in the finished file: an installer of 1000 bytes plus 8
    // zeros gives 1008. It must change together with the order of the writes below.
    const qint64 compressDataPos = installer.size() + 8;
    QDir().mkpath(config.OutputPath);
    // QSaveFile writes to a temporary file, so an earlier output stays intact until commit()
    // succeeds.
    QSaveFile out(QDir(config.OutputPath).filePath(config.OutputFileName));
    if (!out.open(QIODevice::WriteOnly)) {
        return fail(QStringLiteral("cannot write %1: %2").arg(out.fileName(), out.errorString()));
    }
    // The order of the operands is the layout of the file, and the first short write stops the
    // rest. With a 1000-byte installer and a 5000-byte archive, the archive fills 1008 to 6007,
    // zeros follow to 6015, and the data block starts at 6016.
    const bool written =
        InstallerUtils::appendFileData(&out, &installer, installer.size()) == installer.size() && writeZeros(&out) &&
        InstallerUtils::appendFileData(&out, &archive, archive.size()) == archive.size() && writeZeros(&out) &&
        InstallerUtils::appendInt64(&out, InstallerUtils::cookieMagic()) &&
        InstallerUtils::appendInt64(&out, unpackedBytes(config.SrcPath)) &&
        InstallerUtils::appendInt64(&out, archive.size()) && InstallerUtils::appendInt64(&out, compressDataPos) &&
        InstallerUtils::appendByteArray(&out, text) && writeZeros(&out);
    if (!written || !out.commit()) {
        return fail(QStringLiteral("cannot write %1: %2").arg(out.fileName(), out.errorString()));
    }
    // Done after commit(), when the file exists under its final name. The execute bits are added
    // to the permissions it already has.
    QFile::setPermissions(out.fileName(), QFile::permissions(out.fileName()) | QFileDevice::ExeOwner |
                                              QFileDevice::ExeGroup | QFileDevice::ExeOther);
    return 0;
}

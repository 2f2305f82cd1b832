/*
 * Reads and writes the binary layout of data appended to a file, and looks after directories and
 * program icons. Numbers are 8-byte little-endian, and byte arrays and texts carry their length in
 * front, so each append method has a retrieve method that mirrors it. All of these rest on
 * blockingRead and appendData, which loop over partial transfers. The icon methods rewrite or
 * delete the shell's cached pictures, or put an .ico file into a program's resources.
 */
#include "InstallerUtils.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QStandardPaths>
#include <QtEndian>

#include <cstring>

#include "win/shell.h"

namespace {

// findCookie looks no further back than this from the end of the file.
constexpr qint64 kScanBytes = 1024 * 1024;
constexpr qint64 kCopyChunk = 4096;

void setOk(bool* ok, bool value) {
    if (ok != nullptr) {
        *ok = value;
    }
}

// The shell keeps its cached icons per program under the search or Cortana package's folder.
QStringList iconCacheFiles(const QString& exeFileName) {
    // Cached files are matched by the program name with dots turned into underscores: app.exe is
    // searched as app_exe.
    QString name = exeFileName;
    name.replace('.', '_');
    const QString packages = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation).value(0) +
                             QStringLiteral("/Packages");
    QString cacheDir;
    // The first matching package folder is taken and the search stops, even if that one has no
    // icon cache inside.
    for (const QFileInfo& entry : QDir(packages).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (entry.fileName().contains(QLatin1String("Microsoft.Windows.Cortana")) ||
            entry.fileName().contains(QLatin1String("Microsoft.Windows.Search"))) {
            cacheDir = entry.absoluteFilePath() + QStringLiteral("/LocalState/AppIconCache/100");
            break;
        }
    }
    if (cacheDir.isEmpty() || !QFileInfo(cacheDir).isDir()) {
        qInfo() << "App icon cache directory not found.";
        return {};
    }
    QStringList files;
    const QString upper = name.toUpper();
    for (const QFileInfo& entry : QDir(cacheDir).entryInfoList(QDir::Files)) {
        // Compared case-sensitively in two spellings, as given and all upper case: app_exe and
        // APP_EXE match, App_Exe does not.
        if (entry.fileName().contains(name) || entry.fileName().contains(upper)) {
            files << entry.absoluteFilePath();
        }
    }
    return files;
}

bool olderSystem() {
    if (win::shell::isWindows10OrGreater()) {
        return false;
    }
    qInfo() << "Not require to remove app icon cache on current system.";
    return true;
}

// Failure is only logged and nothing is returned, so the caller has to ask the device whether it
// is open.
void openWithMode(QFileDevice* dev, QIODevice::OpenMode mode, const char* what) {
    if (!dev->open(mode)) {
        qDebug().noquote() << QStringLiteral("Cannot open file \"%1\" for %2: %3")
                        .arg(QDir::toNativeSeparators(dev->fileName()), QLatin1String(what), dev->errorString());
    }
}

}  // namespace

qint64 InstallerUtils::cookieMagic() {
    return 123456789;
}

// Returns the absolute offset of the last place where the marker stands, or -1. For a file of
// 5242880 bytes the scan starts at 4194304, so a hit at index 1048568 gives 5242872. Fewer than 8
// bytes leave the loop without a step.
qint64 InstallerUtils::findCookie(QFileDevice* in, qint64 marker) {
    const qint64 size = in->size();
    const qint64 n = qMin(size, kScanBytes);
    const qint64 start = size - n;
    QByteArray bytes;
    if (uchar* map = in->map(start, n)) {
        bytes = QByteArray(reinterpret_cast<const char*>(map), int(n));
        in->unmap(map);
    } else {
        // Reached when the file cannot be mapped. Reading moves the device position, so it is
        // saved and put back; mapping does not touch it.
        const qint64 position = in->pos();
        in->seek(start);
        bytes.resize(int(n));
        const qint64 got = blockingRead(in, bytes.data(), n);
        // A failed read gives -1, which is turned into an empty buffer, and the search then finds
        // nothing.
        bytes.resize(int(qMax<qint64>(got, 0)));
        in->seek(position);
    }
    // Runs backwards byte by byte: the marker needs no alignment, and the copy nearest the end
    // wins.
    for (qint64 i = qint64(bytes.size()) - 8; i >= 0; --i) {
        if (qFromLittleEndian<qint64>(bytes.constData() + i) == marker) {
            return start + i;
        }
    }
    return -1;
}

// Gives the count of bytes read, which is below count when the data ends early. An error gives -1
// only if nothing was read before it; otherwise the bytes so far are reported.
qint64 InstallerUtils::blockingRead(QIODevice* in, char* buffer, qint64 count) {
    if (in->atEnd()) {
        return 0;
    }
    qint64 done = 0;
    while (done < count) {
        const qint64 got = in->read(buffer + done, count - done);
        if (got < 0) {
            return done > 0 ? done : -1;
        }
        // No bytes may just mean that none have arrived yet, so it waits without a time limit. A
        // plain file has nothing to wait for and returns false, which ends the loop.
        if (got == 0 && !in->waitForReadyRead(-1)) {
            break;  // the device has no more bytes
        }
        done += got;
    }
    return done;
}

qint64 InstallerUtils::retrieveInt64(QIODevice* in, bool* ok) {
    char bytes[8];
    const qint64 got = blockingRead(in, bytes, 8);
    setOk(ok, got == 8);
    // A short read gives 0, which is also a valid value, so only ok tells the two apart.
    return got == 8 ? qFromLittleEndian<qint64>(bytes) : 0;
}

QByteArray InstallerUtils::retrieveData(QIODevice* in, qint64 count, bool* ok) {
    // The count often comes from the file itself, so it is checked before memory is taken. The
    // limit of 1073741824 bytes also keeps the cast to int in range.
    if (count < 0 || count > (qint64(1) << 30)) {
        setOk(ok, false);
        return QByteArray();
    }
    QByteArray data(int(count), Qt::Uninitialized);
    if (count == 0) {
        setOk(ok, true);
        return data;
    }
    const bool complete = blockingRead(in, data.data(), count) == count;
    setOk(ok, complete);
    // All or nothing: a partly filled buffer is not handed out.
    return complete ? data : QByteArray();
}

QByteArray InstallerUtils::retrieveByteArray(QIODevice* in, bool* ok) {
    bool lengthOk = false;
    const qint64 length = retrieveInt64(in, &lengthOk);
    if (!lengthOk) {
        setOk(ok, false);
        return QByteArray();
    }
    return retrieveData(in, length, ok);
}

QString InstallerUtils::retrieveString(QIODevice* in, bool* ok) {
    const QByteArray bytes = retrieveByteArray(in, ok);
    const int zero = bytes.indexOf('\0');
    // The text ends at the first zero byte if there is one, so padding after it is dropped. A
    // failed read gives an empty text, with ok false.
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

InstallerUtils::Range InstallerUtils::retrieveRange(QIODevice* in, bool* ok) {
    bool startOk = false;
    bool lengthOk = false;
    Range r;
    r.start = retrieveInt64(in, &startOk);
    // The file holds start and length, not start and end: 100 and 50 give the range 100 to 150.
    // The range means something only when ok is true, since a failed number counts as 0.
    r.end = r.start + retrieveInt64(in, &lengthOk);
    setOk(ok, startOk && lengthOk);
    return r;
}

bool InstallerUtils::appendInt64(QIODevice* out, qint64 value) {
    char bytes[8];
    qToLittleEndian(value, bytes);
    return appendData(out, bytes, 8) == 8;
}

bool InstallerUtils::appendRange(QIODevice* out, Range r) {
    // Writes the length in second place, as retrieveRange expects.
    return appendInt64(out, r.start) && appendInt64(out, r.end - r.start);
}

bool InstallerUtils::appendByteArray(QIODevice* out, const QByteArray& data) {
    // The number returned by appendData must equal the full size; a shorter write counts as
    // failure, though some bytes are then already in the file.
    return appendInt64(out, data.size()) && appendData(out, data) == data.size();
}

bool InstallerUtils::appendString(QIODevice* out, const QString& text) {
    return appendByteArray(out, text.toUtf8());
}

qint64 InstallerUtils::appendData(QIODevice* out, const QByteArray& data) {
    return appendData(out, data.constData(), data.size());
}

qint64 InstallerUtils::appendData(QIODevice* out, const char* data, qint64 count) {
    qint64 done = 0;
    while (done < count) {
        const qint64 written = out->write(data + done, count - done);
        // Zero is treated like an error, or a device that takes no bytes would keep the loop
        // running for ever. The caller sees a count below the one asked for.
        if (written <= 0) {
            break;
        }
        done += written;
    }
    return done;
}

// Copies from the current position of in, so the caller seeks first. A size of 10000 goes in
// pieces of 4096, 4096 and 1808. The result is below size when the source ends early or a write
// falls short, and -1 for a sequential source.
qint64 InstallerUtils::appendFileData(QFileDevice* out, QIODevice* in, qint64 size) {
    if (in->isSequential()) {
        return -1;
    }
    char buffer[kCopyChunk];
    qint64 done = 0;
    while (done < size) {
        const qint64 want = qMin(kCopyChunk, size - done);
        const qint64 got = blockingRead(in, buffer, want);
        if (got <= 0) {
            break;
        }
        const qint64 written = appendData(out, buffer, got);
        done += written;
        if (written != got || got != want) {
            break;
        }
    }
    return done;
}

void InstallerUtils::openForRead(QFileDevice* dev) {
    openWithMode(dev, QIODevice::ReadOnly, "reading");
}

void InstallerUtils::openForWrite(QFileDevice* dev) {
    // WriteOnly alone empties an existing QFile, unlike openForAppend, which keeps its content and
    // writes at the end.
    openWithMode(dev, QIODevice::WriteOnly, "writing");
}

void InstallerUtils::openForAppend(QFileDevice* dev) {
    openWithMode(dev, QIODevice::WriteOnly | QIODevice::Append, "writing");
}

bool InstallerUtils::removeDirectory(const QString& path) {
    // An empty path would make QDir mean the current directory, whose content would then be
    // deleted.
    if (path.isEmpty()) {
        return false;
    }
    QDir dir(path);
    if (!dir.exists()) {
        return true;
    }
    // Files go before subdirectories, and single failures are not checked here: whatever stays
    // behind keeps the directory from being removed, and the last line reports that.
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        QFile::remove(entry.absoluteFilePath());
    }
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        removeDirectory(entry.absoluteFilePath());
    }
    // A subdirectory's removal already takes this directory away once it is left empty; that is
    // success too, not the failure rmpath reports for a path that is gone.
    const QString absolute = dir.absolutePath();
    // rmpath also removes the parents above it for as long as they are empty, so a parent that
    // held nothing else disappears too.
    return QDir().rmpath(absolute) || !QFileInfo::exists(absolute);
}

// Overwrites the shell's cached pictures of a program with its current icon. The path is resolved
// from link to program, then to cache files, then to a picture, and nothing is written until all
// of these are found.
void InstallerUtils::updateAppIconCache(const QString& path, bool isShortcut) {
    if (olderSystem()) {
        return;
    }
    QString target = path;
    if (isShortcut) {
        const QFileInfo link(path);
        // Only a link can be followed to its program, so with isShortcut set any other file ends
        // the update.
        if (!link.isSymLink()) {
            qInfo() << "Shortcut is not symlink.";
            return;
        }
        target = link.symLinkTarget();
        if (target.isEmpty()) {
            qInfo() << "Symbol link target is empty.";
            return;
        }
        qDebug().noquote() << target;
    }
    const QFileInfo exe(target);
    if (!exe.exists()) {
        qInfo() << "Execute application not exists.";
        return;
    }
    if (!exe.isFile()) {
        qInfo() << "Execute application is not file.";
        return;
    }
    if (exe.fileName().isEmpty()) {
        qInfo() << "Execute application file name is empty.";
        return;
    }
    const QStringList files = iconCacheFiles(exe.fileName());
    if (files.isEmpty()) {
        return;
    }
    const QIcon icon = QFileIconProvider().icon(exe);
    const QList<QSize> sizes = icon.availableSizes(QIcon::Normal, QIcon::Off);
    if (sizes.isEmpty()) {
        qInfo() << "Target icon avaliable size is empty.";
        return;
    }
    qDebug() << "Icon availables sizes:" << sizes;
    // The last size in the list supplies one picture for all cache files, whatever size each held
    // before.
    const QPixmap picture = icon.pixmap(sizes.last());
    if (picture.isNull()) {
        qInfo() << "Icon pixmap is null, stop to update app icon cache.";
        return;
    }
    for (const QString& file : files) {
        // The format is named outright, so the suffix of the cache file plays no part. A failed
        // save is logged and the next file is still tried.
        const bool saved = picture.save(file, "PNG", 100);
        qDebug().noquote() << "Recover icon cache file:" << file << "result:" << (saved ? "true" : "false");
    }
}

void InstallerUtils::removeAppIconCache(const QString& exeFileName) {
    if (olderSystem()) {
        return;
    }
    if (exeFileName.isEmpty()) {
        qInfo() << "Execute application file name is empty.";
        return;
    }
    // Deletes the cached pictures where updateAppIconCache would replace them. An empty list, as
    // when there is no cache folder, does nothing.
    for (const QString& file : iconCacheFiles(exeFileName)) {
        const bool removed = QFile::remove(file);
        qDebug().noquote() << "Remove icon cache file:" << file << "result:" << (removed ? "true" : "false");
    }
}

// Puts the images of an .ico file into a program as icon resources. The file's header and
// directory are read completely before the program is opened for update, so a missing or truncated
// icon leaves it untouched.
void InstallerUtils::setApplicationIcon(const QString& exePath, const QString& icoPath) {
    QFile ico(QDir::toNativeSeparators(icoPath));
    if (!ico.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray header = ico.read(6);
    if (header.size() != 6) {
        return;
    }
    // An .ico file starts with 6 bytes, the image count in the last two, followed by 16 bytes per
    // image. Three images make a 48-byte directory; the group built from it is 6 + 3 * 14 = 48
    // bytes, since each entry shrinks to 14.
    const quint16 count = qFromLittleEndian<quint16>(header.constData() + 4);
    const QByteArray directory = ico.read(16 * qint64(count));
    if (directory.size() != 16 * count) {
        return;
    }
    // The group lists each image's first twelve directory bytes and its resource id, from 1.
    QByteArray group = header;
    for (int i = 0; i < count; ++i) {
        group.append(directory.constData() + 16 * i, 12);
        char id[2];
        // The 2-byte id takes the place of the 4-byte file offset, because inside a program an
        // image is found by its resource id and not by position.
        qToLittleEndian<quint16>(quint16(i + 1), id);
        group.append(id, 2);
    }
    win::shell::ResourceUpdate* update = win::shell::beginUpdateResource(exePath, false);
    if (update == nullptr) {
        return;
    }
    if (!win::shell::updateResource(update, {win::shell::kResourceGroupIcon, QStringLiteral("IDI_ICON1"), 0, 0, group})) {
        win::shell::endUpdateResource(update, true);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const char* entry = directory.constData() + 16 * i;
        // Bytes 8 to 11 of a directory entry hold the image's size and bytes 12 to 15 its offset
        // from the start of the .ico file.
        const quint32 size = qFromLittleEndian<quint32>(entry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        QByteArray image;
        bool ok = ico.seek(offset);
        if (ok) {
            image = ico.read(size);
            // Seeking past the end of a file can succeed, so the length read is what shows that
            // the image is complete.
            ok = image.size() == qint64(size);
        }
        if (ok) {
            // The id must be the same i + 1 that was written into the group, or the group would
            // point at the wrong image.
            ok = win::shell::updateResource(update, {win::shell::kResourceIcon, QString(), i + 1, 0, image});
        }
        if (!ok) {
            qDebug() << "error = " << win::shell::lastError();
            break;
        }
        qDebug() << "UpdateResourceW Success!";
    }
    win::shell::endUpdateResource(update, false);
}

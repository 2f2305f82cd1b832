/*
 * Writes the archive out of a copy of the running installer, has 7-Zip unpack it into a staging
 * folder and swaps the result into the installation by renames. run() takes these steps in order
 * and stops at the first that fails, which fail() records for the caller. collectTree lists what
 * was staged; replaceTree moves it in entry by entry and remembers each move so that it can be
 * undone. The work folders delete themselves when their QTemporaryDir goes, so cleanup depends on
 * when those objects are released.
 */
#include "StagedExtraction.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVector>

#include <cstdio>
#include <memory>

#include "InstallerUtils.h"
#include "Setup/Process7zWorker.h"
#include "win/module_file.h"

namespace {

// Everything below root: folders in pre-order, then every other entry (files, links), as paths relative to
// root.
void collectTree(const QString& root, const QString& relative, QStringList* folders, QStringList* files) {
    const QDir dir(relative.isEmpty() ? root : root + QLatin1Char('/') + relative);
    // System is needed besides Hidden because Qt leaves links with a missing target out of the
    // listing without it.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString path =
            relative.isEmpty() ? entry.fileName() : relative + QLatin1Char('/') + entry.fileName();
        // A link to a folder counts as a file: it is moved as one entry and never followed, so the
        // walk can neither leave root nor run in circles.
        if (entry.isDir() && !entry.isSymLink()) {
            *folders << path;
            // The folder is listed before its contents. replaceTree relies on that order, since
            // mkdir makes one level only, and it walks the list backwards to remove the deepest
            // folder first.
            collectTree(root, path, folders, files);
        } else {
            *files << path;
        }
    }
}

// exists() follows links and is false for one whose target is gone. Such a link still occupies the
// name, so isSymLink() is asked as well.
bool existsOrLink(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Moves the staged tree over the installed one. Each replaced entry waits in backup until all are in;
// on any failure what was moved goes back. False with nothing changed, or (when even that failed)
// with *restored false and the backup kept; *failedAt names the entry that could not be moved.
bool replaceTree(const QString& staging, const QString& target, const QString& backup,
                 const StagedExtraction::Mover& move, bool* restored, QString* failedAt) {
    *restored = true;
    QStringList folders;
    QStringList files;
    // Only entries found in staging are touched; installed files that the archive does not hold
    // stay where they are.
    collectTree(staging, QString(), &folders, &files);
    QStringList created;
    // One staged entry that is already in place. hadOriginal tells the undo whether a predecessor
    // waits in backup or the place was empty before.
    struct Moved {
        QString relative;
        bool hadOriginal;
    };
    QVector<Moved> moved;
    bool ok = true;
    for (const QString& folder : folders) {
        const QFileInfo installed(target + QLatin1Char('/') + folder);
        if (installed.isDir() && !installed.isSymLink()) {
            continue;
        }
        // A file or a link, even a link to a folder, in the place of a needed folder ends the run
        // here, before any file has been moved.
        if (existsOrLink(installed.filePath()) || !QDir().mkdir(installed.filePath())) {
            qCritical().noquote() << "cannot make the folder " + installed.filePath();
            *failedAt = installed.filePath();
            ok = false;
            break;
        }
        created << folder;
    }
    for (int i = 0; ok && i < files.size(); ++i) {
        const QString& relative = files[i];
        const QString installed = target + QLatin1Char('/') + relative;
        const QString kept = backup + QLatin1Char('/') + relative;
        const QFileInfo info(installed);
        const bool had = existsOrLink(installed);
        *failedAt = installed;
        // Only a real folder is refused. A link to a folder is a single entry and can be set aside
        // like a file.
        if (had && info.isDir() && !info.isSymLink()) {
            qCritical().noquote() << "cannot replace the folder " + installed + " by a file";
            ok = false;
            break;
        }
        // The backup mirrors the relative paths, so the parent folders have to be made there
        // before the old entry can move. This frees the name before the new file comes in.
        if (had && (!QDir().mkpath(QFileInfo(kept).absolutePath()) || !move(installed, kept))) {
            qCritical().noquote() << "cannot set aside " + installed;
            ok = false;
            break;
        }
        if (!move(staging + QLatin1Char('/') + relative, installed)) {
            qCritical().noquote() << "cannot move in " + installed;
            // This entry is not in moved yet, so the undo loop below would miss it; its original
            // has to go back here.
            if (had && !move(kept, installed)) {
                *restored = false;
            }
            ok = false;
            break;
        }
        // Recorded only once the new file is in. The undo may therefore take it that each listed
        // entry has a new file at its place.
        moved.push_back({relative, had});
    }
    if (ok) {
        failedAt->clear();
        return true;
    }
    // Undo runs from the last move to the first. The new file leaves first, to staging or, if that
    // fails, by deletion, because the original needs the name. One failure does not stop the loop,
    // so the remaining entries are still put back.
    for (int i = moved.size() - 1; i >= 0; --i) {
        const QString installed = target + QLatin1Char('/') + moved[i].relative;
        if (!move(installed, staging + QLatin1Char('/') + moved[i].relative)) {
            QFile::remove(installed);
        }
        if (moved[i].hadOriginal && !move(backup + QLatin1Char('/') + moved[i].relative, installed)) {
            qCritical().noquote() << "cannot put back " + installed;
            *restored = false;
        }
    }
    // Backwards, a subfolder goes before its parent. rmdir refuses a folder that is not empty, so
    // nothing that has appeared there since is lost.
    for (int i = created.size() - 1; i >= 0; --i) {
        QDir().rmdir(target + QLatin1Char('/') + created[i]);
    }
    return false;
}

// A staging and a backup folder under base, named after prefix; both or neither.
bool makeWorkFolders(const QString& base, std::unique_ptr<QTemporaryDir>* staging,
                     std::unique_ptr<QTemporaryDir>* backup, QString* why) {
    *staging = std::make_unique<QTemporaryDir>(base + QStringLiteral("update_XXXXXX"));
    *backup = std::make_unique<QTemporaryDir>(base + QStringLiteral("backup_XXXXXX"));
    // When only one of the two could be made, the resets below delete it too, and the caller can
    // try another base without leftovers.
    if ((*staging)->isValid() && (*backup)->isValid()) {
        return true;
    }
    *why = (*staging)->isValid() ? (*backup)->errorString() : (*staging)->errorString();
    staging->reset();
    backup->reset();
    return false;
}

}  // namespace

StagedExtraction::StagedExtraction(const QString& dir, qint64 pos, qint64 size, const QString& launcherName)
    : installDir(dir), archivePos(pos), archiveSize(size), launcher(launcherName), move(&renamePath) {}

// An empty mover selects the plain rename, so a caller can pass on a mover that was never set.
void StagedExtraction::setMover(Mover mover) {
    move = mover ? std::move(mover) : Mover(&renamePath);
}

bool StagedExtraction::renamePath(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Reads at most 1 MiB (1 << 20) at a time: 2.5 MiB take at least three rounds, the last asking for
// the remaining half. An end of input before size bytes or a short write gives false, and the
// final flush brings out write errors that buffering had held back.
bool StagedExtraction::copyArchive(QIODevice* in, qint64 pos, qint64 size, QFileDevice* out) {
    if (pos < 0 || size < 0 || !in->seek(pos)) {
        return false;
    }
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        const qint64 got = InstallerUtils::blockingRead(in, chunk.data(), qMin<qint64>(left, chunk.size()));
        if (got <= 0 || InstallerUtils::appendData(out, chunk.constData(), got) != got) {
            return false;
        }
        left -= got;
    }
    return out->flush();
}

// Sets all four fields together, so path, source and reason belong to the same failure. It returns
// false so that run() can leave with it in one statement.
bool StagedExtraction::fail(Failure failure, const QString& path, const QString& from, const QString& why) {
    failed = failure;
    target = path;
    source = from;
    reason = why;
    return false;
}

bool StagedExtraction::run() {
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/kestrin_extract_XXXXXX"));
    qInfo().noquote() << "install temp dir: " + temp.path();
    // An unusable temporary folder also leaves program empty, so both cases end in the same
    // failure.
    const QString program = temp.isValid() ? Process7zWorker::writeProgram(temp.path()) : QString();
    if (program.isEmpty()) {
        return fail(SevenZipProgram, temp.path() + QStringLiteral("/7zz"), QStringLiteral(":/7zz"),
                    temp.errorString());
    }
    const QString copy = temp.path() + QStringLiteral("/install_tmp");
    QFile self(win::moduleFileName());
    // The copy has the same bytes at the same offsets, so archivePos, counted in the installer's
    // file, holds for it too.
    if (!self.copy(copy)) {
        return fail(InstallerCopy, copy, self.fileName(), self.errorString());
    }
    const QString archivePath = temp.path() + QStringLiteral("/app.7z");
    {
        // The block ends the life of both files before 7-Zip is started on the archive.
        QFile in(copy);
        InstallerUtils::openForRead(&in);
        QFile out(archivePath);
        InstallerUtils::openForWrite(&out);
        if (!in.isOpen() || !out.isOpen()) {
            return fail(ArchiveCopy, in.isOpen() ? archivePath : copy, QString(),
                        in.isOpen() ? out.errorString() : in.errorString());
        }
        if (archiveOpened) {
            archiveOpened();
        }
        qInfo() << "retrieve app.7z";
        if (!copyArchive(&in, archivePos, archiveSize, &out)) {
            qCritical() << "app.7z cannot be written";
            // An error on the output takes precedence; without one the text comes from the input
            // side.
            return fail(ArchiveCopy, archivePath, copy, out.error() != QFileDevice::NoError ? out.errorString()
                                                                                            : in.errorString());
        }
        out.close();
    }
    if (archiveWritten) {
        archiveWritten();
    }
    qInfo().noquote() << "install path: " + installDir;

    // The folders this run makes for the installation, outermost first, go again on a failure.
    const QString home = QFileInfo(installDir).absoluteFilePath();
    QStringList made;
    // Climbs until something exists or the root, which is its own parent, is reached. With only /a
    // present, /a/b/c gives made = /a/b, /a/b/c.
    for (QString probe = home; !existsOrLink(probe);) {
        made.prepend(probe);
        const QString parent = QFileInfo(probe).absolutePath();
        if (parent == probe) {
            break;
        }
        probe = parent;
    }
    const auto removeMade = [&made] {
        for (int i = made.size() - 1; i >= 0; --i) {
            QDir().rmdir(made[i]);
        }
    };
    if (!made.isEmpty() && !QDir().mkpath(home)) {
        qCritical().noquote() << "cannot make " + home;
        // mkpath may have made some of the folders before it failed.
        removeMade();
        return fail(Folder, home);
    }
    // Beside the installation every move is a rename on one file system and nothing of the run shows
    // inside it; when the parent cannot be written, inside it.
    std::unique_ptr<QTemporaryDir> staging;
    std::unique_ptr<QTemporaryDir> backup;
    QString why;
    const QFileInfo homeInfo(home);
    // For /opt/app the names begin with /opt/.app.update_ and /opt/.app.backup_. arg() applies to
    // the literal alone, so a percent sign in the parent's path is left as it is.
    if (!makeWorkFolders(homeInfo.absolutePath() + QStringLiteral("/.%1.").arg(homeInfo.fileName()), &staging,
                         &backup, &why)) {
        qWarning().noquote() << "cannot stage beside " + home + " (" + why + "), staging inside it";
        if (!makeWorkFolders(home + QStringLiteral("/.kestrin_"), &staging, &backup, &why)) {
            qCritical().noquote() << "cannot stage beside or inside " + home + ": " + why;
            removeMade();
            return fail(Folder, home, QString(), why);
        }
    }
    qDebug().noquote() << "unzip " + archivePath + " to " + staging->path();

    Process7zWorker worker(program, temp.path());
    int errorCode = 0;
    // A start value other than 0 makes the run count as failed if unzipFinished never comes.
    exitCode = -1;
    // Direct connections run the handlers inside the emission, so the results are stored without
    // an event loop having to deliver them.
    QObject::connect(
        &worker, &Process7zWorker::unzipProgress, &worker,
        [this](qint64 done, qint64 total) {
            if (progress) {
                progress(done, total);
            }
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &Process7zWorker::unzipError, &worker,
        [this, &errorCode](int error, const QString& msg) {
            errorCode = error;
            // 7-Zip's error output may arrive in pieces; all of them are kept.
            messages = messages.isEmpty() ? msg : messages + QLatin1Char(' ') + msg;
            if (sevenZipError) {
                sevenZipError(msg);
            }
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &Process7zWorker::unzipFinished, &worker, [this](int code) { exitCode = code; },
        Qt::DirectConnection);
    worker.Start(archivePath, staging->path());
    worker.WaitForFinished();

    bool ok = false;
    bool restored = true;
    // Both values must be 0: an error report fails the run even if the exit code is 0. The
    // branches below do not return, since they share the cleanup at the end.
    if (errorCode != 0 || exitCode != 0) {
        qCritical().noquote() << QStringLiteral("unzip failed. error %1, exit code %2").arg(errorCode).arg(exitCode);
        fail(SevenZip, staging->path());
    } else if (!QFileInfo(staging->path() + QLatin1Char('/') + launcher).isFile()) {
        qCritical().noquote() << "unzip failed. the archive holds no " + launcher;
        fail(NoLauncher, QDir(home).filePath(launcher));
    } else {
        QString failedAt;
        ok = replaceTree(staging->path(), home, backup->path(), move, &restored, &failedAt);
        if (!ok) {
            fail(Replace, failedAt);
        }
    }
    if (!restored) {
        // What could not be put back stays in the backup for the player or a later run.
        backup->setAutoRemove(false);
        qCritical().noquote() << "the replaced files stay in " + backup->path();
    }
    if (!ok) {
        // Both work folders may lie inside home, and removeMade deletes only empty folders, so
        // they have to go first. A backup that is kept there keeps home in place as well.
        staging.reset();
        if (restored) {
            backup.reset();
        }
        removeMade();
        return false;
    }
    // On return the work folders are deleted, and with the backup the replaced files.
    qInfo() << "unzip finish";
    return true;
}

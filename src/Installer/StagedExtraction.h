#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class QFileDevice;
class QIODevice;

// Puts the 7z archive appended to the installer's own file into an installation folder without ever
// leaving the folder half replaced: the archive is copied out in chunks, extracted into a staging folder
// beside the installation (inside it when the parent cannot be written), and only a complete extraction
// that holds the launcher is moved in, every replaced file kept aside until all are in. On any failure
// the folder holds what it held before; a folder the run made goes again. Runs on the job's thread.
class StagedExtraction {
public:
    // Renames one file or folder; false when it could not.
    using Mover = std::function<bool(const QString& from, const QString& to)>;
    enum Failure {
        None,
        SevenZipProgram,  // the 7-Zip program cannot be written to the temporary folder
        InstallerCopy,    // the installer's own file cannot be copied
        ArchiveCopy,      // the archive cannot be read out of that copy or written
        Folder,           // no staging folder can be made beside or inside the installation
        SevenZip,         // 7-Zip reported an error or ended with a non-zero exit code
        NoLauncher,       // the extraction holds no launcher
        Replace,          // a file could not be moved in; what was moved went back
    };

    StagedExtraction(const QString& installDir, qint64 archivePos, qint64 archiveSize, const QString& launcher);

    void setMover(Mover mover);

    // Called on the job's thread, in this order: both archive files are open; the archive is written;
    // 7-Zip's progress (and each error text it writes).
    std::function<void()> archiveOpened;
    std::function<void()> archiveWritten;
    std::function<void(qint64 finishSize, qint64 totalSize)> progress;
    std::function<void(const QString& message)> sevenZipError;

    // True when the folder holds the archive's files.
    bool run();

    Failure failure() const { return failed; }
    // What failed: the file or folder that could not be read or written, the source of a failed copy and
    // the system's reason, as far as they apply.
    QString failedPath() const { return target; }
    QString failedSource() const { return source; }
    QString errorString() const { return reason; }
    // 7-Zip's error texts in the order they came, and its exit code.
    QString sevenZipMessages() const { return messages; }
    int sevenZipExitCode() const { return exitCode; }

    // The plain rename the replacement uses unless told otherwise.
    static bool renamePath(const QString& from, const QString& to);
    // Copies size bytes from pos of in to out in chunks: the archive may be larger than memory allows.
    static bool copyArchive(QIODevice* in, qint64 pos, qint64 size, QFileDevice* out);

private:
    bool fail(Failure failure, const QString& path, const QString& from = QString(),
              const QString& why = QString());

    QString installDir;
    qint64 archivePos;
    qint64 archiveSize;
    QString launcher;
    Mover move;
    Failure failed = None;
    QString target;
    QString source;
    QString reason;
    QString messages;
    int exitCode = 0;
};

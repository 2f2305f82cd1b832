/*
 * Runs 7-Zip's console program twice for an extraction: a listing that yields the unpacked size,
 * then the extraction itself, whose percentages are scaled against that size. Start checks, lists
 * and launches; WaitForFinished then blocks, and while it waits QProcess calls the onProcess
 * slots, which emit the signals. The process pointer is the shared state: null means no run, and
 * both the slots and the wait loop test it. A finished run and a failed launch clear it through
 * releaseProcess, so the next Start makes a new QProcess.
 */
#include "Process7zWorker.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

constexpr int kZipFormatError = 1009;
constexpr int kZipOutputError = 1014;
constexpr int kWaitMs = 30000;
const char* const kZipFormatMessage = "message_setup_zip_format_error";

}  // namespace

Process7zWorker::Process7zWorker(QObject* parent) : QObject(parent) {}

Process7zWorker::Process7zWorker(const QString& program, const QString& workingDir, QObject* parent)
    : QObject(parent), program(program), workingDir(workingDir) {}

Process7zWorker::~Process7zWorker() {
    if (process != nullptr) {
        // Disconnected before the kill, so that a run cut short here sends nothing to a worker
        // being destroyed.
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1);
        process->deleteLater();
        process = nullptr;
    }
}

QString Process7zWorker::writeProgram(const QString& dir) {
    const QString path = QDir(dir).filePath(QStringLiteral("7zz"));
    // QFile::copy does not overwrite, so an older copy has to go first or the write would fail.
    QFile::remove(path);
    if (!QDir().mkpath(dir) || !QFile::copy(QStringLiteral(":/7zz"), path)) {
        qCritical().noquote() << "7zz cannot be written to" << dir;
        return QString();
    }
    // A file copied out of the resources is read-only; without the execute right the program could
    // not be started.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

bool Process7zWorker::Start(const QString& archive, const QString& output) {
    if (program.isEmpty() || !QFileInfo(program).isFile()) {
        qCritical().noquote() << __FILE__ << __LINE__ << QStringLiteral("%1 is not exists").arg(QFileInfo(program).fileName());
        emit unzipError(kZipFormatError, QString::fromLatin1(kZipFormatMessage));
        return false;
    }
    archivePath = archive;
    outputDir = output;
    // Needs archivePath, which queryTotalSize reads. A size of 0 ends the attempt, as progress
    // would have nothing to count against.
    totalSize = queryTotalSize();
    if (totalSize == 0) {
        qCritical() << "zip file size is 0";
        emit unzipError(kZipFormatError, QString::fromLatin1(kZipFormatMessage));
        return false;
    }
    if (process == nullptr) {
        process = new QProcess(this);
        connect(process, &QProcess::readyReadStandardOutput, this, &Process7zWorker::onProcessOutput);
        connect(process, &QProcess::readyReadStandardError, this, &Process7zWorker::onProcessError);
        connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                [this](int exitCode, QProcess::ExitStatus) { onProcessFinished(exitCode); });
    }
    process->setWorkingDirectory(workingDir);
    // 7-Zip takes "-o" and the folder as one argument. "x" keeps the archive's folder structure,
    // "-aoa" overwrites existing files without asking, and "-bsp1" sends the progress to standard
    // output, where onProcessOutput reads it.
    process->start(program, {QStringLiteral("x"), archivePath, QStringLiteral("-o") + outputDir,
                             QStringLiteral("-aoa"), QStringLiteral("-bsp1")},
                   QIODevice::ReadWrite);
    // A program that does not start would otherwise end in silence, which a caller takes for success.
    if (!process->waitForStarted(kWaitMs)) {
        qCritical() << "Process7zWorker failed to start:" << process->errorString();
        // Reset before the signal, so that a receiver finds the worker without a run.
        releaseProcess();
        emit unzipError(kZipFormatError, QString::fromLatin1(kZipFormatMessage));
        return false;
    }
    return true;
}

void Process7zWorker::WaitForFinished() {
    if (process == nullptr) {
        return;
    }
    if (!process->waitForStarted(kWaitMs)) {
        return;
    }
    // onProcessFinished runs inside waitForFinished and sets process to null, so the pointer is
    // tested before the state.
    while (process != nullptr && process->state() != QProcess::NotRunning) {
        if (!process->waitForFinished(-1)) {
            break;
        }
    }
}

qint64 Process7zWorker::queryTotalSize() const {
    QProcess list;
    list.setWorkingDirectory(workingDir);
    list.start(program, {QStringLiteral("l"), archivePath});
    if (!list.waitForStarted(kWaitMs)) {
        return 0;
    }
    list.waitForFinished(kWaitMs);
    return totalSizeOfListing(list.readAllStandardOutput());
}

qint64 Process7zWorker::totalSizeOfListing(const QByteArray& output) {
    // The last non-empty line, whatever its line end, is the summary: date, time, size, ...
    const QString text = QString::fromLocal8Bit(output);
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    QString last;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (!it->trimmed().isEmpty()) {
            last = it->trimmed();
            break;
        }
    }
    const QStringList fields = last.split(' ', Qt::SkipEmptyParts);
    if (fields.size() < 3) {
        return 0;
    }
    bool ok = false;
    // For a line of date, time, 1048576, 524288 and "3 files", field 2 gives 1048576.
    const qint64 size = fields.at(2).toLongLong(&ok, 10);
    // A negative size is no size: nothing could report progress against it.
    return ok && size > 0 ? size : 0;
}

qint64 Process7zWorker::progressOfOutput(const QByteArray& chunk, qint64 total) {
    const int zero = chunk.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? chunk : chunk.left(zero));
    const int percentAt = text.indexOf('%');
    if (percentAt < 0) {
        return -1;
    }
    // In " 45%" the sign is at 3, so the three characters before it give 45. Text that is no
    // number counts as 0.
    const int from = qMax(0, percentAt - 3);
    // Within 0 and 100, so that the bytes done stay within the total; split so that no size overflows.
    const qint64 percent = qBound(0, text.mid(from, percentAt - from).trimmed().toInt(), 100);
    // With a total of 1050 and 45 percent: 10 * 45 = 450, plus 50 * 45 / 100 = 22, gives 472.
    return total / 100 * percent + total % 100 * percent / 100;
}

void Process7zWorker::onProcessOutput() {
    if (process == nullptr) {
        return;
    }
    const qint64 done = progressOfOutput(process->readAllStandardOutput(), totalSize);
    if (done >= 0) {
        emit unzipProgress(done, totalSize);
    }
}

void Process7zWorker::onProcessError() {
    if (process == nullptr) {
        return;
    }
    const QString text = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
    qInfo().noquote() << "Process7zWorker error: " + text;
    // Text on standard error does not end the run; unzipFinished still follows with the exit code.
    emit unzipError(kZipOutputError, text);
}

void Process7zWorker::onProcessFinished(int exitCode) {
    qDebug().noquote() << "Process7zWorker result exit code: " + QString::number(exitCode);
    // Output still buffered when the process ended comes before the end.
    if (process != nullptr) {
        if (process->bytesAvailable() > 0) {
            onProcessOutput();
        }
        // bytesAvailable counts only the current read channel, so the channel is switched to see
        // leftover error text and switched back afterwards.
        process->setReadChannel(QProcess::StandardError);
        if (process->bytesAvailable() > 0) {
            onProcessError();
        }
        process->setReadChannel(QProcess::StandardOutput);
    }
    if (exitCode == 0) {
        // The last percentage read may lie below 100, so success reports the full size itself.
        emit unzipProgress(totalSize, totalSize);
    }
    emit unzipFinished(exitCode);
    releaseProcess();
}

void Process7zWorker::releaseProcess() {
    if (process == nullptr) {
        return;
    }
    // The member is cleared first, which ends the loop in WaitForFinished. Disconnecting before
    // the kill keeps an aborted run from reaching onProcessFinished. Deletion is deferred because
    // this can run inside the QProcess's own finished signal.
    QProcess* finished = process;
    process = nullptr;
    finished->disconnect(this);
    finished->kill();
    finished->waitForFinished(1);
    finished->deleteLater();
}

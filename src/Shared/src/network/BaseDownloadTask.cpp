/*
 * Runs one transfer at a time for a download, into a partial file or into memory, and reports by
 * signals. Each start gives its callbacks a new id, and calls carrying an old id are ignored, so a
 * restart is not disturbed by its predecessor. During a transfer the total is noted, a range
 * positions the file, chunks are written, and the end renames the file and picks the signal. The
 * mutex guards this state and is released before every emit, so a directly connected slot may call
 * back in.
 */
#include "network/BaseDownloadTask.h"

#include <QMutexLocker>
#include <QUrl>

#include <cstdio>

#include "Debug/RemoteDebuggerServer.h"
#include "Logging/Logging.h"
#include "qcurl/QCurlTaskPool.h"

namespace Shared::Network {

using QCurl::QCurlRequestOptions;
using QCurl::QCurlTask;

// Callback and stream reader of one transfer: tells the task which transfer is calling.
class BaseDownloadTask::Transfer : public QCurl::QCurlTaskCallback, public QCurl::QCurlTaskStreamReader {
public:
    // The strong reference keeps the download alive until its transfer finishes, even if the
    // caller has let go of it.
    Transfer(QSharedPointer<BaseDownloadTask> owner, quint64 id) : download(std::move(owner)), transfer(id) {}

    void onContentLength(qint64 length) override { download->onContentLength(transfer, length); }
    void onTotalLength(qint64 total) override { download->onTotalLength(transfer, total); }
    void onData(const char* data, qint64 size) override { download->onData(transfer, data, size); }
    void onContentRange(qint64 first, qint64 last) override {
        download->onContentRange(transfer, first, last);
    }
    void onTaskFinished() override {
        // The options hold this reader: dropping the task here breaks that cycle.
        const QSharedPointer<BaseDownloadTask> owner = std::move(download);
        // The local pointer may be the last reference, so it must live until this call returns.
        owner->onTaskFinished(transfer);
    }

private:
    QSharedPointer<BaseDownloadTask> download;
    const quint64 transfer;
};

QSharedPointer<BaseDownloadTask> BaseDownloadTask::create(const QString& url) {
    return create(url, QString(), false);
}

QSharedPointer<BaseDownloadTask> BaseDownloadTask::create(const QString& url, const QString& filePath,
                                                          bool resume) {
    // sharedFromThis() in startTransfer() works only on an object owned by a QSharedPointer, hence
    // the private constructor.
    return QSharedPointer<BaseDownloadTask>(new BaseDownloadTask(url, filePath, resume));
}

BaseDownloadTask::BaseDownloadTask(const QString& u, const QString& path, bool r)
    : url(u), targetPath(path), resume(r) {}

BaseDownloadTask::~BaseDownloadTask() {
    if (task) {
        task->aborted = true;
    }
}

void BaseDownloadTask::start() {
    startTransfer(false);
}

// The flag records that this start already answers a range error, so a second 416 is reported
// instead of retried.
void BaseDownloadTask::startTransfer(bool afterRangeError) {
    QMutexLocker lock(&mutex);
    rangeRestarted = afterRangeError;
    if (task) {
        // The flag only asks the old transfer to stop. Its late calls fail isCurrent(), and it
        // emits no final signal.
        task->aborted = true;
        task.reset();
    }
    currentTransfer = 0;
    received = 0;
    total = 0;
    file.close();

    auto next = QSharedPointer<QCurlRequestOptions>::create();
    next->url = QUrl(url);
    next->timeout = 0;
    if (Debug::RemoteDebuggerServer::instance()->httpDebugFlag()) {
        next->useDnsServer = false;
        next->directAttempts = 0;
    }
    // Ids start at 1 and are not reused, which leaves 0 free for "none".
    const quint64 id = ++lastTransfer;
    auto transfer = QSharedPointer<Transfer>::create(sharedFromThis(), id);
    if (!targetPath.isEmpty()) {
        file.setFileName(targetPath + QStringLiteral(".downloading"));
        // Never in append mode: a server that ignores Range rewrites the file from its start.
        QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate;
        if (resume && file.exists() && file.size() > 0) {
            // Offsets count from 0: with 1000 bytes on disk, "bytes=1000-" asks for the 1001st
            // byte onward.
            next->headers << QStringLiteral("Range: bytes=%1-").arg(file.size());
            // WriteOnly alone would truncate the file. The position is still 0 here;
            // onContentRange() moves it.
            mode = QIODevice::ReadWrite;
        }
        file.open(mode);  // a failed open shows when the first range or chunk arrives
        next->streamReader = transfer;
    }
    currentTransfer = id;
    // The lock is held until the task is stored, so the transfer's first calls find it.
    task = QCurl::QCurlTaskPool::instance()->submit(next, transfer);
}

// The task stays current, so onTaskFinished() still accepts its end and can emit failed(3). The
// partial file is closed but kept for a later resume.
void BaseDownloadTask::abort() {
    QMutexLocker lock(&mutex);
    if (task) {
        task->aborted = true;
    }
    file.close();
}

QString BaseDownloadTask::filePath() const {
    return targetPath;
}

BaseDownloadTask::NetworkError BaseDownloadTask::lastError() const {
    QMutexLocker lock(&mutex);
    return networkError;
}

void BaseDownloadTask::removeFile() {
    if (!targetPath.isEmpty() && QFile::exists(targetPath)) {
        QFile::remove(targetPath);
    }
}

QByteArray BaseDownloadTask::data() const {
    QMutexLocker lock(&mutex);
    return body;
}

// The caller must hold the mutex.
bool BaseDownloadTask::isCurrent(quint64 transfer) const {
    if (!task || transfer != currentTransfer) {
        LOG_DEBUG("Ignore dropped task's callback.");
        return false;
    }
    return true;
}

// Needs the mutex held and a current task. Once the task is dropped, onTaskFinished() is ignored,
// so the caller's failed(1) is the only final signal.
void BaseDownloadTask::dropOnFileFailure() {
    task->aborted = true;
    file.close();
    task.reset();
    currentTransfer = 0;
    file.remove();
}

void BaseDownloadTask::onContentLength(quint64 transfer, qint64) {
    QMutexLocker lock(&mutex);
    isCurrent(transfer);
}

void BaseDownloadTask::onTotalLength(quint64 transfer, qint64 length) {
    QMutexLocker lock(&mutex);
    // Without a positive length, total stays 0 and onData() reports no progress.
    if (isCurrent(transfer) && length > 0) {
        total = length;
    }
}

void BaseDownloadTask::onContentRange(quint64 transfer, qint64 first, qint64) {
    QMutexLocker lock(&mutex);
    if (!isCurrent(transfer) || targetPath.isEmpty()) {
        return;
    }
    if (!file.isOpen()) {
        dropOnFileFailure();
        lock.unlock();
        emit failed(1);
        return;
    }
    // Bytes past the range's start are stale: an earlier attempt or a server that ignored Range.
    if (!file.resize(first) || !file.seek(first)) {
        LOG_ERROR("Partial file cannot be set to {}: {}.", first, file.errorString());
        dropOnFileFailure();
        lock.unlock();
        emit failed(1);
        return;
    }
    // Progress goes on from the resumed part: starting at 1000 of 5000, a chunk of 500 reports
    // 1500.
    received = first;
    const qint64 announced = total;
    lock.unlock();
    emit progress(first, announced);
}

void BaseDownloadTask::onData(quint64 transfer, const char* chunk, qint64 size) {
    QMutexLocker lock(&mutex);
    if (!isCurrent(transfer)) {
        return;
    }
    // abort() has closed the file, so going on would count as a file failure and delete the
    // partial file.
    if (task->aborted) {
        LOG_DEBUG("Task is abort.");
        return;
    }
    if (!chunk || size <= 0) {
        return;
    }
    const bool counted = total > 0;
    if (counted) {
        received += size;
    }
    // Copied under the lock, because the signals go out after it is released.
    const qint64 now = received;
    const qint64 announced = total;
    bool fileFailed = false;
    if (!targetPath.isEmpty()) {
        if (!file.isOpen()) {
            LOG_ERROR("File was close unexpectly.");
            fileFailed = true;
        } else {
            const qint64 written = file.write(chunk, size);
            if (written != size) {
                LOG_ERROR("Request {}, but {} was written.", size, written);
                fileFailed = true;
            }
        }
        if (fileFailed) {
            dropOnFileFailure();
        }
    }
    lock.unlock();
    if (counted) {
        emit progress(now, announced);
    }
    if (fileFailed) {
        emit failed(1);
    }
}

void BaseDownloadTask::onTaskFinished(quint64 transfer) {
    QMutexLocker lock(&mutex);
    if (!isCurrent(transfer)) {
        return;
    }
    // Clears the member but keeps the result alive for the rest of this method.
    const QSharedPointer<QCurlTask> done = std::exchange(task, QSharedPointer<QCurlTask>());
    currentTransfer = 0;
    // Written chunks may still sit in the file's buffer: a failed flush or close is a short file.
    bool written = true;
    if (file.isOpen()) {
        written = file.flush();
        file.close();
        written = written && file.error() == QFileDevice::NoError;
    }
    const QCurl::QCurlTaskResult& result = *done->result;
    // An abort that came after the last chunk still leaves chunks unwritten.
    const int kind = done->aborted ? QCurl::Aborted : result.kind;
    int error = 0;
    if (kind == QCurl::Succeeded) {
        if (targetPath.isEmpty()) {
            body = result.body;
        } else if (!written) {
            LOG_ERROR("Partial file {} cannot be written: {}.", file.fileName(), file.errorString());
            file.remove();
            error = 1;
        } else if (std::rename(QFile::encodeName(file.fileName()).constData(),
                               QFile::encodeName(targetPath).constData()) != 0) {
            // Unlike QFile::rename(), which refuses an existing target, std::rename() replaces it
            // on POSIX systems. If it fails, the partial file stays.
            error = 1;
        }
    } else if (kind == QCurl::Aborted) {
        error = 3;
    } else if (result.httpStatus == 416 && !rangeRestarted) {
        // The server cannot serve the range, for example when the partial file already holds all
        // 5000 bytes and "bytes=5000-" was asked. With the file removed, the next start sends no
        // Range.
        LOG_WARN("Range error, retry.");
        file.remove();
        // startTransfer() takes the same non-recursive mutex.
        lock.unlock();
        startTransfer(true);
        return;
    } else {
        // The partial file is kept, so a later start with resume can go on from it.
        networkError = {kind, result.curlCode, result.httpStatus};
        error = 2;
    }
    lock.unlock();
    if (error == 0) {
        emit succeed();
    } else {
        emit failed(error);
    }
}

}  // namespace Shared::Network

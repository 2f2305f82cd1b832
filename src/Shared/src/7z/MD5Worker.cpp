/*
 * Reads a file in chunks and feeds them to an MD5 digest on a separate thread. calc opens the file
 * and clears the old result on the caller's thread, then starts run, which stores the new result
 * under the mutex, closes the file and emits the signal. stop merely sets a flag that run checks
 * between chunks.
 */
#include "7z/MD5Worker.h"

#include <QCryptographicHash>
#include <QMutexLocker>

#include "Logging/Logging.h"

namespace Shared {

namespace {
constexpr qint64 kChunkSize = 10485760;
}

MD5Worker::MD5Worker(QObject* parent) : QThread(parent) {}

MD5Worker::~MD5Worker() {
    stop();
    wait();
}

bool MD5Worker::calc(const QString& path) {
    if (!QFile::exists(path)) {
        LOG_ERROR("Calc file md5: file not exists.");
        return false;
    }
    // The running thread owns the file until the run ends: it is left alone.
    if (isRunning()) {
        LOG_WARN("Calc file md5: is running.");
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR("Calc file md5: file open failed.");
        return false;
    }
    // Cleared before the start, since a flag left by an earlier stop would end the new run before
    // its first read.
    stopRequested = false;
    {
        QMutexLocker lock(&resultMutex);
        result.clear();
    }
    start(QThread::InheritPriority);
    return true;
}

bool MD5Worker::isRunning() const {
    return QThread::isRunning();
}

void MD5Worker::stop() {
    stopRequested = true;
}

bool MD5Worker::waitForFinished() {
    if (!isRunning()) {
        return false;
    }
    wait();
    return true;
}

QString MD5Worker::lastMd5() const {
    QMutexLocker lock(&resultMutex);
    return result;
}

void MD5Worker::run() {
    QString md5;
    QCryptographicHash digest(QCryptographicHash::Md5);
    if (file.isOpen()) {
        const qint64 size = file.size();
        qint64 bytes = 0;
        while (!stopRequested) {
            const QByteArray chunk = file.read(kChunkSize);
            digest.addData(chunk);
            bytes += chunk.size();
            // Tested before the empty-chunk check so that an empty file still gets a digest: 0
            // bytes read equals size 0. A file of 26214400 bytes finishes on its third chunk,
            // 10485760 + 10485760 + 5242880.
            if (bytes == size) {
                md5 = QString::fromLatin1(digest.result().toHex());
                break;
            }
            // Nothing was read although the expected size has not been reached; without this exit
            // the loop would spin until stopped.
            if (chunk.isEmpty()) {
                LOG_ERROR("Read file failed.");
                break;
            }
        }
        {
            // Stored before the signal goes out, so a receiver that calls lastMd5 finds this run's
            // value, empty after a stop or a failed read.
            QMutexLocker lock(&resultMutex);
            result = md5;
        }
        file.close();
    }
    emit calcFinished(md5);
}

}  // namespace Shared

#pragma once

#include <QByteArray>
#include <QEnableSharedFromThis>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace QCurl {
struct QCurlTask;
}  // namespace QCurl

namespace Shared::Network {

// Downloads one URL into "<filePath>.downloading", resumes it with a Range header and gives it the
// target's name once complete. The signals are emitted on a QCurl pool thread.
class BaseDownloadTask : public QObject, public QEnableSharedFromThis<BaseDownloadTask> {
    Q_OBJECT
public:
    struct NetworkError {
        int kind = 0;
        int curlCode = 0;
        int httpStatus = 0;
    };

    // Without a file path the body is kept in data().
    static QSharedPointer<BaseDownloadTask> create(const QString& url);
    static QSharedPointer<BaseDownloadTask> create(const QString& url, const QString& filePath, bool resume);
    ~BaseDownloadTask() override;

    // Starts, or drops the running transfer and starts again.
    void start();
    // failed(3) follows when the transfer ends.
    void abort();
    QString filePath() const;
    NetworkError lastError() const;
    // Deletes the target file (not the partial one).
    void removeFile();
    QByteArray data() const;

signals:
    void progress(qlonglong current, qlonglong total);
    void succeed();
    // 1 file failure, 2 network failure (see lastError()), 3 aborted.
    void failed(int error);

private:
    class Transfer;

    BaseDownloadTask(const QString& url, const QString& filePath, bool resume);
    void startTransfer(bool afterRangeError);
    bool isCurrent(quint64 transfer) const;
    void dropOnFileFailure();
    void onContentLength(quint64 transfer, qint64 length);
    void onTotalLength(quint64 transfer, qint64 length);
    void onContentRange(quint64 transfer, qint64 first, qint64 last);
    void onData(quint64 transfer, const char* chunk, qint64 size);
    void onTaskFinished(quint64 transfer);

    mutable QMutex mutex;
    const QString url;
    QSharedPointer<QCurl::QCurlTask> task;
    quint64 lastTransfer = 0;
    quint64 currentTransfer = 0;  // 0 when no transfer is current
    NetworkError networkError;
    qint64 received = 0;
    qint64 total = 0;
    QByteArray body;
    QFile file;
    const QString targetPath;
    const bool resume;
    bool rangeRestarted = false;
};

}  // namespace Shared::Network

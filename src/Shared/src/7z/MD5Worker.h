#pragma once

#include <QFile>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>

namespace Shared {

// Hashes one file on a thread of its own; calcFinished carries the lower-case hexadecimal MD5,
// or an empty text when no digest was produced.
class MD5Worker : public QThread {
    Q_OBJECT
public:
    explicit MD5Worker(QObject* parent = nullptr);
    // Stops a run and waits for it, so a worker may be deleted at any time.
    ~MD5Worker() override;

    virtual bool calc(const QString& path);
    virtual bool isRunning() const;
    virtual void stop();
    virtual bool waitForFinished();
    virtual QString lastMd5() const;

signals:
    // Emitted on the worker thread.
    void calcFinished(QString md5);

protected:
    void run() override;

private:
    std::atomic_bool stopRequested{false};
    mutable QMutex resultMutex;
    QString result;
    QFile file;
};

}  // namespace Shared

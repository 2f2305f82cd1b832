#pragma once

#include <QObject>
#include <QString>

class QProcess;

// Extracts a 7z archive with the 7-Zip console program as a child process and turns its output
// into progress, finish and error signals. Lives, runs and dies on the thread of one pool job:
// the signals come during Start and WaitForFinished, on that thread.
class Process7zWorker : public QObject {
    Q_OBJECT
public:
    // program: the console program's full path; workingDir: the child's current folder. The
    // process's own current folder is left alone.
    explicit Process7zWorker(QObject* parent = nullptr);
    Process7zWorker(const QString& program, const QString& workingDir, QObject* parent = nullptr);
    ~Process7zWorker() override;

    // The installer carries the console program as the resource ":/7zz"; this writes it, executable,
    // into dir and returns its path, or an empty text when it cannot.
    static QString writeProgram(const QString& dir);

    void setProgram(const QString& path) { program = path; }
    void setWorkingDirectory(const QString& dir) { workingDir = dir; }

    bool Start(const QString& archivePath, const QString& outputDir);
    void WaitForFinished();

    // The unpacked size in bytes on the summary line that ends 7-Zip's listing; 0 when there is none
    // or it is not positive.
    static qint64 totalSizeOfListing(const QByteArray& output);
    // The bytes done at the first percentage of a chunk of 7-Zip's progress output, the percentage
    // taken within 0 and 100; -1 without one.
    static qint64 progressOfOutput(const QByteArray& chunk, qint64 total);

signals:
    void unzipProgress(qint64 finishSize, qint64 totalSize);
    void unzipFinished(int exitCode);
    void unzipError(int error, QString msg);

public slots:
    void onProcessOutput();
    void onProcessError();
    void onProcessFinished(int exitCode);

private:
    qint64 queryTotalSize() const;
    void releaseProcess();

    QString archivePath;
    QString outputDir;
    qint64 totalSize = 0;
    QProcess* process = nullptr;
    QString program;
    QString workingDir;
};

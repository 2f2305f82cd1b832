#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

class QFile;

// Turns Qt's messages of the whole installer into installer.log in the user's data folder:
// "[time] [level] text" lines, appended across runs; debug lines go to standard error only.
class QInfoLogHelper : public QObject {
public:
    explicit QInfoLogHelper(QObject* parent = nullptr);
    ~QInfoLogHelper() override;

    // The one of the process, made once on first use; null after program exit destroyed it.
    static QInfoLogHelper* instance();

    // On: opens the file and installs the handler; a file that cannot be opened leaves Qt's own
    // output. Off: restores Qt's output and closes the file. Both are harmless when repeated.
    void setLogEnabled(bool enable);
    // Made when missing.
    QString logDirectory() const;
    QString logFilePath() const;
    QFile* logFile();
    void removeLogFiles();

    static void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);

private:
    QFile* file = nullptr;
    QMutex mutex;
};

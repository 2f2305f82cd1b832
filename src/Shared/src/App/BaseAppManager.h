#pragma once

#include <QObject>
#include <QString>

class QApplication;

// Base of the application object: makes the Qt application, a single instance when an id is
// given, and declares the hooks the program entry drives: initFonts, initApp, showApp, releaseApp.
class BaseAppManager : public QObject {
    Q_OBJECT
public:
    explicit BaseAppManager(QObject* parent = nullptr);

    // Null when another instance with the same id runs; that instance is sent raiseMessage first.
    // A later call returns the application made by the first.
    QApplication* createApplication(int& argc, char** argv, const QString& singleInstanceId);

public slots:
    virtual void onSingleReceivedAppMessage(QString msg);

public:
    virtual bool initApp() = 0;
    virtual void releaseApp() = 0;
    virtual bool initFonts();
    virtual void showApp() = 0;

protected:
    QApplication* application = nullptr;
    QString raiseMessage = QStringLiteral("raise_window_noop");
};

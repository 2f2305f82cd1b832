#pragma once

#include <QObject>
#include <QString>

class QApplication;
class QWidget;

// Base of the installer's application manager: makes the Qt application, a single instance when
// an id is given, and fixes the start-up hooks.
class BaseAppManager : public QObject {
    Q_OBJECT
public:
    explicit BaseAppManager(QObject* parent = nullptr);

    // Null when another instance with the id runs: it was sent "raise_window_noop" first. A
    // later call returns the application that exists.
    QApplication* createApplication(int& argc, char** argv, const QString& singleId);
    QApplication* application() const { return app; }
    // The single application activates the window on every message it receives.
    void setActivationWindow(QWidget* window);

public slots:
    virtual void onSingleReceivedAppMessage(QString msg);

public:
    virtual bool initApp() = 0;
    virtual void releaseApp() = 0;
    virtual bool init();
    virtual void showApp() = 0;

protected:
    QApplication* app = nullptr;
};

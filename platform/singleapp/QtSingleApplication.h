#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QtLocalPeer;

// A QApplication of which one instance per id and user runs. A later start finds the running
// instance through a local socket in the user's runtime folder and can send it text messages.
class QtSingleApplication : public QApplication {
    Q_OBJECT
public:
    QtSingleApplication(const QString& id, int& argc, char** argv);
    ~QtSingleApplication() override;

    QString id() const { return appId; }
    // True when another instance with the same id was running at construction.
    bool isRunning() const { return running; }
    // Sends to the running instance; true once it confirmed receipt within timeout ms.
    bool sendMessage(const QString& message, int timeout = 5000);
    // Stops answering as the running instance, so that a successor started now takes over.
    void releaseInstance();

    // With activateOnMessage, every message received brings the window to the front.
    void setActivationWindow(QWidget* window, bool activateOnMessage = true);
    QWidget* activationWindow() const { return activation; }

    // The socket path used for an id in the current user's runtime folder.
    static QString socketPathFor(const QString& id);

public slots:
    // Un-minimises, raises and activates the activation window.
    void activateWindow();

signals:
    void messageReceived(const QString& message);

private:
    void startOrDetect();
    void onNewConnection();
    void readFrom(QLocalSocket* socket);

    QString appId;
    QString socketPath;
    QtLocalPeer* peer = nullptr;
    QLocalServer* server = nullptr;
    bool running = false;
    QPointer<QWidget> activation;
};

#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace NimbraSDKWrapperSpace {

class NimbraEventHandler;

// The bridge to the core library; nothing is loaded until initSdk.
class NimbraSDKWrapper : public QObject {
    Q_OBJECT
public:
    explicit NimbraSDKWrapper(QObject* parent = nullptr);
    ~NimbraSDKWrapper() override;

    // Loads the core library once; true when it is loaded.
    bool initSdk();
    // Makes the core object with the event handler; false while nothing is loaded or a core exists.
    bool createCore();
    bool isLoaded() const { return loaded; }

    // The patch folder of the core libraries of this client version, made when missing; the core
    // loader gets the same folder.
    static QString sdkDirectory();
    // The version text of the loaded core library; empty until one is loaded.
    virtual QString sdkVersion() const { return version; }
    // The receiver of the core's events, shared with every core object; null before the first core.
    virtual QSharedPointer<NimbraEventHandler> eventHandler() const { return handler; }

private:
    bool loaded = false;
    bool attempted = false;
    QString version;
    QSharedPointer<NimbraEventHandler> handler;
};

}  // namespace NimbraSDKWrapperSpace

#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace corvell {
class ICorvell;
class Win32Prismet;
}  // namespace corvell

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

    // The live core object, made on demand; null when none can be made.
    virtual corvell::ICorvell* core();
    // The graphics check of the current core: 1 when this machine can run it, a negative code
    // otherwise; -1025 when there is no core or it has no graphics check.
    virtual int initPrismet();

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
    corvell::ICorvell* coreObject = nullptr;
    corvell::Win32Prismet* prismet = nullptr;  // owned by the core object
    QString version;
    QSharedPointer<NimbraEventHandler> handler;
};

}  // namespace NimbraSDKWrapperSpace

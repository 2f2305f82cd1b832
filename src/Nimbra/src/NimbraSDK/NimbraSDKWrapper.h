#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <memory>

namespace corvell {
class ICorvell;
class Win32Prismet;
}  // namespace corvell

namespace NimbraSDKWrapperSpace {

class NimbraClientLogger;
class NimbraEventHandler;
class NimbraGamePrismetObserver;

// The one owner of the core: loads the core libraries once, makes a core object on demand and
// releases it after every game stop, so that every session runs on a fresh one. GUI thread only.
class NimbraSDKWrapper : public QObject {
    Q_OBJECT
public:
    explicit NimbraSDKWrapper(QObject* parent = nullptr);
    ~NimbraSDKWrapper() override;

    // Loads the core libraries; true when loaded. A second call after a load reloads nothing.
    bool initSdk();
    // Makes the core object with the event handler; false while nothing is loaded or a core exists.
    bool createCore();
    bool isLoaded() const { return loaded; }

    // The live core object, made on demand; null when none can be made.
    virtual corvell::ICorvell* core();
    // Releases the live core (if any) and forgets it and its graphics check.
    virtual void releaseCore();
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
    QSharedPointer<NimbraGamePrismetObserver> prismetObserver() const { return observer; }

private:
    bool loaded = false;
    corvell::ICorvell* coreObject = nullptr;
    QSharedPointer<NimbraEventHandler> handler;
    std::shared_ptr<NimbraClientLogger> logger;
    corvell::Win32Prismet* prismet = nullptr;  // owned by the core object
    QSharedPointer<NimbraGamePrismetObserver> observer;
    QString version;
};

}  // namespace NimbraSDKWrapperSpace

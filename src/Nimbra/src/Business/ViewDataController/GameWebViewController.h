#pragma once

#include <QEnableSharedFromThis>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace corvell {
class ICorvell;
}
namespace ostrel_sdk {
class IOstrelSDK;
}

// The bridge between the in-game SDK and the account SDK's web view: calls go to the web view, and
// the messages it raises go to the game as separate messages.
class GameWebViewController : public QObject, public QEnableSharedFromThis<GameWebViewController> {
    Q_OBJECT
public:
    // The core of the live session, or null: web-view messages outside a session are dropped.
    using CoreSource = std::function<corvell::ICorvell*()>;

    explicit GameWebViewController(CoreSource coreSource = {});
    ~GameWebViewController() override;

    // Call once the object is held by a shared pointer: the web view's callback keeps a weak one.
    void setSdk(std::shared_ptr<ostrel_sdk::IOstrelSDK> sdk);
    // Runs after the current event; index is carried but the web view answers through its callback.
    void invokeWebview(const QString& function, const QString& params, int index);

private:
    CoreSource coreSource;
    std::shared_ptr<ostrel_sdk::IOstrelSDK> sdk;
};

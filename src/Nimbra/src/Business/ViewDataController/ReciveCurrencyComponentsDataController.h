#pragma once

#include <QObject>
#include <QString>

#include "App/ReplaceableFactory.h"

// The notice that currency was received: a toast over the game or a dialog on the launcher. Runners
// make it through create.
class ReciveCurrencyComponentsDataController : public QObject {
    Q_OBJECT
public:
    using Factory = ReplaceableFactory<ReciveCurrencyComponentsDataController, QObject*>;
    static ReciveCurrencyComponentsDataController* create(QObject* parent) { return Factory::create(parent); }

    explicit ReciveCurrencyComponentsDataController(QObject* parent);

    // The JSON text of a currency-received notification.
    virtual void parseNotification(const QString& msg);
    virtual void showOnGame();
    virtual void showOnHomePage();

signals:
    void triggerNotificationClose();
};

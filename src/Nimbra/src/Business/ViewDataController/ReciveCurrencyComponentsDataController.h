#pragma once

#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include "App/ReplaceableFactory.h"

class AppReciveCurrencyDialog;
class GameWindowReciveCurrencyToast;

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

    // The amount with its units, e.g. "1小时30分钟" for 90 minutes of free time.
    QString amountText(int value) const;
    // The first and second unit of the total as the launcher notice shows it.
    QPair<QString, QString> unitTexts() const;
    QString overLimitTip() const;
    QString overLimitTipColour() const;

    int totalAmount() const { return total; }
    int currencyType() const { return type; }
    QString currencyName() const;
    QString currencyIcon() const;

    // The last notice shown on the launcher, while it is open.
    AppReciveCurrencyDialog* shownDialog() const;
    GameWindowReciveCurrencyToast* shownToast() const;

signals:
    void triggerNotificationClose();

private:
    int total = 0;
    int num = 0;
    int overNum = 0;
    int type = -1;
    QString msg;
    QPointer<QObject> dialog;
    QPointer<QObject> toast;
};

#pragma once

#include <QObject>
#include <QPair>
#include <QString>

// The cost tips shown before a game starts.
class CostTipsDialogDataController : public QObject {
    Q_OBJECT
public:
    explicit CostTipsDialogDataController(QObject* parent = nullptr);

    // The setting HOME/display_cost_tips.
    virtual bool isCostTipsVisible();
    // Keeps the three values for requestEnterGame and shows the tips.
    virtual void showCostTips(QString sdkParam, QString sessionID, QPair<QString, QString> aliasNRegionID);

signals:
    void requestEnterGame(QString sdkParam, QString sessionID, QPair<QString, QString> aliasNRegionID);
    void waitingTimeOut();
};

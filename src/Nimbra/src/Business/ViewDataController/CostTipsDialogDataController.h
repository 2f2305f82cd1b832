#pragma once

#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

class CostTipsDialog;

// The cost tips shown before a game starts.
class CostTipsDialogDataController : public QObject {
    Q_OBJECT
public:
    explicit CostTipsDialogDataController(QObject* parent = nullptr);

    // The setting HOME/display_cost_tips.
    virtual bool isCostTipsVisible();
    // Keeps the three values for requestEnterGame and shows the tips; an open dialog only takes the
    // newer values.
    virtual void showCostTips(QString sdkParam, QString sessionID, QPair<QString, QString> aliasNRegionID);

    // The shown dialog, for tests.
    CostTipsDialog* shownDialog() const;

signals:
    void requestEnterGame(QString sdkParam, QString sessionID, QPair<QString, QString> aliasNRegionID);
    // Nothing emits it yet; the end of the count enters the game.
    void waitingTimeOut();

private slots:
    void clickedEnterGame_slot();
    void clickedExitGame_slot();
    void waitingTimeout_slot();
    void clickedNeverTips_slot(bool checked);

private:
    QString sdkParam;
    QString sessionID;
    QPair<QString, QString> aliasNRegionID;
    QPointer<CostTipsDialog> dialog;
    bool neverTips = false;
};

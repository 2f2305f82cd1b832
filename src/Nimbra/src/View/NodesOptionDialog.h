#pragma once

#include <QPair>

#include "Dialogs/BasePopupDialog.h"

class CountButton;
class NodeInformationItem;
class NodesInformationWidget;
class QLabel;

// The node choice ("选择服务器"): the node list, a high-delay tip and an enter button that counts down and
// enters with the checked node. It never closes itself on entering.
class NodesOptionDialog : public BasePopupDialog {
    Q_OBJECT
public:
    explicit NodesOptionDialog(QWidget* parent);

    void setTitle(const QString& title);
    void setEnterButtonText(const QString& text);
    void setHeaderTexts(const QPair<QString, QString>& first, const QPair<QString, QString>& second,
                        const QPair<QString, QString>& third);
    void setHighDelayTips(const QString& text);
    void setHighDelayTipsVisible(bool visible);
    void setCountdownSeconds(int seconds);
    void startCountdown();
    void restartCountdown();
    bool restartsOnSelection() const { return restartOnSelection; }

    NodesInformationWidget* nodesWidget() const { return nodes; }
    CountButton* enterButton() const { return enter; }
    QLabel* highDelayTipsLabel() const { return tips; }
    QLabel* titleText() const { return titleLabel; }
    NodeInformationItem* headerRow() const { return header; }

signals:
    void clickedEnterGame(QString itemDataID);

public slots:
    void EnterGameButton_clicked_slot();

private:
    QLabel* titleLabel = nullptr;
    NodeInformationItem* header = nullptr;
    NodesInformationWidget* nodes = nullptr;
    QLabel* tips = nullptr;
    CountButton* enter = nullptr;
    bool restartOnSelection = true;
};

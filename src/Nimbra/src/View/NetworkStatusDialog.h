#pragma once

#include <QWidget>

#include "Dialogs/BasePopupDialog.h"

class QLabel;

// One row of the bad-network card: a title and the measured, minimum and recommended values.
class NetworkInformationItem : public QWidget {
    Q_OBJECT
public:
    explicit NetworkInformationItem(QWidget* parent);

    void setBackground(const QString& color);
    void setTitle(const QString& text, const QString& color);
    // Column 0 is the title, 1 to 3 the values.
    void setColumn(int column, const QString& text, const QString& color);
    QLabel* label(int column) const;

private:
    QLabel* labels[4] = {nullptr, nullptr, nullptr, nullptr};
};

// The measured bandwidth and latency beside the service's minimum and recommended values.
class NetworkInformationCard : public QWidget {
    Q_OBJECT
public:
    explicit NetworkInformationCard(QWidget* parent);

    void setMeasuredBandwidth(const QString& text, bool warn);
    void setMeasuredLatency(const QString& text, bool warn);
    void setMinimumRequirement(const QString& bandwidthText, const QString& latencyText);
    void setRecommendedRequirement(const QString& bandwidthText, const QString& latencyText);

    NetworkInformationItem* headerRow() const { return header; }
    NetworkInformationItem* bandwidthRow() const { return bandwidth; }
    NetworkInformationItem* latencyRow() const { return latency; }

private:
    NetworkInformationItem* header = nullptr;
    NetworkInformationItem* bandwidth = nullptr;
    NetworkInformationItem* latency = nullptr;
};

// "当前网络环境较差": the card, a description, "取消" and "重新测速". Both buttons close it.
class NetworkStatusDialog : public BasePopupDialog {
    Q_OBJECT
public:
    explicit NetworkStatusDialog(QWidget* parent);

    void setTitle(const QString& title);
    void setDescription(const QString& text);
    NetworkInformationCard* card() const { return informationCard; }
    QLabel* titleText() const { return titleLabel; }
    QLabel* descriptionText() const { return description; }
    QPushButton* cancelButton() const { return cancel; }
    QPushButton* retryButton() const { return retry; }

signals:
    void restartPingServer();

private slots:
    void clickedCancel_slot();

private:
    QLabel* titleLabel = nullptr;
    NetworkInformationCard* informationCard = nullptr;
    QLabel* description = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* retry = nullptr;
};

/*
 * Shows the result of a network test as a small table with a description under it, and offers
 * cancelling or a new test. NetworkInformationItem is one row of four labels;
 * NetworkInformationCard stacks a header, a bandwidth row and a latency row, where column 1 holds
 * the measured value, 2 the minimum and 3 the recommended one. NetworkStatusDialog frames the card
 * and turns its buttons into signals. Nothing is measured or judged here: the caller supplies
 * finished texts and the warn flags.
 */
#include "View/NetworkStatusDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

const QString kValueColor = QStringLiteral("#FF5F6364");
const QString kWarnColor = QStringLiteral("#FFF96149");

}  // namespace

NetworkInformationItem::NetworkInformationItem(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("NetworkInformationItem"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(292, 30);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Taking each slot by reference stores the new label in labels; four of 73 px fill the 292 px
    // row without a gap.
    for (QLabel*& label : labels) {
        label = new QLabel(this);
        label->setFixedSize(73, 30);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("QLabel{font-size:12px;color:#393B40;}"));
        row->addWidget(label);
    }
    setBackground(QStringLiteral("transparent"));
}

void NetworkInformationItem::setBackground(const QString& color) {
    // The selector names this object, which keeps the background off the labels inside; it matches
    // only because the constructor sets the object name.
    setStyleSheet(QStringLiteral("QWidget#NetworkInformationItem{background-color:%1;border:0px solid "
                                 "#FFFFE6B0;border-radius:2px;}")
                      .arg(color));
    // Polishing again makes the style look at the widget afresh after its sheet has changed.
    style()->unpolish(this);
    style()->polish(this);
}

void NetworkInformationItem::setTitle(const QString& text, const QString& color) {
    setColumn(0, text, color);
}

// Text and colour are set together, so a warning colour does not linger: a warned value followed
// by one with warn false is grey again. A column outside 0 to 3 changes nothing, because label
// returns null for it.
void NetworkInformationItem::setColumn(int column, const QString& text, const QString& color) {
    if (QLabel* target = label(column)) {
        target->setStyleSheet(QStringLiteral("QLabel{font-size:12px;color:%1;}").arg(color));
        target->setText(text);
    }
}

QLabel* NetworkInformationItem::label(int column) const {
    return column >= 0 && column < 4 ? labels[column] : nullptr;
}

NetworkInformationCard::NetworkInformationCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("NetworkInformationCard"));
    setAttribute(Qt::WA_StyledBackground);
    // Sized to its content: 312 less margins of 10 on each side is the 292 px row, and 30 + 30 + 5
    // + 30 + 10 makes the height of 105.
    setFixedSize(312, 105);
    setStyleSheet(QStringLiteral("QWidget#NetworkInformationCard{background-color:#1ADBBC60;border-radius:4px;"
                                 "border:0px solid #1ADBBC60;}"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(0);
    header = new NetworkInformationItem(this);
    header->setTitle(QString(), kValueColor);
    header->setColumn(1, QStringLiteral("检测值"), kValueColor);
    header->setColumn(2, QStringLiteral("最低要求"), kValueColor);
    header->setColumn(3, QStringLiteral("推荐指标"), kValueColor);
    bandwidth = new NetworkInformationItem(this);
    bandwidth->setBackground(QStringLiteral("#FFEDCF"));
    bandwidth->setTitle(QStringLiteral("网速"), kValueColor);
    latency = new NetworkInformationItem(this);
    latency->setBackground(QStringLiteral("#FFEDCF"));
    latency->setTitle(QStringLiteral("延迟"), kValueColor);
    layout->addWidget(header);
    layout->addWidget(bandwidth);
    layout->addSpacing(5);
    layout->addWidget(latency);
    layout->addSpacing(10);
}

// Only column 1 changes, so the requirements can be filled in before or after the measurement.
void NetworkInformationCard::setMeasuredBandwidth(const QString& text, bool warn) {
    bandwidth->setColumn(1, text, warn ? kWarnColor : kValueColor);
}

void NetworkInformationCard::setMeasuredLatency(const QString& text, bool warn) {
    latency->setColumn(1, text, warn ? kWarnColor : kValueColor);
}

void NetworkInformationCard::setMinimumRequirement(const QString& bandwidthText, const QString& latencyText) {
    bandwidth->setColumn(2, bandwidthText, kValueColor);
    latency->setColumn(2, latencyText, kValueColor);
}

void NetworkInformationCard::setRecommendedRequirement(const QString& bandwidthText, const QString& latencyText) {
    bandwidth->setColumn(3, bandwidthText, kValueColor);
    latency->setColumn(3, latencyText, kValueColor);
}

NetworkStatusDialog::NetworkStatusDialog(QWidget* parent) : BasePopupDialog(parent, 1) {
    // Margins of 20 leave 352 - 40 = 312 px, the width of the card; the two 146 px buttons take
    // 292 of it.
    setFixedSize(352, 257);
    mainLayout->setContentsMargins(20, 20, 20, 20);
    mainLayout->setSpacing(0);

    titleLabel = addTitleLabel(QString(), QStringLiteral("QLabel{font-size: 16px;color: #FF1E1F20;}"));

    auto* content = new QVBoxLayout(centerWidget);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addSpacing(20);
    informationCard = new NetworkInformationCard(centerWidget);
    content->addWidget(informationCard);
    content->addSpacing(10);
    description = new QLabel(QStringLiteral("内容"), centerWidget);
    description->setStyleSheet(QStringLiteral("QLabel{font-size:12px;color: #FF393B40;line-height:20px;}"));
    description->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    description->setWordWrap(true);
    content->addWidget(description);
    content->addSpacing(10);

    // Cancel goes through clickedCancel_slot, while the retry callback only emits
    // restartPingServer, so it does not send clickedClose.
    cancel = addPureWhiteButton(QStringLiteral("取消"), QSize(146, 36), [this] { clickedCancel_slot(); }, false, 14);
    retry = addGrayDarkButton(QStringLiteral("重新测速"), QSize(146, 36), [this] { emit restartPingServer(); }, true,
                              14);
}

void NetworkStatusDialog::setTitle(const QString& title) {
    titleLabel->setText(title);
}

void NetworkStatusDialog::setDescription(const QString& text) {
    description->setText(text);
    description->adjustSize();
}

void NetworkStatusDialog::clickedCancel_slot() {
    // Emitted first, so a directly connected listener runs before the dialog starts to close.
    emit clickedClose();
    closeDialog();
}

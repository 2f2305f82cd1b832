/*
 * Lays out a node list under a header row, with a tip line and an enter button that also fires
 * when its countdown ends. The caller fills in the texts and rows, sets the seconds and starts the
 * count. A click and the end of the count take the same path: the button's clicked signal leads to
 * one slot, which stops the count and emits the id of the checked row. A flag tells the owner
 * whether a new selection should still restart the count.
 */
#include "View/NodesOptionDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "View/NodeInformationItem.h"
#include "View/NodesInformationWidget.h"
#include "WidgetBuilders/PushButtonBuilder.h"
#include "Widgets/CountButton.h"

NodesOptionDialog::NodesOptionDialog(QWidget* parent) : BasePopupDialog(parent, 1) {
    setFixedSize(280, 318);
    mainLayout->setContentsMargins(5, 20, 5, 20);
    mainLayout->setSpacing(0);

    topWidget->setFixedHeight(16);
    titleLabel = addTitleLabel(QString(), QStringLiteral("QLabel{font-size: 16px;color: #1E1F20;}"));

    auto* content = new QVBoxLayout(centerWidget);
    content->setContentsMargins(10, 0, 0, 0);
    content->setSpacing(0);
    content->addSpacing(11);
    // The header reuses the row widget so that its three columns have the same widths as those
    // below. It is not checkable and never joins the list's button group, so it can't become the
    // chosen node.
    header = new NodeInformationItem(centerWidget);
    header->button()->setCheckable(false);
    header->button()->setStyleSheet(QStringLiteral(
        "QPushButton#NodeButton{border-radius:4px;border:0px solid #FFF8F8F8;background-color:transparent;}"));
    content->addWidget(header);
    nodes = new NodesInformationWidget(centerWidget);
    content->addWidget(nodes, 5);
    content->addSpacing(2);
    auto* tipArea = new QWidget(centerWidget);
    auto* tipLayout = new QHBoxLayout(tipArea);
    tipLayout->setContentsMargins(0, 0, 0, 0);
    tipLayout->setSpacing(0);
    tips = new QLabel(tipArea);
    tips->setStyleSheet(QStringLiteral("QLabel{font-size:12px;color: #FFDEBC60;}"));
    tipLayout->addWidget(tips, 0, Qt::AlignLeft | Qt::AlignVCenter);
    tips->hide();
    content->addWidget(tipArea);
    content->addSpacing(6);

    enter = new CountButton(buttonBar);
    // The name must be set before the builder runs, since the style is applied under that name.
    enter->setObjectName(QStringLiteral("EnterGameButton"));
    WidgetBuilders::PopupDialogGrayDarkButtonBuilder builder;
    builder.setBackgroundColors(QStringLiteral("#FF393B40"), QStringLiteral("#FF4D4F53"),
                                QStringLiteral("#FF1C1D1F"), QStringLiteral("#FF1C1D1F"));
    builder.setBorderColors(QStringLiteral("#FF393B40"), QStringLiteral("#FF4D4F53"), QStringLiteral("#FF1C1D1F"),
                            QStringLiteral("#FF1C1D1F"));
    builder.setTextColors(QStringLiteral("#FFDEBC60"), QStringLiteral("#FFDEBC60"), QStringLiteral("#FFDEBC60"),
                          QStringLiteral("#FFDEBC60"), QStringLiteral("#FFDEBC60"));
    builder.setRadius(4).setFontSize(14);
    builder.applyTo(enter, enter->objectName());
    enter->setCountUnit(QStringLiteral("s"));
    addButton(enter, QSize(250, 41), [this] { EnterGameButton_clicked_slot(); }, false);
    // The end of the count enters as a click would.
    connect(enter, &CountButton::countOut, enter, [this] { emit enter->clicked(false); });

    const QString close = QStringLiteral(":/images/close_dialog.png");
    setCloseButton(QSize(16, 16), close, close, close, 10, 10);
}

void NodesOptionDialog::setTitle(const QString& title) {
    titleLabel->setText(title);
}

void NodesOptionDialog::setEnterButtonText(const QString& text) {
    enter->setButtonText(text);
}

void NodesOptionDialog::setHeaderTexts(const QPair<QString, QString>& first, const QPair<QString, QString>& second,
                                       const QPair<QString, QString>& third) {
    header->setFirstColumn(first.first, first.second);
    header->setSecondColumn(second.first, second.second);
    header->setThirdColumn(third.first, third.second);
}

// Sets only the words; the label starts hidden and is shown through setHighDelayTipsVisible.
void NodesOptionDialog::setHighDelayTips(const QString& text) {
    tips->setText(text);
    tips->adjustSize();
}

void NodesOptionDialog::setHighDelayTipsVisible(bool visible) {
    tips->setVisible(visible);
}

void NodesOptionDialog::setCountdownSeconds(int seconds) {
    enter->setCount(seconds);
}

void NodesOptionDialog::startCountdown() {
    enter->startCount();
}

// Stops the running count first, so that the new one doesn't start on top of it.
void NodesOptionDialog::restartCountdown() {
    enter->stopCount();
    enter->startCount();
}

void NodesOptionDialog::EnterGameButton_clicked_slot() {
    // Stopped before the signal goes out, so that the count can't run out afterwards and enter a
    // second time.
    enter->stopCount();
    // Nothing in this class sets the flag back to true, so after the first entry
    // restartsOnSelection stays false for the dialog's life.
    restartOnSelection = false;
    // The id is empty when no row is checked, so receivers must allow for that.
    emit clickedEnterGame(nodes->checkedItemId());
}

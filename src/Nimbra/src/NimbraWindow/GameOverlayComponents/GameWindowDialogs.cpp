/*
 * Builds the in-game loading dialogs. The first adds an action button below the loading text and
 * changes its minimum height as the button is shown or hidden. The second lays a countdown label
 * over the spinner: the timer's text changes go to that label, and the end of the count stops the
 * timer, clears the label and emits countOut.
 */
#include "NimbraWindow/GameOverlayComponents/GameWindowDialogs.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "TimerOperator/CountTimer.h"
#include "WidgetBuilders/LabelBuilder.h"
#include "WidgetBuilders/PushButtonBuilder.h"
#include "Widgets/LoadingWidget.h"

namespace {

// 0.8 of the colour mixed with the other one, alpha kept.
QString mixed(const QColor& colour, const QColor& with) {
    // For example, red 233 becomes about 237 when mixed with white (186.4 + 51) and about 186 when
    // mixed with black.
    QColor result;
    result.setRgbF(colour.redF() * 0.8 + with.redF() * 0.2, colour.greenF() * 0.8 + with.greenF() * 0.2,
                   colour.blueF() * 0.8 + with.blueF() * 0.2, colour.alphaF());
    return result.name(QColor::HexArgb).toUpper();
}

}  // namespace

GameWindowLoadingDialog::GameWindowLoadingDialog(QWidget* parent) : LoadingPopupDialog(parent) {
    setLoadingImage(QPixmap(QStringLiteral(":/images/loading.png")), QSize(50, 50));
    setMinimumSize(280, 146);
    const QColor background(QStringLiteral("#FFE9C880"));
    button = WidgetBuilders::PushButtonBuilder()
                 .setBackgroundColors(QStringLiteral("#FFE9C880"), mixed(background, Qt::white),
                                      mixed(background, Qt::black), QString())
                 .setTextColor(QStringLiteral("#FF7A4A2A"))
                 .setRadius(4)
                 .setFontSize(12)
                 .setPadding(16, 6, 16, 6)
                 .setCursorShape(Qt::PointingHandCursor)
                 .build(this);
    button->setFocusPolicy(Qt::NoFocus);
    // The button goes right below the text, wherever the base dialog has placed that label in its
    // layout.
    const int index = mainLayout->indexOf(textLabel);
    mainLayout->insertWidget(index + 1, button, 0, Qt::AlignCenter);
    button->hide();
}

// An empty onClicked keeps the handlers already connected. A given one first drops every
// connection of the clicked signal, including those made from outside through actionButton.
void GameWindowLoadingDialog::setButton(const QString& text, std::function<void()> onClicked) {
    if (!text.isEmpty()) {
        button->setText(text);
        if (onClicked) {
            disconnect(button, &QPushButton::clicked, nullptr, nullptr);
            connect(button, &QPushButton::clicked, this, [onClicked] { onClicked(); });
        }
        button->show();
        button->adjustSize();
        // That is 44 pixels more than without the button. The minimum is set before adjustSize
        // below, which takes it into account.
        setMinimumSize(280, 190);
    } else {
        setMinimumSize(280, 146);
        button->hide();
    }
    adjustSize();
}

GameWindowLoadingDialogWithCountTimer::GameWindowLoadingDialogWithCountTimer(QWidget* parent)
    : GameWindowLoadingDialog(parent) {
    auto* over = new QVBoxLayout(loadingWidget);
    over->setContentsMargins(0, 0, 0, 0);
    over->setSpacing(0);
    countLabel = WidgetBuilders::plainLabelBuilder(14, QStringLiteral("#FF3C4044"), Qt::AlignCenter).build(loadingWidget);
    countLabel->clear();
    over->addWidget(countLabel, 0, Qt::AlignCenter);
    timer = new TimerOperator::CountTimer(this);
    timer->setCount(20);
    timer->setUnit(QStringLiteral("s"));
    connect(timer, &TimerOperator::CountTimer::countOut, this, &GameWindowLoadingDialogWithCountTimer::countOut_slot);
    connect(timer, &TimerOperator::CountTimer::countTextChanged, this,
            &GameWindowLoadingDialogWithCountTimer::countTextChanged_slot);
}

void GameWindowLoadingDialogWithCountTimer::startCount(int seconds) {
    if (seconds > 0) {
        timer->setCount(seconds);
        timer->start();
    }
}

void GameWindowLoadingDialogWithCountTimer::stopCount() { timer->stop(); }

QString GameWindowLoadingDialogWithCountTimer::countText() const { return countLabel->text(); }

void GameWindowLoadingDialogWithCountTimer::countTextChanged_slot(QString text) { countLabel->setText(text); }

// Stopping and clearing come before the signal, so a receiver may call startCount at once without
// its new countdown being stopped or its text erased.
void GameWindowLoadingDialogWithCountTimer::countOut_slot() {
    timer->stop();
    countLabel->clear();
    emit countOut();
}

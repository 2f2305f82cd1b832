/*
 * Shows two blocks of entry buttons, one for account safety and one for the records of free time
 * and coins. initUi() builds each block in its own container, and the clicks go out as signals
 * without any handling here. The four slots show or hide either a single button or a whole
 * container, and they do nothing before initUi() has created the widgets.
 */
#include "View/Settings/AccountInfoView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "View/Settings/SettingsLook.h"
#include "WidgetBuilders/PushButtonBuilder.h"

namespace View::Settings {

namespace {

// Makes an outlined button with a fixed height of 24 px; the width is left to the text and the 10
// px side padding, so longer captions still fit.
QPushButton* entryButton(QWidget* parent, const QString& text) {
    WidgetBuilders::PushButtonBuilder builder;
    builder
        .setBackgroundColors(QStringLiteral("#FFFAF1"), QStringLiteral("#FFFBF3"), QStringLiteral("#E5E0D8"),
                             QString())
        .setBorderColors(QStringLiteral("#FFBA933D"), QStringLiteral("#FFC7A863"),
                         QStringLiteral("#FFA78436"), QString())
        .setTextColors(QStringLiteral("#FFBA933D"), QStringLiteral("#FFC7A863"), QStringLiteral("#FFA78436"),
                       QString(), QString())
        .setBorderWidth(1)
        .setRadius(5)
        .setPadding(10, 0, 10, 0)
        .setFontSize(12);
    QPushButton* button = builder.build(parent);
    button->setText(text);
    button->setFixedHeight(24);
    return button;
}

}  // namespace

AccountInfoView::AccountInfoView(QWidget* parent) : QWidget(parent) {}

void AccountInfoView::initUi() {
    setStyleSheet(QStringLiteral("background-color:#FFFFFF;"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Each block has a container of its own, so that one setVisible() call takes the title and the
    // buttons away together.
    accountWidget = new QWidget(this);
    auto* accountLayout = new QVBoxLayout(accountWidget);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    accountLayout->setSpacing(0);
    accountLayout->addWidget(sectionTitle(accountWidget, QStringLiteral("账户设置")));
    accountLayout->addSpacing(10);
    passport = entryButton(accountWidget, QStringLiteral("通行证账号与安全"));
    accountLayout->addWidget(passport, 0, Qt::AlignLeft | Qt::AlignVCenter);
    connect(passport, &QPushButton::clicked, this, &AccountInfoView::passportSafetyClicked);

    recordWidget = new QWidget(this);
    auto* recordLayout = new QVBoxLayout(recordWidget);
    recordLayout->setContentsMargins(0, 0, 0, 0);
    recordLayout->setSpacing(0);
    // The gap between the blocks belongs to the lower container, so it disappears along with it
    // when recordWidget is hidden.
    recordLayout->addSpacing(30);
    recordLayout->addWidget(sectionTitle(recordWidget, QStringLiteral("货币明细")));
    recordLayout->addSpacing(10);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    freeTime = entryButton(recordWidget, QStringLiteral("免费时长明细"));
    coins = entryButton(recordWidget, QStringLiteral("晶云币明细"));
    connect(freeTime, &QPushButton::clicked, this, &AccountInfoView::freeTimeSpentClicked);
    connect(coins, &QPushButton::clicked, this, &AccountInfoView::glintCoinsSpentClicked);
    row->addWidget(freeTime);
    row->addWidget(coins);
    // The stretch takes the spare width, which keeps both buttons at the left; when one is hidden
    // the other moves up to the edge.
    row->addStretch();
    recordLayout->addLayout(row);

    layout->addWidget(accountWidget);
    layout->addWidget(recordWidget);
}

// Changes just the coins button; the container keeps its state whatever the value.
void AccountInfoView::consumeRecordVisibleChanged_slot(bool visible) {
    if (coins != nullptr) {
        coins->setVisible(visible);
    }
}

void AccountInfoView::freeTimeRecordVisibleChanged_slot(bool visible) {
    if (freeTime == nullptr) {
        return;
    }
    freeTime->setVisible(visible);
    // With neither button on show the title would stand alone, so the whole block is hidden.
    // Passing true shows the button but doesn't bring the container back;
    // consumeRecordWidgetVisibleChanged_slot() does that.
    if (!visible && coins != nullptr && !coins->isVisible() && recordWidget != nullptr) {
        recordWidget->setVisible(false);
    }
}

void AccountInfoView::consumeRecordWidgetVisibleChanged_slot(bool visible) {
    if (recordWidget != nullptr) {
        recordWidget->setVisible(visible);
    }
}

void AccountInfoView::accountSettingVisibleChanged_slot(bool visible) {
    if (accountWidget != nullptr) {
        accountWidget->setVisible(visible);
    }
}

}  // namespace View::Settings

/*
 * Lays out a fixed-size billing notice with a text, a check box to stop further reminders, an
 * enter button that can count down and an exit link. The dialog decides nothing itself: clicks and
 * the end of the countdown are passed on for the owner to handle. The countdown does not run until
 * startCountdown is called.
 */
#include "View/CostTipsDialog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "WidgetBuilders/CheckBoxBuilder.h"
#include "WidgetBuilders/LabelBuilder.h"
#include "WidgetBuilders/PushButtonBuilder.h"
#include "Widgets/CountButton.h"
#include "Widgets/TextTriggerButton.h"

CostTipsDialog::CostTipsDialog(QWidget* parent) : BasePopupDialog(parent, 2) {
    setFixedSize(280, 216);
    mainLayout->setContentsMargins(15, 20, 15, 7);
    mainLayout->setSpacing(0);

    auto* top = new QVBoxLayout(topWidget);
    top->setContentsMargins(0, 0, 0, 0);
    WidgetBuilders::LabelBuilder titleBuilder =
        WidgetBuilders::plainLabelBuilder(16, QStringLiteral("#1E1F20"), Qt::AlignCenter);
    titleLabel = titleBuilder.build(topWidget);
    titleLabel->setText(QStringLiteral("计费提示"));
    top->addWidget(titleLabel);

    // The text gets 240px of width: the dialog's 280 less the outer margins of 15 + 15 and these
    // of 5 + 5.
    auto* content = new QVBoxLayout(centerWidget);
    content->setContentsMargins(5, 0, 5, 0);
    content->setSpacing(0);
    content->addSpacing(20);
    WidgetBuilders::LabelBuilder contentBuilder =
        WidgetBuilders::plainLabelBuilder(14, QStringLiteral("#393b40"), Qt::AlignCenter);
    contentLabel = contentBuilder.build(centerWidget);
    contentLabel->setTextFormat(Qt::PlainText);
    content->addWidget(contentLabel);
    content->addSpacing(20);

    WidgetBuilders::CheckBoxBuilder checkBuilder;
    checkBuilder.setTextColors(QStringLiteral("#FF999999"), QString(), QString(), QString(), QString());
    checkBuilder.setFontSize(12).setFontWeight(400).setIndicatorSize(QSize(14, 14));
    checkBuilder.setIndicatorImages(QStringLiteral(":/images/checkbox_uncheck_normal.png"),
                                    QStringLiteral(":/images/checkbox_uncheck_hover.png"),
                                    QStringLiteral(":/images/checkbox_checked_normal.png"),
                                    QStringLiteral(":/images/checkbox_checked_hover.png"));
    neverTips = checkBuilder.build(centerWidget);
    neverTips->setCheckable(true);
    neverTips->setFocusPolicy(Qt::NoFocus);
    neverTips->setText(QStringLiteral("不再提醒"));
    content->addWidget(neverTips, 0, Qt::AlignHCenter);
    content->addSpacing(10);
    // QCheckBox::clicked fires when the user clicks, not when code calls setChecked, so presetting
    // the box is not reported as a choice.
    connect(neverTips, &QCheckBox::clicked, this, &CostTipsDialog::clickedNeverTips);

    buttonLayout->setSpacing(7);
    enter = new CountButton(buttonBar);
    enter->setObjectName(QStringLiteral("EnterGameButton"));
    enter->setFocusPolicy(Qt::NoFocus);
    enter->setButtonText(QStringLiteral("进入游戏"));
    // The selectors match by object name, so the name set above and the three rules here have to
    // change together.
    enter->setStyleSheet(QStringLiteral(
        "QPushButton#EnterGameButton{background-color:#FF393B40;color:#FFDEBC60;border-radius:4px;font-size:14px;"
        "border:none;}QPushButton#EnterGameButton:hover{background-color:#FF4D4F53;}"
        "QPushButton#EnterGameButton:pressed{background-color:#FF1C1D1F;}"));
    // 250 is the dialog width of 280 less the side margins of 15 + 15, so both buttons span the
    // full inner width.
    addButton(enter, QSize(250, 40), [this] { emit clickedEnterGame(); }, true);
    // The end of the countdown is reported apart from a click; this connection does not emit
    // clickedEnterGame.
    connect(enter, &CountButton::countOut, this, &CostTipsDialog::waitingTimeout);

    exit = new TextTriggerButton(buttonBar);
    exit->setLinkText(QStringLiteral("退出游戏"));
    addButton(exit, QSize(250, 40), [this] { emit clickedExitGame(); }, true);
}

// The dialog does not resize for the text, since its size is fixed at 280 by 216.
void CostTipsDialog::setContent(const QString& content) {
    contentLabel->setText(content);
}

// The unit and the number are set before startCount, so the countdown begins with the values of
// this call.
void CostTipsDialog::startCountdown(int seconds) {
    enter->setCountUnit(QStringLiteral("s"));
    enter->setCount(seconds);
    enter->startCount();
}

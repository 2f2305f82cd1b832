/*
 * Offers a check box for automatic start and two radio buttons for what closing the window does.
 * initUi() builds and connects them; the two public slots bring stored values into the controls,
 * and the signals report changes. The close mode is a bool outside and a button id inside, where 0
 * is minimising to the tray and 1 is exiting.
 */
#include "View/Settings/AppSettingView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "View/Settings/SettingsLook.h"
#include "WidgetBuilders/CheckBoxBuilder.h"

namespace View::Settings {

AppSettingView::AppSettingView(QWidget* parent) : QWidget(parent) {}

void AppSettingView::initUi() {
    setStyleSheet(QStringLiteral("background-color:#FFFFFF;"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(sectionTitle(this, QStringLiteral("启动设置")));
    layout->addSpacing(10);

    WidgetBuilders::CheckBoxBuilder boxBuilder;
    boxBuilder.setTextColor(QStringLiteral("#393b40"));
    boxBuilder.setFontSize(12);
    boxBuilder.setFontWeight(400);
    boxBuilder.setPadding(5, 0, 5, 0);
    boxBuilder.setIndicatorSize(QSize(14, 14));
    boxBuilder.setSpacing(8);
    boxBuilder.setIndicatorImages(QStringLiteral(":/images/checkbox_border_uncheck_normal.png"),
                                  QStringLiteral(":/images/checkbox_border_uncheck_hover.png"),
                                  QStringLiteral(":/images/checkbox_border_checked_normal.png"),
                                  QStringLiteral(":/images/checkbox_border_checked_hover.png"));
    boxBuilder.setCursorShape(Qt::PointingHandCursor);
    autoRunBox = boxBuilder.build(this);
    autoRunBox->setText(QStringLiteral("开机自动启动"));
    autoRunBox->setFocusPolicy(Qt::NoFocus);
    // stateChanged also fires when autoRunChanged_slot() alters the box, so autoRunChecked follows
    // program changes as well as clicks. Setting the value it already has emits nothing, which
    // stops an echo between view and receiver.
    connect(autoRunBox, &QCheckBox::stateChanged, this,
            [this](int state) { emit autoRunChecked(state == Qt::Checked); });
    layout->addWidget(autoRunBox);

    layout->addSpacing(30);
    layout->addWidget(sectionTitle(this, QStringLiteral("关闭设置")));
    layout->addSpacing(10);

    closeGroup = new QButtonGroup(this);
    closeGroup->setExclusive(true);
    const QString texts[] = {QStringLiteral("最小化到系统托盘"), QStringLiteral("退出%1").arg(kProductName)};
    // The index serves as the button id, and both close mode slots rely on it: the order of texts
    // must not change without them.
    for (int id = 0; id < 2; ++id) {
        QRadioButton* button = sectionRadioButton(this, QStringLiteral("#393b40"), QString());
        button->setText(texts[id]);
        closeGroup->addButton(button, id);
        connect(button, &QRadioButton::clicked, this, &AppSettingView::closeModeClicked_slot);
        if (id == 1) {
            layout->addSpacing(4);
        }
        layout->addWidget(button);
    }
}

void AppSettingView::autoRunChanged_slot(bool isAutoRun) {
    if (autoRunBox != nullptr) {
        autoRunBox->setChecked(isAutoRun);
    }
}

// Checking by code doesn't emit clicked, so closeModeChanged isn't sent back to the caller.
void AppSettingView::closeModeChanged_slot(bool exitWhenClose) {
    if (closeGroup != nullptr) {
        if (QAbstractButton* button = closeGroup->button(exitWhenClose ? 1 : 0)) {
            button->setChecked(true);
        }
    }
}

// The checked id is already the new one when clicked arrives: choosing the second button gives 1
// and emits true. Clicking the button that is already checked emits the same value again.
void AppSettingView::closeModeClicked_slot(bool) {
    emit closeModeChanged(closeGroup->checkedId() == 1);
}

}  // namespace View::Settings

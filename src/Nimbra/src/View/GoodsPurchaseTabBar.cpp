/*
 * Lets one tab be checked at a time and keeps a short line under it. Clicks and setCurrentId both
 * end in the button group's idToggled signal, so onTabCurrentIndexChanged is where the line is
 * moved and the change reported. Tabs have to be added before they can be selected, and the id
 * passed to addTab is what listeners get back in the signal.
 */
#include "View/GoodsPurchaseTabBar.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>

#include "WidgetBuilders/WidgetBuilder.h"

GoodsPurchaseTabBar::GoodsPurchaseTabBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GoodsPurchaseTabBar"));
    setAttribute(Qt::WA_StyledBackground);

    WidgetBuilders::IconWidgetBuilder headerBuilder;
    headerBuilder.setIconImages(QStringLiteral(":/images/goods_purchase_tab_header.png"), QString(),
                                QString(), QString(), QString());
    headerBuilder.setFixedSize(QSize(188, 46));
    QWidget* header = headerBuilder.build(this);
    // Placed by hand, outside the layout: 352 + 188 = 540, so the picture ends at the right edge
    // of a 540 px wide bar. Being created before the tabs, it lies beneath them.
    header->move(352, 0);

    tabLayout = new QHBoxLayout(this);
    tabLayout->setContentsMargins(leftMargin, 0, rightMargin, 0);
    tabLayout->setSpacing(30);
    buttonGroup = new QButtonGroup(this);
    buttonGroup->setExclusive(true);

    indicatorLine = new QWidget(this);
    indicatorLine->setObjectName(QStringLiteral("IndicatorLine"));
    indicatorLine->setAttribute(Qt::WA_StyledBackground);
    indicatorLine->setStyleSheet(QStringLiteral("QWidget#%1{background-color: %2;}")
                                     .arg(indicatorLine->objectName(), checkedTextColor));
    indicatorLine->setFixedSize(18, 3);

    setStyleSheet(QStringLiteral("QWidget#%1{background-color: %2;border-top-left-radius: %3px;"
                                 "border-top-right-radius: %4px;border-bottom-left-radius: %5px;"
                                 "border-bottom-right-radius: %6px;}")
                      .arg(objectName(), backgroundColor, QString::number(topLeftRadius),
                           QString::number(topRightRadius), QString::number(bottomLeftRadius),
                           QString::number(bottomRightRadius)));
    style()->unpolish(this);
    style()->polish(this);

    connect(buttonGroup, &QButtonGroup::idToggled, this, &GoodsPurchaseTabBar::onTabCurrentIndexChanged);
}

void GoodsPurchaseTabBar::addTab(const QString& text, int id) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("GoodsPurchaseTab"));
    button->setCheckable(true);
    button->setChecked(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(
        QStringLiteral("QPushButton#%1{background-color: transparent;border: none;font-size: %2px;color: %3;}"
                       "QPushButton#%1:checked{color: %4;}")
            .arg(button->objectName(), QString::number(fontSize), normalTextColor, checkedTextColor));
    tabLayout->addWidget(button, 0, Qt::AlignVCenter);
    buttonGroup->addButton(button, id);
}

// An unknown id is ignored, and checking the tab that is already checked emits nothing.
void GoodsPurchaseTabBar::setCurrentId(int id) {
    if (QAbstractButton* button = buttonGroup->button(id)) {
        button->setChecked(true);
    }
}

void GoodsPurchaseTabBar::setTabVisible(int id, bool visible) {
    if (QAbstractButton* button = buttonGroup->button(id)) {
        button->setVisible(visible);
    }
}

int GoodsPurchaseTabBar::currentId() const {
    return buttonGroup->checkedId();
}

QPushButton* GoodsPurchaseTabBar::tab(int id) const {
    return qobject_cast<QPushButton*>(buttonGroup->button(id));
}

// A switch toggles two buttons, one off and one on; leaving early for the one that goes off gives
// a single signal per switch.
void GoodsPurchaseTabBar::onTabCurrentIndexChanged(int id, bool checked) {
    if (!checked) {
        return;
    }
    moveIndicatorUnder(tab(id));
    emit triggerCurrentChanged(id);
}

void GoodsPurchaseTabBar::showEvent(QShowEvent* event) {
    if (buttonGroup->checkedButton() == nullptr && buttonGroup->button(0) != nullptr) {
        buttonGroup->button(0)->setChecked(true);
    }
    QWidget::showEvent(event);
    // A tab checked before the bar was shown may have been measured at an older geometry, so the
    // line is placed again.
    moveIndicatorUnder(qobject_cast<QPushButton*>(buttonGroup->checkedButton()));
}

void GoodsPurchaseTabBar::moveIndicatorUnder(QPushButton* button) {
    if (button == nullptr) {
        return;
    }
    // The layout places the buttons only once the bar is laid out.
    if (QLayout* layout = this->layout()) {
        layout->activate();
    }
    // Centres the line under the button: at x = 180 with width 50, the 18 px line goes to 180 + 25
    // - 9 = 196. In a 46 px high bar its y is 46 - 3 = 43.
    indicatorLine->move(button->x() + button->width() / 2 - indicatorLine->width() / 2,
                        height() - indicatorLine->height());
    // Tabs are created after the line and would otherwise lie above it.
    indicatorLine->raise();
}

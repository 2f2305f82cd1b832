/*
 * Builds the two record cards: one with a single list of currency costs, the other with two tabs
 * for received and spent free time. The shared base makes the title bar and lets each page fill
 * the space below through initContent. List requests pass outwards as page signals, and the
 * owner's answers come back through the page's add, failed and noMore methods to the matching
 * list. A tab's list sends its first request when it is shown, so a tab that is not opened loads
 * nothing.
 */
#include "View/CurrencyDetail/CurrencyDetailPages.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "View/CurrencyDetail/CurrencyDetailList.h"
#include "WidgetBuilders/LabelBuilder.h"

namespace {

// Marker 1 is the object name, 2 to 5 are the corner radii in the order top left, top right,
// bottom left, bottom right, and 6 and 7 are the left and right border widths. The checked state
// drops the borders and inverts the colours.
const char* const kTabStyle =
    "QPushButton#%1{border-top-left-radius: %2px;border-top-right-radius: %3px;border-bottom-left-radius: "
    "%4px;border-bottom-right-radius: %5px;border-left: %6px solid #E7E7E7;border-top: 1px solid "
    "#E7E7E7;border-right: %7px solid #E7E7E7;border-bottom: 1px solid #E7E7E7;background-color: "
    "#FFFFFF;color: #FFDEBC60;font-size: 14;}QPushButton#%1::checked{border-left: 0px solid "
    "#E7E7E7;border-top: 0px solid #E7E7E7;border-right: 0px solid #E7E7E7;border-bottom: 0px solid "
    "#E7E7E7;background-color: #393B40;color: #F4D8A8;}";

}  // namespace

CurrencyDetailBasePage::CurrencyDetailBasePage(QWidget* parent) : QWidget(parent) {
    setFixedSize(812, 459);
    setAttribute(Qt::WA_StyledBackground);
}

// Kept out of the base constructor because it calls the pure virtual initContent, which cannot
// reach the subclass until the subclass constructor runs.
void CurrencyDetailBasePage::initUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const QString dark = QStringLiteral("#2F333C");
    WidgetBuilders::LabelBuilder builder;
    builder.setBackgroundColors(dark, dark, dark, QString());
    builder.setTextColor(QStringLiteral("#FFFFFF"));
    builder.setFontSize(16).setFontWeight(600).setPadding(0, 0, 0, 0);
    builder.setRadii(10, 10, 0, 0).setAlignment(Qt::AlignCenter);
    titleLabel = builder.build(this);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFixedHeight(50);

    exitButton = new QPushButton(titleLabel);
    exitButton->setFixedSize(20, 20);
    exitButton->setObjectName(QStringLiteral("mExitButton"));
    exitButton->setStyleSheet(
        QStringLiteral("QPushButton#%1{border-image: url(:/images/exit60x60.png);}").arg(exitButton->objectName()));
    // close() hides the page without deleting it unless WA_DeleteOnClose is set, so loaded rows
    // are still there at the next show.
    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);
    auto* bar = new QHBoxLayout(titleLabel);
    // Margins of 15 above and below leave 50 - 30 = 20 pixels, exactly the button's height.
    bar->setContentsMargins(0, 15, 15, 15);
    bar->addStretch();
    bar->addWidget(exitButton);

    layout->addWidget(titleLabel);
    initContent(layout);
}

bool CurrencyDetailBasePage::event(QEvent* event) {
    if (event->type() == QEvent::ShowToParent && parentWidget() != nullptr) {
        // In a parent of 1280 x 720 the card lands at (234, 130), the halves being rounded down.
        // The position is not updated when the parent is resized, but at the next show.
        move((parentWidget()->width() - width()) / 2, (parentWidget()->height() - height()) / 2);
    }
    return QWidget::event(event);
}

CostDetailPage::CostDetailPage(QWidget* parent) : CurrencyDetailBasePage(parent) {
    costList = nullptr;
    // Must run before the title is set, since it creates titleLabel.
    initUi();
    titleLabel->setText(QStringLiteral("晶云币消耗记录"));
}

void CostDetailPage::initContent(QBoxLayout* layout) {
    costList = new CostDetailList(this);
    layout->addWidget(costList);
    // Connects signal to signal, so the page passes the list's request on without a slot of its
    // own.
    connect(costList, &CurrencyDetailList::requestMoreDatas, this, &CostDetailPage::requestCosts);
}

void CostDetailPage::addCostItem(const QString& name, qint64 minutes, qint64 startTime, qint64 amount) {
    if (costList != nullptr) {
        costList->addCostDetailItem(name, minutes, startTime, amount);
    }
}

void CostDetailPage::requestCostsFailed() {
    if (costList != nullptr) {
        costList->showRequestFailed(true);
    }
}

void CostDetailPage::noMoreCosts() {
    if (costList != nullptr) {
        costList->showNoMoreDatas();
    }
}

GratisTimeLengthDetailPage::GratisTimeLengthDetailPage(QWidget* parent) : CurrencyDetailBasePage(parent) {
    initUi();
    titleLabel->setText(QStringLiteral("免费时长明细"));
    // Has to follow initUi: the toggle calls onTabSwitched, which makes the gift list visible. The
    // first request still waits until the page itself is shown, which gives the owner time to
    // connect.
    giftsButton->setChecked(true);
    gifts->noItemsHintLabel->setText(QStringLiteral("你还没有赠送的免费时间"));
    costs->noItemsHintLabel->setText(QStringLiteral("您还没有消耗免费耗时"));
}

void GratisTimeLengthDetailPage::initContent(QBoxLayout* layout) {
    auto* header = new QWidget(this);
    header->setFixedHeight(50);
    header->setObjectName(QStringLiteral("tabHeader"));
    header->setStyleSheet(QStringLiteral("QWidget#tabHeader{background-color: #FFFFFF;}"));
    header->setAttribute(Qt::WA_StyledBackground);
    layout->addWidget(header);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    headerLayout->addStretch();

    tabGroup = new QButtonGroup(this);
    tabGroup->setExclusive(true);
    connect(tabGroup, qOverload<QAbstractButton*, bool>(&QButtonGroup::buttonToggled), this,
            &GratisTimeLengthDetailPage::onTabSwitched);
    // Each entry holds text, corner radii and side border widths. The outer edges are rounded and
    // bordered, while the edges that meet have neither, so the pair looks like one control. Order
    // matters: the first button goes to giftsButton while that is null, the second to costsButton.
    const struct {
        const char* text;
        int radii[4];
        int left;
        int right;
    } tabs[] = {{"获取", {4, 0, 4, 0}, 1, 0}, {"消耗", {0, 4, 0, 4}, 0, 1}};
    for (const auto& tab : tabs) {
        auto* button = new QPushButton(header);
        button->setCheckable(true);
        button->setObjectName(QStringLiteral("tabButton"));
        button->setFixedSize(174, 36);
        button->setFocusPolicy(Qt::NoFocus);
        button->setText(QString::fromUtf8(tab.text));
        // Each arg call fills the lowest marker left, so the chain must keep the order of the
        // markers in kTabStyle.
        button->setStyleSheet(QString::fromLatin1(kTabStyle)
                                  .arg(button->objectName())
                                  .arg(tab.radii[0])
                                  .arg(tab.radii[1])
                                  .arg(tab.radii[2])
                                  .arg(tab.radii[3])
                                  .arg(tab.left)
                                  .arg(tab.right));
        headerLayout->addWidget(button);
        tabGroup->addButton(button);
        (giftsButton == nullptr ? giftsButton : costsButton) = button;
    }
    headerLayout->addStretch();

    gifts = new GiftDetailList(this);
    costs = new GratisTimeLengthDetailList(this);
    layout->addWidget(gifts);
    layout->addWidget(costs);
    // Both lists start hidden so that showing the page wakes the checked tab's list alone. A
    // visible second list would send its own first request as well.
    gifts->hide();
    costs->hide();
    connect(gifts, &CurrencyDetailList::requestMoreDatas, this, &GratisTimeLengthDetailPage::requestGifts);
    connect(costs, &CurrencyDetailList::requestMoreDatas, this, &GratisTimeLengthDetailPage::requestCosts);
}

// The exclusive group reports a switch twice, once for the button released and once for the one
// checked, so each call needs to handle just its own list.
void GratisTimeLengthDetailPage::onTabSwitched(QAbstractButton* button, bool checked) {
    if (button == giftsButton) {
        gifts->setVisible(checked);
    } else if (button == costsButton) {
        costs->setVisible(checked);
    }
}

void GratisTimeLengthDetailPage::addGiftItem(const QString& name, qint64 time, qint64 amount) {
    if (gifts != nullptr) {
        gifts->addGiftDetailItem(name, time, amount);
    }
}

void GratisTimeLengthDetailPage::addCostItem(const QString& name, qint64 minutes, qint64 startTime, qint64 amount) {
    if (costs != nullptr) {
        costs->addGratisTimeLengthDetailItem(name, minutes, startTime, amount);
    }
}

// Gifts and costs report failure separately, so an error in one tab leaves the other tab's hints
// alone.
void GratisTimeLengthDetailPage::requestGiftsFailed() {
    if (gifts != nullptr) {
        gifts->showRequestFailed(true);
    }
}

void GratisTimeLengthDetailPage::requestCostsFailed() {
    if (costs != nullptr) {
        costs->showRequestFailed(true);
    }
}

void GratisTimeLengthDetailPage::noMoreGifts() {
    if (gifts != nullptr) {
        gifts->showNoMoreDatas();
    }
}

void GratisTimeLengthDetailPage::noMoreCosts() {
    if (costs != nullptr) {
        costs->showNoMoreDatas();
    }
}

/*
 * Shows wallet records as a scrolling column and covers it with hints for loading, failure,
 * emptiness and the end of the data. The list fetches nothing itself: being shown while empty, a
 * retry click or a scroll to the end emits requestMoreDatas. The owner then answers with
 * add...Item calls, showRequestFailed or showNoMoreDatas. The row count steers the hints, with
 * full-page ones while it is zero and strips along the bottom edge afterwards. Each answer first
 * clears the hints left by the request, so a new kind of answer has to do the same.
 */
#include "View/CurrencyDetail/CurrencyDetailList.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "View/CurrencyDetail/CurrencyDetailListItem.h"
#include "WidgetBuilders/LabelBuilder.h"
#include "WidgetBuilders/PushButtonBuilder.h"
#include "Widgets/ScrollArea.h"
#include "Widgets/LoadingWidget.h"

namespace {

// Plain text format keeps Qt from reading markup in the string, so a text with angle brackets
// appears as written.
QLabel* hintLabel(QWidget* parent, const QString& color, int fontSize, const QString& text) {
    WidgetBuilders::LabelBuilder builder = WidgetBuilders::plainLabelBuilder(fontSize, color, Qt::AlignCenter);
    builder.setFontWeight(400);
    QLabel* label = builder.build(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// The url argument is a whole style value including its url(...) wrapper, not a bare resource
// path. The id selector keeps the image from spreading to child widgets.
QWidget* hintImage(QWidget* parent, const QString& objectName, QSize size, const QString& url) {
    auto* image = new QWidget(parent);
    image->setObjectName(objectName);
    image->setFixedSize(size);
    image->setStyleSheet(QStringLiteral("QWidget#%1{border-image: %2;}").arg(objectName, url));
    return image;
}

// Installs the layout on the widget passed in, which therefore must not have one yet.
QVBoxLayout* hintLayout(QWidget* hint, int spacing) {
    auto* layout = new QVBoxLayout(hint);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

LoadingWidget* spinner(QWidget* parent, QSize size, const QString& picture) {
    auto* loading = new LoadingWidget(parent);
    loading->setFixedSize(size);
    loading->setPixmap(QPixmap(picture));
    return loading;
}

// Takes seconds, not milliseconds, and formats them in the machine's time zone with a 24-hour
// clock: 86400 reads 1970-01-02 08:00 at UTC+8.
QString localTime(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
}

}  // namespace

QNoMoreAreaWidget::QNoMoreAreaWidget(QWidget* parent, int areaHeight, int radius)
    : QWidget(parent), areaHeight(areaHeight), radius(radius) {
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(areaHeight);
}

void QNoMoreAreaWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect(), radius, radius);
    painter.fillPath(path, backgroundBrush);
    // Squares off the top corners again: the rounded path curves all four, and this rectangle
    // covers everything but the lowest radius pixels, leaving the curve at the bottom.
    painter.fillRect(QRect(0, 0, width(), height() - radius), backgroundBrush);

    painter.setPen(textColor);
    QFont font = painter.font();
    font.setPixelSize(fontPixelSize);
    painter.setFont(font);

    textRect = rect();
    // Uses the full area height, not the current one, so the text keeps its distance from the top
    // edge and is cut off while the footer is partly revealed, instead of sliding about.
    textRect.setHeight(areaHeight);
    const int textWidth = painter.fontMetrics().boundingRect(textRect, Qt::AlignCenter, text).width();
    const int y = textRect.height() / 2;
    const int w = textRect.width();
    // The lines flank the measured text. With a width of 800 and a text 60 wide, the left one runs
    // from 338 to 366 and the right one from 434 to 462, each 28 long and 4 away from the text.
    leftLine = QLine((w - textWidth) / 2 - lineGap - lineLength, y, (w - textWidth) / 2 - lineGap, y);
    rightLine = QLine((w + textWidth) / 2 + lineGap, y, (w + textWidth) / 2 + lineGap + lineLength, y);
    painter.drawLine(leftLine);
    painter.drawText(textRect, Qt::AlignCenter, text);
    painter.drawLine(rightLine);
}

// A null parent is accepted, in which case the caller has to give the widget an owner. The first
// arg call fills name and colour together, and each later call fills the lowest marker left, so
// the radii must follow in left, right order.
QWidget* createRoundedBottomWidget(QWidget* parent, const QString& objectName, const QString& background,
                                   int bottomLeftRadius, int bottomRightRadius) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(objectName);
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setStyleSheet(QStringLiteral("QWidget#%1{background-color: %2;border-bottom-left-radius: "
                                         "%3px;border-bottom-right-radius: %4px;}")
                              .arg(objectName, background)
                              .arg(bottomLeftRadius)
                              .arg(bottomRightRadius));
    return widget;
}

CurrencyDetailList::CurrencyDetailList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CurrencyDetailList"));
    // A QWidget subclass without its own paintEvent needs this attribute before a style sheet
    // background is drawn.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#%1{background-color: #FFFFFF;border-bottom-left-radius: "
                                 "%2px;border-bottom-right-radius: %3px;}")
                      .arg(objectName())
                      .arg(bottomLeftRadius)
                      .arg(bottomRightRadius));

    // Created before the scroll area, so it lies beneath it in the stacking order, and no later
    // code raises it. Full-size like the other overlays, it would cover the rows if it were on
    // top.
    noMore = new QWidget(this);
    noMore->hide();
    auto* noMoreLayout = hintLayout(noMore, 0);
    // The stretch pins the footer to the bottom edge, so it grows upwards as its height increases.
    noMoreLayout->addStretch();
    noMoreAreaWidget = new QNoMoreAreaWidget(noMore, noMoreAreaHeight, bottomLeftRadius);
    noMoreLayout->addWidget(noMoreAreaWidget);

    scroll = new ScrollArea(this);
    // The scroll area is the one widget in this layout. The overlays stay outside it and get their
    // geometry from resizeEvent.
    auto* listLayout = hintLayout(this, 0);
    listLayout->addWidget(scroll);
    content = createRoundedBottomWidget(nullptr, QStringLiteral("ContentList"), QStringLiteral("transparent"), 0, 0);
    auto* contentLayout = hintLayout(content, 0);
    rowsLayout = new QVBoxLayout();
    rowsLayout->setContentsMargins(80, 0, 80, 0);
    rowsLayout->setSpacing(0);
    contentLayout->addLayout(rowsLayout);
    // Keeps a short list at the top instead of spreading its rows over the whole height.
    contentLayout->addStretch();
    // Blank room after the last row, as tall as the footer, so that the row can be scrolled clear
    // of it. It is shown and hidden together with the footer.
    spacer = new QWidget(content);
    spacer->setFixedHeight(noMoreAreaHeight);
    spacer->hide();
    contentLayout->addWidget(spacer);
    scroll->setWidget(content);
    connect(scroll, &ScrollArea::scrollToMaximum, this, &CurrencyDetailList::onScrollToMaximun);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &CurrencyDetailList::onScrollBarValueChanged);

    const QString white = QStringLiteral("#FFFFFF");
    // The three full-page hints have a white background because they lie over the scroll area and
    // have to hide it.
    mNoItemsHint = createRoundedBottomWidget(this, QStringLiteral("mNoItemsHint"), white, bottomLeftRadius,
                                             bottomRightRadius);
    auto* noItems = hintLayout(mNoItemsHint, 12);
    noItems->addStretch();
    noItems->addWidget(hintImage(mNoItemsHint, QStringLiteral("noItemsHintImage"), QSize(140, 141),
                                 QStringLiteral("url(:/images/currency_detail_message_fail.png)")),
                       0, Qt::AlignHCenter);
    noItemsHintLabel = hintLabel(mNoItemsHint, QStringLiteral("#C8C7C0"), 14, QStringLiteral("您还没有消耗过晶云币"));
    noItems->addWidget(noItemsHintLabel, 0, Qt::AlignHCenter);
    noItems->addStretch();
    mNoItemsHint->hide();

    mFirstRequestLoadingHint = createRoundedBottomWidget(this, QStringLiteral("mFirstRequestLoadingHint"), white,
                                                         bottomLeftRadius, bottomRightRadius);
    auto* loading = hintLayout(mFirstRequestLoadingHint, 20);
    loading->addStretch();
    loading->addWidget(spinner(mFirstRequestLoadingHint, QSize(50, 50), QStringLiteral(":/images/loading.png")), 0,
                       Qt::AlignHCenter);
    loading->addWidget(hintLabel(mFirstRequestLoadingHint, QStringLiteral("#1E1F20"), 16, QStringLiteral("加载中...")),
                       0, Qt::AlignHCenter);
    loading->addStretch();
    mFirstRequestLoadingHint->hide();

    mFirstRequestErrorHint = createRoundedBottomWidget(this, QStringLiteral("mFirstRequestErrorHint"), white,
                                                       bottomLeftRadius, bottomRightRadius);
    auto* error = hintLayout(mFirstRequestErrorHint, 0);
    error->addStretch();
    error->addWidget(hintImage(mFirstRequestErrorHint, QStringLiteral("firstRequestErrorHintImage"), QSize(140, 140),
                               QStringLiteral("url(:/images/currency_detail_network_fail.png)")),
                     0, Qt::AlignHCenter);
    error->addSpacing(12);
    error->addWidget(hintLabel(mFirstRequestErrorHint, QStringLiteral("#C8C7C0"), 14,
                               QStringLiteral("网络不给力，请重试再次获取")),
                     0, Qt::AlignHCenter);
    error->addSpacing(24);
    WidgetBuilders::GrayDarkButtonBuilder retryBuilder;
    retryBuilder.setFixedSize(QSize(140, 40));
    retry = retryBuilder.build(mFirstRequestErrorHint);
    retry->setText(QStringLiteral("重试"));
    // Retry takes the same path as the first show, which also removes this error hint.
    connect(retry, &QPushButton::clicked, this, &CurrencyDetailList::startFirstRequest);
    error->addWidget(retry, 0, Qt::AlignHCenter);
    error->addStretch();
    mFirstRequestErrorHint->hide();

    // This overlay has no background of its own, so the rows above the grey strip stay visible
    // while the next page loads.
    bottomLoading = new QWidget(this);
    auto* bottom = hintLayout(bottomLoading, 12);
    bottom->addStretch();
    QWidget* strip = createRoundedBottomWidget(bottomLoading, QStringLiteral("bottomArea"),
                                               QStringLiteral("#F1F1F1"), bottomLeftRadius, bottomRightRadius);
    strip->setFixedHeight(noMoreAreaHeight);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(6);
    stripLayout->addStretch();
    stripLayout->addWidget(spinner(strip, QSize(16, 16), QStringLiteral(":/images/loading48x48.png")));
    stripLayout->addWidget(hintLabel(strip, QStringLiteral("#5F6364"), 14, QStringLiteral("加载中...")));
    stripLayout->addStretch();
    bottom->addWidget(strip);
    bottomLoading->hide();
}

// Leaves the end footer and its spacer alone; onScrollToMaximun takes those down.
void CurrencyDetailList::hideHints() {
    mNoItemsHint->hide();
    mFirstRequestLoadingHint->hide();
    mFirstRequestErrorHint->hide();
    bottomLoading->hide();
}

void CurrencyDetailList::startFirstRequest() {
    hideHints();
    mFirstRequestLoadingHint->show();
    mFirstRequestLoadingHint->raise();
    // Emitted last because a directly connected slot may answer before emit returns. If the
    // loading hint were raised after that, it would cover the answer.
    emit requestMoreDatas();
}

void CurrencyDetailList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A list that is still empty asks again each time it is shown, while one with rows keeps them
    // and sends nothing.
    if (rows == 0) {
        startFirstRequest();
    }
}

void CurrencyDetailList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (QWidget* overlay : {noMore, mNoItemsHint, mFirstRequestLoadingHint, mFirstRequestErrorHint, bottomLoading}) {
        overlay->setGeometry(rect());
    }
}

// Replaces the end footer with the loading strip and asks for the next page. The strip stays until
// a row is added, showRequestFailed(true) arrives or showNoMoreDatas is called, since each of them
// runs hideHints.
void CurrencyDetailList::onScrollToMaximun() {
    noMore->hide();
    spacer->hide();
    bottomLoading->show();
    bottomLoading->raise();
    emit requestMoreDatas();
}

void CurrencyDetailList::onScrollBarValueChanged(int value) {
    if (!noMore->isVisible()) {
        return;
    }
    const int maximum = scroll->verticalScrollBar()->maximum();
    // Reveals the footer by the distance left to scroll. With a maximum of 500, value 500 gives
    // the full 82, 460 gives 42, and 400 gives 0 because qMax stops the height from going
    // negative.
    noMoreAreaWidget->setFixedHeight(qMax(0, noMoreAreaHeight - (maximum - value)));
}

// Adds a row of the given kind and returns it for the caller to fill in. The separator goes in
// front of each row but the first, so none trails the list: three rows take 3 * 84 + 2 * 1 = 254
// pixels. Rows and separators are children of content, which deletes them with itself.
template <typename Item>
Item* CurrencyDetailList::appendRow() {
    hideHints();
    if (rows == 0) {
        rows = 1;
    } else {
        auto* separator = new QWidget(content);
        separator->setObjectName(QStringLiteral("separator"));
        separator->setFixedHeight(separatorHeight);
        separator->setStyleSheet(QStringLiteral("background-color: #EFF1F4"));
        rowsLayout->addWidget(separator);
        ++rows;
    }
    auto* item = new Item(content);
    item->setFixedHeight(rowHeight);
    rowsLayout->addWidget(item);
    return item;
}

// The amount is passed as a magnitude, since the minus sign is added here: 150 is shown as -150.
void CurrencyDetailList::addCostDetailItem(const QString& name, qint64 minutes, qint64 startTime, qint64 amount) {
    auto* item = appendRow<CostDetailListItem>();
    item->titleLabel->setText(name);
    item->durationLabel->setText(QStringLiteral("游戏时间：%1分钟").arg(minutes));
    item->timeLabel->setText(QStringLiteral("开始游戏：%1").arg(localTime(startTime)));
    item->amountLabel->setText(QStringLiteral("-%1").arg(amount));
}

// Same texts as a currency cost, but the row type brings the free-time icon and a unit of minutes.
void CurrencyDetailList::addGratisTimeLengthDetailItem(const QString& name, qint64 minutes, qint64 startTime,
                                                       qint64 amount) {
    auto* item = appendRow<GratisTimeLengthDetailListItem>();
    item->titleLabel->setText(name);
    item->durationLabel->setText(QStringLiteral("游戏时间：%1分钟").arg(minutes));
    item->timeLabel->setText(QStringLiteral("开始游戏：%1").arg(localTime(startTime)));
    item->amountLabel->setText(QStringLiteral("-%1").arg(amount));
}

// Received time gets a plus sign, so 15 is shown as +15. There is no duration to fill in because
// this row type hides that label.
void CurrencyDetailList::addGiftDetailItem(const QString& name, qint64 time, qint64 amount) {
    auto* item = appendRow<GiftDetailListItem>();
    item->titleLabel->setText(name);
    item->timeLabel->setText(QStringLiteral("获取时间：%1").arg(localTime(time)));
    item->amountLabel->setText(QStringLiteral("+%1").arg(amount));
}

// With rows present, a failure just removes the loading strip, and the player can scroll to the
// end to ask again. The full-page error is kept for an empty list. Passing false hides that error
// on an empty list and leaves the other hints as they are.
void CurrencyDetailList::showRequestFailed(bool failed) {
    if (failed) {
        hideHints();
    }
    if (rows == 0) {
        mFirstRequestErrorHint->setVisible(failed);
        if (failed) {
            mFirstRequestErrorHint->raise();
        }
    }
}

void CurrencyDetailList::showNoMoreDatas() {
    hideHints();
    if (rows == 0) {
        mNoItemsHint->show();
        mNoItemsHint->raise();
        return;
    }
    // The footer's height follows the scroll bar, so a list short enough to need no bar gets no
    // footer.
    if (scroll->verticalScrollBar()->isVisible()) {
        noMore->show();
        spacer->show();
        // Sets the height at once, because valueChanged does not fire until the position changes.
        // It has to come after show(), as the handler returns early while the footer is invisible.
        onScrollBarValueChanged(scroll->verticalScrollBar()->value());
    }
}

/*
 * Shows a queued player the server, the load badge and the place in the queue, with a button to
 * leave. The setters may be called repeatedly as the queue moves, and each refreshes its own part.
 * Two extras are built on first use and then only shown or hidden: a purchase link with an arrow
 * tip beside it, and a tip at the dialog's corner. Neither tip is held by a layout, so
 * adjustDialog places them by hand after the base class has done its own adjusting.
 */
#include "View/QueueingDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "View/FreePlayArrowTipsLabel.h"
#include "View/FreePlayTipsLabel.h"
#include "WidgetBuilders/LabelBuilder.h"
#include "Widgets/TextTriggerButton.h"

namespace {

constexpr int kDialogWidth = 280;
constexpr int kDialogHeight = 222;
constexpr int kHeightWithBuyEntry = 263;

}  // namespace

QueueingDialog::QueueingDialog(QWidget* parent) : BasePopupDialog(parent, 2) {
    setFixedSize(kDialogWidth, kDialogHeight);
    // Side margins of 15 leave 250 of the 280 pixels, the exact width of the buttons.
    mainLayout->setContentsMargins(15, 20, 15, 20);
    mainLayout->setSpacing(0);
    topWidget->setFixedHeight(20);

    titleLabel = addTitleLabel(QStringLiteral("选择服务器"), QStringLiteral("QLabel{font-size: 14px;color: #FF1E1F20;}"));
    titleLabel->setContentsMargins(0, 4, 0, 0);
    titleLabel->setTextFormat(Qt::PlainText);

    auto* content = new QVBoxLayout(centerWidget);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addSpacing(18);

    serverBox = new QWidget(centerWidget);
    serverBox->setObjectName(QStringLiteral("serverInfoWidget"));
    serverBox->setAttribute(Qt::WA_StyledBackground);
    serverBox->setStyleSheet(
        QStringLiteral("QWidget#serverInfoWidget{background-color:#FFF8F8F8;border-radius:6px;}"));
    auto* row = new QHBoxLayout(serverBox);
    row->setContentsMargins(11, 6, 11, 6);
    row->setSpacing(5);
    row->addSpacing(5);
    WidgetBuilders::LabelBuilder builder =
        WidgetBuilders::plainLabelBuilder(14, QStringLiteral("#FFDEBC60"), Qt::AlignLeft | Qt::AlignVCenter);
    serverLabel = builder.build(serverBox);
    // The node alias comes from the service: never read as markup.
    serverLabel->setTextFormat(Qt::PlainText);
    row->addWidget(serverLabel, 5);
    statusLabel = new QLabel(serverBox);
    statusLabel->setObjectName(QStringLiteral("ServerStatusLabel"));
    statusLabel->setFixedSize(28, 18);
    statusLabel->setAlignment(Qt::AlignCenter);
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->hide();
    row->addWidget(statusLabel);
    content->addWidget(serverBox, 0, Qt::AlignHCenter);
    content->addSpacing(10);

    queueLabel = new QLabel(centerWidget);
    queueLabel->setObjectName(QStringLiteral("QueueingInfoLabel"));
    queueLabel->setAlignment(Qt::AlignCenter);
    // The queue text is built here as HTML, and its opening tag makes the label treat it as rich
    // text.
    queueLabel->setTextFormat(Qt::AutoText);
    content->addWidget(queueLabel);
    content->addStretch();

    exit = addGrayDarkButton(QStringLiteral("退出排队"), QSize(250, 40), [this] { emit clickedExitQueue(); }, false,
                             14);
}

// The corner tip belongs to the dialog's parent, so it would outlive the dialog if not deleted
// here. If the parent has already destroyed it, the guarded pointer is null and the delete does
// nothing.
QueueingDialog::~QueueingDialog() {
    delete cornerTip.data();
}

void QueueingDialog::setTitle(const QString& title) {
    titleLabel->setText(title);
}

void QueueingDialog::setServerName(const QString& name) {
    serverLabel->setText(name);
}

// Nests three levels of templates: the number goes into a coloured span, the spans into a
// paragraph, the paragraphs into the page. Rank 3 of 20 reads "目前正排在第 3 名" over "共有 20 名玩家正在排队中",
// with the numbers in gold. Both values are integers, so they need no escaping.
void QueueingDialog::setQueuePosition(int rank, int length) {
    const QString dark = QStringLiteral("<span style=\"font-size:14px;color:#393b40;\">%1</span>");
    const QString gold = QStringLiteral("<span style=\"font-size:14px;color:#FFDEBC60;\">%1</span>");
    const QString paragraph = QStringLiteral("<p style=\"margin:0px;-qt-block-indent:0;text-indent:0px;\">%1</p>");
    const QString second =
        QStringLiteral("<p style=\"margin-top:8px;margin-bottom:0px;margin-left:0px;margin-right:0px;"
                       "-qt-block-indent:0;text-indent:0px;\">%1</p>");
    const QString text =
        QStringLiteral("<html><body>") +
        paragraph.arg(dark.arg(QStringLiteral("目前正排在第")) + gold.arg(QStringLiteral(" %1 ").arg(rank)) +
                      dark.arg(QStringLiteral("名"))) +
        second.arg(dark.arg(QStringLiteral("共有")) + gold.arg(QStringLiteral(" %1 ").arg(length)) +
                   dark.arg(QStringLiteral("名玩家正在排队中"))) +
        QStringLiteral("</body></html>");
    queueLabel->setText(text);
    queueLabel->adjustSize();
    adjustSize();
}

// Text and colour are updated even when the badge is to stay hidden.
void QueueingDialog::setServerStatus(bool visible, const QString& text, const QString& color) {
    statusLabel->setText(text);
    statusLabel->setStyleSheet(QStringLiteral("QLabel#ServerStatusLabel{background-color:%1;color:#FFFFFF;"
                                              "font-size:10px;border-radius:4px;}")
                                   .arg(color));
    statusLabel->setVisible(visible);
    if (visible) {
        statusLabel->adjustSize();
    }
}

void QueueingDialog::setBuyEntry(bool visible, const QString& linkText, const QString& arrowText) {
    if (!visible) {
        // The link and its arrow tip are made together, so this one test covers both pointers.
        if (buyButton != nullptr) {
            buyButton->hide();
            arrowTip->hide();
        }
        setFixedSize(kDialogWidth, kDialogHeight);
        return;
    }
    // Grows the dialog by 41 pixels to make room for the second button.
    setFixedSize(kDialogWidth, kHeightWithBuyEntry);
    // Built once: a repeated call must not add another button to the bar, so it only refreshes the
    // texts.
    if (buyButton == nullptr) {
        buttonLayout->setSpacing(9);
        buyButton = new TextTriggerButton(buttonBar);
        buyButton->setFontSize(14).setColors(QStringLiteral("#FFDEBC60"), QStringLiteral("#FFC4A866"),
                                             QStringLiteral("#FFC4A866"));
        buyButton->setLinkText(QStringLiteral("购买畅玩卡"));
        addButton(buyButton, QSize(250, 40), [this] { emit clickedBuyFreePlayCard(); }, false);
        arrowTip = new FreePlayArrowTipsLabel(buttonBar);
        arrowTip->setFixedHeight(14);
        arrowTip->setMinimumWidth(52);
        arrowTip->setText(QStringLiteral("开通畅玩卡"));
    }
    arrowTip->setText(arrowText);
    // The link face is markup; the text is not.
    buyButton->setLinkText(linkText.toHtmlEscaped());
    buyButton->show();
    // The arrow tip's place depends on the link, so it is worked out after the new text is set and
    // the link shown.
    adjustDialog();
}

void QueueingDialog::setSpeedUpIcon(bool visible, const QString& text) {
    if (!visible) {
        if (cornerTip) {
            cornerTip->hide();
        }
        return;
    }
    // Also true when the parent has destroyed an earlier tip, in which case a new one is made.
    if (!cornerTip) {
        cornerTip = new FreePlayTipsLabel(parentWidget());
        cornerTip->setMinimumWidth(54);
        cornerTip->setFixedHeight(18);
    }
    cornerTip->setText(text);
    cornerTip->show();
    adjustDialog();
}

void QueueingDialog::adjustDialog() {
    // Must come first, because both tips are placed from the geometry this call leaves.
    BasePopupDialog::adjustDialog();
    if (cornerTip) {
        // As the dialog's sibling the tip can reach past its left edge: a dialog at (100, 50) puts
        // it at (96, 52).
        cornerTip->move(x() - 4, y() + 2);
        cornerTip->raise();
    }
    // A widget counts as visible only if its ancestors are too, so while the dialog is hidden the
    // arrow tip is not placed; that waits for a later call with the dialog on screen.
    if (buyButton != nullptr && buyButton->isVisible()) {
        auto* link = buyButton->findChild<QLabel*>();
        // Measures the link's label where there is one, so that the arrow follows the words rather
        // than the edge of the 250-pixel button.
        const QRect face = link != nullptr ? link->geometry() : QRect(QPoint(0, 0), buyButton->size());
        const QPoint topLeft = buyButton->mapTo(buttonBar, face.topLeft());
        // Puts the arrow 6 pixels right of the link and centres it vertically. A link at (75, 10)
        // sized 100 by 20 puts the 14-pixel-high tip at (181, 13).
        arrowTip->move(topLeft.x() + face.width() + 6, topLeft.y() + (face.height() - arrowTip->height()) / 2);
        arrowTip->show();
        arrowTip->raise();
    }
}

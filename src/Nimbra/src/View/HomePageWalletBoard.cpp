/*
 * Draws the wallet card: a background picture holding a player block and two fixed-size rows, for
 * free time and coins. The constructor builds the widget tree once; afterwards the setters rewrite
 * label texts or toggle visibility, and clicks of the child controls are passed on as the board's
 * own signals. Both rows come from makeRow, and addShadow gives each a sibling widget that follows
 * its geometry. The value labels stay blank until reset or the setters run, so a caller has to
 * fill the board after building it.
 */
#include "View/HomePageWalletBoard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Utils/ImageLoader.h"
#include "View/FreePlayCardInfosBoard.h"
#include "WidgetBuilders/LabelBuilder.h"
#include "WidgetBuilders/PushButtonBuilder.h"
#include "Widgets/ImageLabel.h"

namespace {

// The card is 324 px wide with 17 px margins left and right, which leaves 324 - 2 x 17 = 290 for a
// row.
constexpr int kRowWidth = 290;
constexpr int kRowHeight = 40;
constexpr qreal kRowRadius = 4;
const QString kGold = QStringLiteral("#FFDEBC60");
const QString kRed = QStringLiteral("#F96149");

// The outer box of a row (styled by its object name) and the inner row its items go into.
QHBoxLayout* makeRow(QWidget* row, const QString& name) {
    // The style sheet below selects by this name, which keeps the row's border and background off
    // its child widgets; a bare QWidget selector would match them too.
    row->setObjectName(name);
    row->setAttribute(Qt::WA_StyledBackground);
    row->setFixedSize(kRowWidth, kRowHeight);
    row->setStyleSheet(QStringLiteral("QWidget#%1{background-color:#66F5F1EB;border-radius:4px;border:2px solid "
                                      "#1AD8CBBD;}")
                           .arg(name));
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(0, 2, 4, 2);
    outer->setSpacing(0);
    auto* inner = new QWidget(row);
    outer->addWidget(inner);
    auto* items = new QHBoxLayout(inner);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);
    // Callers get the inner widget back through parentWidget() of this layout and use it as the
    // parent of their items.
    return items;
}

// The row's drop shadow (#5CCECBC3, one pixel down), painted by a sibling under the row. A graphics
// effect would do the same, but Qt paints an effect over the bounding box of a partial update, so
// strips of the rows showed through the settings dialog above them after it scrolled.
class RowShadow : public QWidget {
public:
    // As a sibling, the shadow can reach below the row without being clipped by it. The row must
    // already have its parent, which then owns and deletes the shadow. follow() runs at once
    // because the row may already have its geometry and send no further event.
    explicit RowShadow(QWidget* row) : QWidget(row->parentWidget()), row(row) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        row->installEventFilter(this);
        follow();
    }

protected:
    // These events arrive after the row's state has changed, so follow() reads the new geometry.
    // The event is then passed on and the row still handles it itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == row && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                               event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
            follow();
        }
        return QWidget::eventFilter(watched, event);
    }
    // The alpha works out as 92 x 102 / 255 = 36 in whole numbers. The multiplication has to come
    // first, since 102 / 255 alone would truncate to 0 and make the shadow invisible.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // An effect's shadow takes the row's own opacity (its background is #66): 0x5C x 0x66 / 0xFF.
        painter.setBrush(QColor(0xCE, 0xCB, 0xC3, 0x5C * 0x66 / 0xFF));
        painter.drawRoundedRect(QRectF(rect()), kRowRadius, kRowRadius);
    }

private:
    // Copies the row's box one pixel lower: a row at (17, 100) puts the shadow at (17, 101), so
    // its last line shows beneath the row.
    void follow() {
        setGeometry(row->geometry().translated(0, 1));
        // isVisibleTo tells whether the row itself was hidden, so hiding the whole page does not
        // mark the shadow as hidden.
        setVisible(row->isVisibleTo(parentWidget()));
        stackUnder(row);
    }

    QWidget* row;
};

void addShadow(QWidget* row) {
    new RowShadow(row);
}

QLabel* iconLabel(QWidget* parent, const QSize& size, const QString& image) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size);
    label->setStyleSheet(QStringLiteral("QLabel{border-image: url(%1);}").arg(image));
    return label;
}

}  // namespace

HomePageWalletBoard::HomePageWalletBoard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HomePageWalletBoard"));
    setFixedSize(324, 230);
    background = new ImageLabel(this);
    background->setObjectName(QStringLiteral("CenterWidget"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(background);
    ImageLoader::loadToLabel(background, QStringLiteral(":/images/home_wallet_board.png"), 0, QSize(324, 230),
                             Qt::KeepAspectRatio, Qt::transparent);

    // Player-info block: the play-card block fills it, the ID chip sits on its top-right corner.
    playerInfosBoard = new QWidget(background);
    playerInfosBoard->setObjectName(QStringLiteral("PlayerInfosBoard"));
    playerInfosBoard->setFixedSize(kRowWidth, 103);
    playCardInfosBoard = new FreePlayCardInfosBoard(playerInfosBoard);
    auto* infoLayout = new QVBoxLayout(playerInfosBoard);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(0);
    infoLayout->addWidget(playCardInfosBoard, 5);
    // The chip is in no layout, so setPlayerId places it. It is created after playCardInfosBoard
    // and is therefore stacked above it.
    playerIdChip = new QLabel(playerInfosBoard);
    playerIdChip->setTextFormat(Qt::PlainText);
    playerIdChip->setFixedHeight(20);
    playerIdChip->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The picture's ends are kept as drawn (the coin in its left 18 pixels, the round right end in its
    // last 8) and only its middle stretches with the id, so the coin never runs into "ID:".
    playerIdChip->setStyleSheet(QStringLiteral(
        "QLabel{padding:0px;font-size:10px;color:#FFFFFF;border-width:0px 8px 0px 18px;"
        "border-image: url(:/images/uid_bg.png) 0 8 0 18 stretch stretch;}"));

    // Free time.
    freeTimesInfosBoard = new QWidget(background);
    QHBoxLayout* freeRow = makeRow(freeTimesInfosBoard, QStringLiteral("FreeTimesInfosBoard"));
    QWidget* freeInner = freeRow->parentWidget();
    WidgetBuilders::LabelBuilder titleBuilder =
        WidgetBuilders::plainLabelBuilder(14, QStringLiteral("#7A4A2A"), Qt::AlignLeft | Qt::AlignVCenter);
    titleBuilder.setPadding(0, 0, 0, 0);
    QLabel* freeTitle = titleBuilder.build(freeInner);
    freeTitle->setText(QStringLiteral("免费时长"));
    freeTimeValue = new QLabel(freeInner);
    freeTimeValue->setTextFormat(Qt::RichText);
    {
        WidgetBuilders::IconButtonBuilder builder;
        const QString icon = QStringLiteral(":/images/icon_home_explain.png");
        builder.setIconImages(icon, icon, icon, icon, icon).setFixedSize(QSize(14, 14));
        freeTimeExplainButton = builder.build(freeInner);
    }
    freeRow->addSpacing(20);
    freeRow->addWidget(iconLabel(freeInner, QSize(14, 14), QStringLiteral(":/images/icon_free_times.png")));
    freeRow->addSpacing(10);
    freeRow->addWidget(freeTitle);
    freeRow->addSpacing(4);
    // The stretch of 5 gives this cell the spare width and pushes the explain button to the right,
    // while the alignment keeps the text next to its title.
    freeRow->addWidget(freeTimeValue, 5, Qt::AlignLeft | Qt::AlignVCenter);
    freeRow->addStretch();
    freeRow->addWidget(freeTimeExplainButton);
    freeRow->addSpacing(8);

    // Cloud coins, over the glint picture on the right of the row.
    walletInfosBoard = new QWidget(background);
    auto* glint = new QWidget(walletInfosBoard);
    glint->setObjectName(QStringLiteral("contentBgWidget"));
    glint->setAttribute(Qt::WA_StyledBackground);
    glint->setFixedSize(133, 40);
    glint->setStyleSheet(
        QStringLiteral("QWidget#contentBgWidget{border-image: url(:/images/wallet_glint_coin_bg.png);}"));
    // x is 290 - 133 - 2 = 155, so the picture ends at 288, just inside the row's 2 px border.
    glint->move(kRowWidth - 133 - 2, 2);
    QHBoxLayout* coinRow = makeRow(walletInfosBoard, QStringLiteral("WalletInfosBoard"));
    QWidget* coinInner = coinRow->parentWidget();
    auto* coinTitle = new QLabel(QStringLiteral("晶云币"), coinInner);
    coinTitle->setFixedHeight(14);
    coinTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    coinTitle->setStyleSheet(QStringLiteral("QLabel{font-size:14px;color:#7A4A2A;line-height:14px;}"));
    coinValue = new QLabel(coinInner);
    coinValue->setTextFormat(Qt::RichText);
    {
        WidgetBuilders::PushButtonBuilder builder;
        builder.setBackgroundColors(QStringLiteral("#FFD06B33"), QString(), QString(), QString());
        builder.setBorderColors(QStringLiteral("#FFD06B33"), QString(), QString(), QString());
        builder.setTextColors(QStringLiteral("#FFFFEFD4"), QString(), QString(), QString(), QString());
        builder.setFixedSize(QSize(56, 24)).setRadius(12).setFontSize(12).setPadding(0, 0, 0, 0);
        chargeCoinButton = builder.build(coinInner);
        chargeCoinButton->setText(QStringLiteral("充值"));
    }
    coinRow->addSpacing(20);
    coinRow->addWidget(iconLabel(coinInner, QSize(15, 14), QStringLiteral(":/images/icon_glint_cloud_coin.png")));
    coinRow->addSpacing(10);
    coinRow->addWidget(coinTitle, 0, Qt::AlignLeft | Qt::AlignVCenter);
    coinRow->addSpacing(4);
    coinRow->addWidget(coinValue, 5, Qt::AlignLeft | Qt::AlignVCenter);
    coinRow->addWidget(chargeCoinButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    coinRow->addSpacing(8);
    // The glint shares its parent with the inner row and must stay at the bottom of the stack, or
    // it would paint over the charge button and take its clicks.
    glint->lower();

    auto* column = new QVBoxLayout(background);
    column->setContentsMargins(17, 17, 17, 17);
    column->setSpacing(0);
    column->addWidget(playerInfosBoard, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(freeTimesInfosBoard, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    column->addWidget(walletInfosBoard, 0, Qt::AlignHCenter);
    column->addStretch();

    addShadow(freeTimesInfosBoard);
    addShadow(walletInfosBoard);

    connect(freeTimeExplainButton, &QPushButton::clicked, this, &HomePageWalletBoard::clickedFreeTimeTips);
    connect(chargeCoinButton, &QPushButton::clicked, this, &HomePageWalletBoard::clickedChargeCoin);
    // Applying and renewing end in the same signal, so a listener cannot tell them apart by it.
    connect(playCardInfosBoard, &FreePlayCardInfosBoard::clickedApply, this,
            &HomePageWalletBoard::clickedOpenPlayCardButton);
    connect(playCardInfosBoard, &FreePlayCardInfosBoard::clickedRenewals, this,
            &HomePageWalletBoard::clickedOpenPlayCardButton);
    connect(playCardInfosBoard, &FreePlayCardInfosBoard::clickedPlayCardInfosButton, this,
            &HomePageWalletBoard::clickedOpenPlayCardText);
}

// Sends placeholder values through the normal setters, so the chip's position and the colours are
// worked out as for real data.
void HomePageWalletBoard::reset() {
    playCardInfosBoard->resetAvatar();
    setPlayerId(QStringLiteral("000000"));
    setFreeTime(0, 0);
    setCoinBalance(0);
}

// The order matters: the chip's x depends on its width, and its width on the new text. A chip 84
// px wide in the 290 px block goes to x = 206. The block has a fixed size, so its width is right
// even before the first layout pass. The play-card block gets the bare id, without the prefix.
void HomePageWalletBoard::setPlayerId(const QString& id) {
    playerIdChip->setText(QStringLiteral("ID:%1").arg(id));
    playerIdChip->adjustSize();
    playerIdChip->move(playerInfosBoard->width() - playerIdChip->width(), 0);
    playCardInfosBoard->setPassportId(id);
}

// Zero parts are left out where possible: 2 and 30 show both parts, 2 and 0 only the hours, 0 and
// 45 only the minutes, and 0 and 0 shows 0 minutes. With -1 and -20 the hours carry the minus sign
// and the minutes appear as 20, in red; with no hours the minutes keep their own sign, so 0 and -5
// shows -5.
void HomePageWalletBoard::setFreeTime(int hours, int minutes) {
    const QString color = (hours < 0 || minutes < 0) ? kRed : kGold;
    QString text;
    if (hours != 0) {
        QString minutesPart;
        if (minutes != 0) {
            minutesPart = QStringLiteral(
                              "<span style=\"font-size:14px;color:%1;\"> %2 </span><span "
                              "style=\"font-size:12px;color:#999999;\">分钟</span>")
                              .arg(color, QString::number(qAbs(minutes)));
        }
        text = QStringLiteral(
                   "<html><head/><body><p><span style=\"font-size:14px;color:#7a4a2a;\"> : </span><span "
                   "style=\"font-size:14px;color:%1;\"> %2 </span><span "
                   "style=\"font-size:12px;color:#999999;\">小时</span>%3</p></body></html>")
                   .arg(color, QString::number(hours), minutesPart);
    } else {
        text = QStringLiteral(
                   "<html><head/><body><p><span style=\"font-size:14px;color:#7a4a2a;\"> : </span><span "
                   "style=\"font-size:14px;color:%2;\"> %1 </span><span "
                   "style=\"font-size:12px;color:#999999;\">分钟</span></p></body></html>")
                   .arg(QString::number(minutes), color);
    }
    freeTimeValue->setText(text);
}

// Only numbers and the constant colours go into the markup, so nothing needs escaping. A balance
// of 0 is gold; -15 is red and keeps its minus sign.
void HomePageWalletBoard::setCoinBalance(qint64 coins) {
    const QString color = coins < 0 ? kRed : kGold;
    coinValue->setText(QStringLiteral("<html><head/><body><p><span style=\"font-size:14px;color:#7a4a2a;\"> : "
                                      "</span><span style=\"font-size:14px;color:%1;\"> %2 </span></p></body></html>")
                           .arg(color, QString::number(coins)));
}

void HomePageWalletBoard::setChargeButtonVisible(bool visible) {
    chargeCoinButton->setVisible(visible);
}

// The block that holds both parts keeps its fixed height of 103 px, so the rows below do not move
// when they are hidden.
void HomePageWalletBoard::setPlayCardVisible(bool visible) {
    playCardInfosBoard->setPlayCardEntryVisible(visible);
    playerIdChip->setVisible(visible);
}

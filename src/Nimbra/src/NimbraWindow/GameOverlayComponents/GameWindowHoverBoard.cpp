/*
 * Builds the in-game side board and keeps its contents, position and height up to date. The
 * constructor puts a title bar above a scrolled column of cards; the setters write into the
 * widgets built there, and the user's clicks leave as signals. Changes to the rows that count
 * towards the height end in relocate, which also runs on geometry events. The event filter closes
 * the board on a shortcut or a mouse release beside it, unless a sibling above covers it. Option
 * boards report changes made in code as well as clicks, while the network switch reports clicks
 * alone.
 */
#include "NimbraWindow/GameOverlayComponents/GameWindowHoverBoard.h"

#include <QBoxLayout>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

#include "Config/TextCenter.h"
#include "NimbraWindow/GameOverlayComponents/CustomOptionBoards.h"
#include "NimbraWindow/GameOverlayComponents/NetStatusSwitches.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"
#include "WidgetBuilders/LabelBuilder.h"
#include "WidgetBuilders/PushButtonBuilder.h"
#include "Widgets/ScrollArea.h"

namespace {

constexpr int kBoardWidth = 375;
constexpr int kFullHeight = 831;
const QPoint kBoardPosition(8, 8);
constexpr int kParentGap = 10;  // 8 above the board and 2 below it
// The group's height plus the 15 pixel spacing above it in the network card. buildNetworkCard uses
// the same two numbers, so they have to change together.
constexpr int kNetworkGroupHeight = 94 + 15;
// Equals the fixed height given to the row in buildWalletCard.
constexpr int kCurrentGameRowHeight = 23;
// The wallet card's spacing of 8 plus the row height of 50 from makeWalletRow.
constexpr int kPlayCardRowHeight = 8 + 50;
// Margins of 15 on both sides leave 345 - 30 = 315 inside a card, the fixed width of the wallet
// rows and of the network group.
constexpr int kCardWidth = 345;

// The option boards hand these keys back through optionToggled, where the slots turn them into a
// bool or a frame rate.
const QString kQualityPrior = QStringLiteral("QualityPrior");
const QString kSmoothPrior = QStringLiteral("SmoothPrior");
const QString kFrame30 = QStringLiteral("Frame30");
const QString kFrame60 = QStringLiteral("Frame60");

// The style is bound to the object name, so a label without one takes the builder's name before
// the style is applied.
QLabel* makeLabel(QWidget* parent, const QString& name, int pixelSize, const QString& color,
                  const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    WidgetBuilders::LabelBuilder builder = WidgetBuilders::plainLabelBuilder(pixelSize, color, alignment);
    auto* label = new QLabel(parent);
    label->setObjectName(name.isEmpty() ? builder.name() : name);
    builder.applyTo(label, label->objectName());
    label->setText(text);
    return label;
}

// A plain widget painting a picture from its style sheet.
QWidget* makeIcon(QWidget* parent, const QString& name, QSize size, const QString& image) {
    auto* icon = new QWidget(parent);
    icon->setObjectName(name);
    icon->setAttribute(Qt::WA_StyledBackground);
    icon->setFixedSize(size);
    icon->setStyleSheet(QStringLiteral("QWidget#%1{border-image:url(%2);}").arg(name, image));
    return icon;
}

QWidget* makeHintIcon(QWidget* parent, const QString& url) {
    auto* icon = new QWidget(parent);
    icon->setObjectName(QStringLiteral("HintIcon"));
    icon->setAttribute(Qt::WA_StyledBackground);
    icon->setFixedSize(10, 10);
    icon->setStyleSheet(QStringLiteral("QWidget#HintIcon{border-image: %1;}").arg(url));
    return icon;
}

// The widget owns the effect and can hold just one, so setting another graphics effect on it
// deletes this shadow.
void addCardShadow(QWidget* widget) {
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(QStringLiteral("#5CCECBC3")));
    shadow->setBlurRadius(1);
    widget->setGraphicsEffect(shadow);
}

// Returns the card and hands its column back through layout, which must not be null; the caller
// fills that column.
QWidget* makeCard(QWidget* parent, int margins, int spacing, QVBoxLayout** layout) {
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("cardWidget"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setFixedWidth(kCardWidth);
    card->setStyleSheet(QStringLiteral(
        "QWidget#cardWidget{background-color: #FFFFFF;border-radius: 6px;border: 1px solid #E1D2C8;}"));
    addCardShadow(card);
    *layout = new QVBoxLayout(card);
    (*layout)->setContentsMargins(margins, margins, margins, margins);
    (*layout)->setSpacing(spacing);
    return card;
}

QWidget* makeWalletRow(QWidget* parent, QHBoxLayout** layout) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("itemCard"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setFixedSize(315, 50);
    row->setStyleSheet(QStringLiteral("QWidget#itemCard{background-color: #FBFAF7;border-radius: 10px;}"));
    *layout = new QHBoxLayout(row);
    (*layout)->setContentsMargins(10, 0, 10, 0);
    (*layout)->setSpacing(0);
    return row;
}

// The builder comes by value, so the size, radius and font set here do not touch the caller's
// copy. A radius of 12 on a height of 24 gives round ends.
QPushButton* makeSmallButton(WidgetBuilders::PushButtonBuilder builder, QWidget* parent, const QString& name,
                             const QString& text) {
    builder.setFixedSize(QSize(56, 24)).setRadius(12).setFontSize(12);
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    builder.applyTo(button, name);
    button->setText(text);
    return button;
}

CustomOptionButtonBoard* makeOptionBoard(QWidget* parent, const QString& name, const QString& title) {
    auto* board = new CustomOptionButtonBoard(parent);
    board->setObjectName(name);
    board->setTitle(title);
    return board;
}

}  // namespace

// The full height set here is only a start: relocate later cuts it down to the rows shown and to
// the parent's height. The sheet selects by objectName(), so the name must be set by now and must
// not change later.
GameWindowHoverBoard::GameWindowHoverBoard(QWidget* parent) : BaseRoundedDialog(parent) {
    maskEnabled = true;
    maskColor = QStringLiteral("#25000000");
    setStyleSheet(
        QStringLiteral("QWidget#%1{background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F6F4F5, "
                       "stop:1 #F0F0F0);border-radius: 8px;}")
            .arg(objectName()));
    setFixedSize(kBoardWidth, kFullHeight);
    mainLayout->setContentsMargins(0, 0, 0, 15);
    mainLayout->setSpacing(0);
    mainLayout->addWidget(buildTitleBar());

    scrollArea = new ScrollArea(this);
    scrollArea->setContentsMargins(0, 0, 0, 0);
    auto* list = new QWidget();
    list->setObjectName(QStringLiteral("ContentList"));
    contentList = list;
    buildContent(list);
    // setWidget takes ownership of the parentless list and, as in QScrollArea, switches its
    // background filling on, so switching it off has to come afterwards.
    scrollArea->setWidget(list);
    // The board's gradient shows through the scrolled column.
    list->setAutoFillBackground(false);
    scrollArea->viewport()->setAutoFillBackground(false);
    mainLayout->addWidget(scrollArea);
    // Where the overlay cannot blend, it shows the board without its dimming layer, and a click
    // beside the board reaches the game window: it closes the board all the same.
    if (auto* overlay = qobject_cast<GameWindowOverlayWidget*>(parent); overlay && overlay->gameWindow()) {
        overlay->gameWindow()->installEventFilter(this);
    }
}

QWidget* GameWindowHoverBoard::buildTitleBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setFixedSize(kBoardWidth, 54);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    WidgetBuilders::PushButtonBuilder backLook;
    const QString none = QStringLiteral("transparent");
    backLook.setBackgroundColors(none, none, none, none).setBorderColors(none, none, none, none);
    backLook.setFixedSize(QSize(100, 20));
    // The button has no text of its own; an icon and a label are laid out on top of it. Neither
    // handles mouse presses, so Qt passes a click on them to the button.
    auto* back = new QPushButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    backLook.applyTo(back, back->objectName());
    auto* backRow = new QHBoxLayout(back);
    backRow->setContentsMargins(0, 0, 0, 0);
    backRow->setSpacing(5);
    backRow->addWidget(makeIcon(back, QStringLiteral("iconBack"), QSize(20, 20),
                                QStringLiteral(":/images/icon_game_sidemenu_back.png")),
                       0, Qt::AlignVCenter);
    backRow->addWidget(
        makeLabel(back, QString(), 14, QStringLiteral("#5F6364"), QStringLiteral("返回主界面")), 0,
        Qt::AlignVCenter);
    connect(back, &QPushButton::clicked, this, &GameWindowHoverBoard::clickedBackToMain);
    backButton = back;

    auto* pill = new QWidget(bar);
    pill->setObjectName(QStringLiteral("wgtNodeStatus"));
    pill->setAttribute(Qt::WA_StyledBackground);
    pill->setFixedHeight(24);
    pill->setStyleSheet(
        QStringLiteral("QWidget#wgtNodeStatus{background-color: #F4F1EF;border-radius: 12px;}"));
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->setSpacing(0);
    pillRow->addSpacing(15);
    pillRow->addWidget(makeHintIcon(pill, QStringLiteral("url(:/images/icon_main_node.png)")), 0,
                       Qt::AlignVCenter);
    pillRow->addSpacing(3);
    nodeLabel =
        makeLabel(pill, QStringLiteral("nodeLabel"), 10, QStringLiteral("#967C68"), QStringLiteral("节点10"));
    pillRow->addWidget(nodeLabel, 0, Qt::AlignVCenter);
    pillRow->addSpacing(8);
    pillRow->addWidget(makeHintIcon(pill, QStringLiteral("url(:/images/icon_sdk_gameing_ping_green.png)")), 0,
                       Qt::AlignVCenter);
    pillRow->addSpacing(3);
    delayLabel = makeLabel(pill, QStringLiteral("delayLabel"), 10, QStringLiteral("#967C68"),
                           QStringLiteral("延迟:36ms"));
    pillRow->addWidget(delayLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
    pillRow->addSpacing(20);

    row->addSpacing(20);
    row->addWidget(back);
    // The stretch keeps the back button at the left and the status pill at the right, so the pill
    // can grow with its texts.
    row->addStretch();
    row->addWidget(pill, 0, Qt::AlignVCenter);
    row->addSpacing(20);
    return bar;
}

// Fills the scrolled column from top to bottom. The cards are made as children of list, so they
// scroll with it, and showVideoQualityPage can map a position inside them to contentList.
void GameWindowHoverBoard::buildContent(QWidget* list) {
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(1);

    WidgetBuilders::LabelBuilder hintLook =
        WidgetBuilders::plainLabelBuilder(12, QStringLiteral("#967C68"), Qt::AlignCenter);
    hintLook.setBackgroundColors(QStringLiteral("#66E3DBC4"), QStringLiteral("#66E3DBC4"), QString(),
                                 QString());
    hintLook.setBorderColors(QStringLiteral("#12F7D58A"), QString(), QString(), QString());
    hintLook.setBorderWidth(1);
    auto* hint = new QLabel(list);
    hint->setObjectName(QStringLiteral("shortcutHint"));
    hintLook.applyTo(hint, hint->objectName());
    hint->setFixedHeight(30);
    hint->setText(QStringLiteral("使用「alt+Q」可直接打开浮窗"));
    column->addWidget(hint);

    auto* account = new QHBoxLayout();
    account->setContentsMargins(15, 15, 15, 15);
    account->setSpacing(5);
    accountLabel = makeLabel(list, QStringLiteral("accountLabel"), 16, QStringLiteral("#7A4A2A"),
                             QStringLiteral("通行证ID:107465680"));
    accountLabel->setFixedHeight(16);
    auto* badge = new QPushButton(list);
    badge->setObjectName(QStringLiteral("mFreePlayCardVipButton"));
    badge->setFixedSize(54, 22);
    badge->setCursor(Qt::PointingHandCursor);
    badge->setFocusPolicy(Qt::NoFocus);
    badge->setStyleSheet(
        QStringLiteral("QPushButton#%1{border-image: %2;}")
            .arg(badge->objectName(), QStringLiteral("url(:/images/bg_play_card_not_vip.png)")));
    connect(badge, &QPushButton::clicked, this, &GameWindowHoverBoard::clickedPlayCardLabel);
    playCardBadge = badge;
    account->addWidget(accountLabel, 0, Qt::AlignVCenter);
    account->addWidget(badge, 0, Qt::AlignVCenter);
    account->addStretch();
    column->addLayout(account);

    column->addWidget(buildWalletCard(list), 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(buildVideoCard(list), 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(buildNetworkCard(list), 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(buildFeedbackButton(list), 0, Qt::AlignHCenter);
}

// The play card, coin and free time rows share one fixed size, and the current game row above them
// has its own fixed height. relocate subtracts such heights for hidden rows, so a change of size
// or spacing here needs one in the constants too.
QWidget* GameWindowHoverBoard::buildWalletCard(QWidget* list) {
    QVBoxLayout* column = nullptr;
    QWidget* card = makeCard(list, 15, 8, &column);
    walletCard = card;

    auto* gameRow = new QWidget(card);
    gameRow->setObjectName(QStringLiteral("currentGameRow"));
    gameRow->setFixedHeight(23);
    auto* gameLayout = new QHBoxLayout(gameRow);
    // The bottom margin of 7 leaves 23 - 7 = 16 pixels, the fixed height of the label.
    gameLayout->setContentsMargins(0, 0, 0, 7);
    gameLayout->setSpacing(5);
    gameLayout->addWidget(makeIcon(gameRow, QStringLiteral("onlineTimeIcon"), QSize(14, 14),
                                   QStringLiteral(":/images/hover_board_game_online_time_hint.png")));
    currentGameLabel = makeLabel(gameRow, QStringLiteral("currentGameLabel"), 14, QStringLiteral("#999999"),
                                 QStringLiteral("本次游戏：15分钟 | 免费时长消耗中..."));
    currentGameLabel->setFixedHeight(16);
    gameLayout->addWidget(currentGameLabel);
    gameLayout->addStretch();
    currentGameRow = gameRow;
    column->addWidget(gameRow);

    QHBoxLayout* cardRow = nullptr;
    QWidget* playCard = makeWalletRow(card, &cardRow);
    cardRow->addWidget(
        makeLabel(playCard, QString(), 14, QStringLiteral("#1E1F20"), QStringLiteral("畅玩卡：")), 0,
        Qt::AlignVCenter);
    auto* state = new QLabel(playCard);
    state->setObjectName(QStringLiteral("PlayCardItemVipLabel"));
    state->setText(QStringLiteral("未开通，开通当天可免费玩"));
    playCardStateLabel = state;
    auto* expiry = new QLabel(playCard);
    expiry->setObjectName(QStringLiteral("playCardItemExpirationLabel"));
    playCardExpiryLabel = expiry;
    cardRow->addWidget(state, 0, Qt::AlignVCenter);
    cardRow->addWidget(expiry, 0, Qt::AlignVCenter);
    cardRow->addStretch();
    playCardButton = makeSmallButton(WidgetBuilders::GrayDarkButtonBuilder(), playCard,
                                     QStringLiteral("playCardButton"), QStringLiteral("续期"));
    connect(playCardButton, &QPushButton::clicked, this, &GameWindowHoverBoard::clickedPlayCardButton);
    cardRow->addWidget(playCardButton, 0, Qt::AlignVCenter);
    playCardRow = playCard;
    column->addWidget(playCard);

    QHBoxLayout* coinRow = nullptr;
    QWidget* coin = makeWalletRow(card, &coinRow);
    coinRow->addWidget(makeLabel(coin, QString(), 14, QStringLiteral("#1E1F20"), QStringLiteral("晶云币：")),
                       0, Qt::AlignVCenter);
    coinAmountLabel = makeLabel(coin, QStringLiteral("coinAmountLabel"), 14, QStringLiteral("#BA933D"),
                                QStringLiteral("1013"));
    coinRow->addWidget(coinAmountLabel, 0, Qt::AlignVCenter);
    coinRow->addSpacing(5);
    auto* timeColumn = new QVBoxLayout();
    timeColumn->setContentsMargins(0, 1, 0, 1);
    timeColumn->addStretch();
    coinTimeLabel = makeLabel(coin, QStringLiteral("coinTimeLabel"), 12, QStringLiteral("#999999"),
                              QStringLiteral("（1小时40分钟）"));
    timeColumn->addWidget(coinTimeLabel, 0, Qt::AlignCenter);
    timeColumn->addStretch();
    coinRow->addLayout(timeColumn);
    coinRow->addStretch();
    rechargeButton = makeSmallButton(WidgetBuilders::DeepOrangeButtonBuilder(), coin,
                                     QStringLiteral("rechargeButton"), QStringLiteral("充值"));
    connect(rechargeButton, &QPushButton::clicked, this, &GameWindowHoverBoard::clickedRecharge);
    coinRow->addWidget(rechargeButton, 0, Qt::AlignVCenter);
    column->addWidget(coin);

    QHBoxLayout* freeRow = nullptr;
    QWidget* freeTime = makeWalletRow(card, &freeRow);
    freeRow->addWidget(
        makeLabel(freeTime, QString(), 14, QStringLiteral("#1E1F20"), QStringLiteral("免费时长：")), 0,
        Qt::AlignVCenter);
    freeTimeLabel = makeLabel(freeTime, QStringLiteral("freeTimeLabel"), 14, QStringLiteral("#BA933D"),
                              QStringLiteral("2小时23分钟"));
    freeRow->addWidget(freeTimeLabel, 0, Qt::AlignVCenter);
    freeRow->addStretch();
    WidgetBuilders::IconButtonBuilder helpLook;
    const QString helpIcon = QStringLiteral(":/images/icon_illustrate45x42.png");
    helpLook.setIconImages(helpIcon, helpIcon, helpIcon, helpIcon, helpIcon);
    helpLook.setFixedSize(QSize(15, 14));
    QPushButton* help = helpLook.build(freeTime);
    connect(help, &QPushButton::clicked, this, &GameWindowHoverBoard::clickedFreePlayTimeHelp);
    freeRow->addWidget(help, 0, Qt::AlignVCenter);
    column->addWidget(freeTime);
    column->addStretch();
    return card;
}

// The quality board starts without options and gets them from setVideoQualityOptions; the other
// two boards have fixed ones. Just the mode board shows its help button.
QWidget* GameWindowHoverBoard::buildVideoCard(QWidget* list) {
    QVBoxLayout* column = nullptr;
    QWidget* card = makeCard(list, 15, 15, &column);
    videoCard = card;

    qualityBoard = makeOptionBoard(card, QStringLiteral("videoQualityBoard"), QStringLiteral("画质选择"));

    qualityModeBoard =
        makeOptionBoard(card, QStringLiteral("videoQualityModeBoard"), QStringLiteral("画质模式"));
    qualityModeBoard->addOption(QStringLiteral("画质优先"), kQualityPrior);
    qualityModeBoard->addOption(QStringLiteral("流畅优先"), kSmoothPrior);
    qualityModeBoard->setOptionChecked(kQualityPrior, true);
    qualityModeBoard->setHelpButtonVisible(true);
    connect(qualityModeBoard, &CustomOptionBaseBoard::clickedHelpButton, this,
            &GameWindowHoverBoard::clickedVideoQualityModeTips);

    frameRateBoard = makeOptionBoard(card, QStringLiteral("frameRateBoard"), QStringLiteral("帧率选择"));
    frameRateBoard->addOption(QStringLiteral("30帧"), kFrame30);
    frameRateBoard->addOption(QStringLiteral("60帧"), kFrame60);
    frameRateBoard->setOptionChecked(kFrame60, true);

    // These connections come after the defaults are checked: setOptionChecked emits optionToggled
    // too, and an earlier connection would send the defaults out as if the user had chosen them.
    connect(qualityBoard, &CustomOptionButtonBoard::optionToggled, this,
            &GameWindowHoverBoard::onVideoQualitySwitched);
    connect(qualityModeBoard, &CustomOptionButtonBoard::optionToggled, this,
            &GameWindowHoverBoard::onVideoQualityModeChanged);
    connect(frameRateBoard, &CustomOptionButtonBoard::optionToggled, this,
            &GameWindowHoverBoard::onVideoFrameSwitched);

    column->addWidget(qualityBoard);
    column->addWidget(qualityModeBoard);
    column->addWidget(frameRateBoard);
    return card;
}

// The switch starts checked to match the group, which starts shown; relocate reads the switch, not
// the group, when it works out the height.
QWidget* GameWindowHoverBoard::buildNetworkCard(QWidget* list) {
    QVBoxLayout* column = nullptr;
    QWidget* card = makeCard(list, 15, 15, &column);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    header->addWidget(makeLabel(card, QString(), 16, QStringLiteral("#1E1F20"), QStringLiteral("网络状态")));
    header->addStretch();
    netStatusSwitch = new NetStatusSwitchButton(card);
    netStatusSwitch->setFixedSize(42, 20);
    netStatusSwitch->setChecked(true);
    // The clicked signal is used and not toggled, because setNetStatus changes the switch in code
    // and that must not come back as toggledNetStatus.
    connect(netStatusSwitch, &QPushButton::clicked, this, &GameWindowHoverBoard::onNetStatusSwitched);
    header->addWidget(netStatusSwitch);
    column->addLayout(header);

    netStatusGroup = new NetStatusSwitchGroup(315, 94, card);
    netStatusGroup->setSimple(false);
    connect(netStatusGroup, &NetStatusSwitchGroup::netStatusSwitched, this,
            &GameWindowHoverBoard::switchedNetStatusCard);
    column->addWidget(netStatusGroup);
    return card;
}

// Like the back button, this is a push button without text that carries a row of child widgets;
// the stretch puts the arrow at the right edge.
QPushButton* GameWindowHoverBoard::buildFeedbackButton(QWidget* list) {
    WidgetBuilders::PushButtonBuilder look;
    look.setBackgroundColors(QStringLiteral("#FFFFFF"), QStringLiteral("#FBF8EF"), QStringLiteral("#E1DED6"),
                             QString());
    look.setBorderColors(QStringLiteral("#E1D2C8"), QStringLiteral("#FFDEBC60"), QStringLiteral("#A78436"),
                         QString());
    look.setBorderWidth(1).setRadius(6).setFixedSize(QSize(kCardWidth, 46));
    auto* button = new QPushButton(list);
    button->setObjectName(QStringLiteral("feedbackButton"));
    look.applyTo(button, button->objectName());
    addCardShadow(button);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addSpacing(15);
    QLabel* label = makeLabel(button, QString(), 16, QStringLiteral("#1E1F20"), QStringLiteral("问题反馈"));
    label->setFixedHeight(16);
    row->addWidget(label);
    row->addStretch();
    row->addWidget(makeIcon(button, QStringLiteral("btnFeedback"), QSize(12, 12),
                            QStringLiteral(":/images/icon_arrow24x24.png")));
    row->addSpacing(15);
    connect(button, &QPushButton::clicked, this, &GameWindowHoverBoard::clickedFeedback);
    feedbackButton = button;
    return button;
}

void GameWindowHoverBoard::setNodeName(const QString& name) {
    if (nodeLabel) {
        nodeLabel->setText(name);
    }
}

// The text is shown as given, so the caller supplies the whole wording, whereas setAccountId adds
// its own prefix.
void GameWindowHoverBoard::setDelayText(const QString& text) {
    if (delayLabel) {
        delayLabel->setText(text);
    }
}

void GameWindowHoverBoard::setAccountId(const QString& id) {
    if (accountLabel) {
        accountLabel->setText(QStringLiteral("通行证ID:%1").arg(id));
    }
}

void GameWindowHoverBoard::setFreeTimeText(const QString& text) {
    if (freeTimeLabel) {
        freeTimeLabel->setText(text);
    }
}

// Ten coins count as one minute, and part minutes are dropped: 1013 coins give 101 minutes, shown
// as 1 hour 41 minutes; 600 give exactly 1 hour; 25 give 2 minutes. At 10 coins or fewer, also
// below zero, the time is left empty.
void GameWindowHoverBoard::setCoin(qint64 coins) {
    if (coinAmountLabel) {
        coinAmountLabel->setText(QString::number(coins));
    }
    if (!coinTimeLabel) {
        return;
    }
    if (coins <= 10) {
        coinTimeLabel->clear();
        return;
    }
    const qint64 minutes = coins / 10;
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (hours <= 0) {
        coinTimeLabel->setText(QStringLiteral("（%1分钟）").arg(rest));
    } else if (rest <= 0) {
        coinTimeLabel->setText(QStringLiteral("（%1小时）").arg(hours));
    } else {
        coinTimeLabel->setText(QStringLiteral("（%1小时%2分钟）").arg(hours).arg(rest));
    }
}

// States below 2 show the text itself as the state. From 2 on the state label reads as active and
// the text goes in brackets into the expiry label. That label is cleared first, so no earlier
// expiry remains once the card is no longer active.
void GameWindowHoverBoard::setPlayCardState(PlayCardState state, const QString& text) {
    if (playCardExpiryLabel) {
        playCardExpiryLabel->clear();
    }
    if (state < 2) {
        if (playCardStateLabel) {
            playCardStateLabel->setText(text);
        }
    } else {
        if (playCardExpiryLabel) {
            playCardExpiryLabel->setText(QStringLiteral("（%1）").arg(text));
        }
        if (playCardStateLabel) {
            playCardStateLabel->setText(QStringLiteral("生效中"));
        }
    }
    updatePlayCardStyle(state);
}

// This uses the same threshold as setPlayCardState, where state > 1 is the opposite of state < 2,
// so badge, colours and button agree with the texts. Above it the button offers renewal, otherwise
// activation. Both thresholds have to change together.
void GameWindowHoverBoard::updatePlayCardStyle(PlayCardState state) {
    const bool activeCard = state > 1;
    if (playCardBadge) {
        playCardBadge->setStyleSheet(
            QStringLiteral("QPushButton#%1{border-image: %2;}")
                .arg(playCardBadge->objectName(),
                     activeCard ? QStringLiteral("url(:/images/bg_play_card.png)")
                                : QStringLiteral("url(:/images/bg_play_card_not_vip.png)")));
        playCardBadge->style()->unpolish(playCardBadge);
        playCardBadge->style()->polish(playCardBadge);
    }
    if (playCardStateLabel) {
        WidgetBuilders::plainLabelBuilder(14,
                                          activeCard ? QStringLiteral("#BA933D") : QStringLiteral("#999999"),
                                          Qt::AlignLeft | Qt::AlignVCenter)
            .applyTo(playCardStateLabel, playCardStateLabel->objectName());
    }
    if (playCardExpiryLabel) {
        // State 2 is drawn in red and 3 in orange; grey covers the rest, including the states
        // whose expiry text is empty.
        const QString color = state == 2   ? QStringLiteral("#F96149")
                              : state == 3 ? QStringLiteral("#FB9947")
                                           : QStringLiteral("#999999");
        WidgetBuilders::plainLabelBuilder(12, color, Qt::AlignLeft | Qt::AlignVCenter)
            .applyTo(playCardExpiryLabel, playCardExpiryLabel->objectName());
    }
    if (playCardButton) {
        playCardButton->setText(activeCard ? QStringLiteral("续期") : QStringLiteral("开通"));
    }
}

// The shortest time shown is 1 minute, so 0 hours and 0 minutes read as 1 minute. A zero minute
// part is dropped: 2 and 0 read as 2 hours, 2 and 5 as 2 hours 5 minutes. Minutes are not carried
// over, so 0 and 75 read as 75 minutes.
void GameWindowHoverBoard::setCurrentGameInfo(int hours, int minutes, ConsumeType consumeType) {
    if (!currentGameLabel) {
        return;
    }
    QString duration;
    if (hours <= 0) {
        duration = QStringLiteral("%1分钟").arg(minutes <= 0 ? 1 : minutes);
    } else if (minutes <= 0) {
        duration = QStringLiteral("%1小时").arg(hours);
    } else {
        duration = QStringLiteral("%1小时%2分钟").arg(hours).arg(minutes);
    }
    // Type 0 stands for the play card and 2 for coins; other values fall back to free time.
    const QString spending = consumeType == 0   ? uiText(QStringLiteral("title_using_playcard"))
                             : consumeType == 2 ? uiText(QStringLiteral("title_using_coin"))
                                                : uiText(QStringLiteral("title_using_freetime"));
    // Both texts go into one arg call, so a percent sign in the looked-up text is not taken for a
    // place marker.
    currentGameLabel->setText(QStringLiteral("本次游戏：%1 | %2").arg(duration, spending));
}

void GameWindowHoverBoard::setCurrentGameInfoVisible(bool visible) {
    if (currentGameRow) {
        currentGameRow->setVisible(visible);
        // relocate reads isHidden of this row, so it has to run after setVisible.
        relocate();
    }
}

// relocate is not needed here: the button sits in a wallet row of fixed height, so the height
// worked out for the board does not depend on it.
void GameWindowHoverBoard::setRechargeVisible(bool visible) {
    if (rechargeButton) {
        rechargeButton->setVisible(visible);
    }
}

void GameWindowHoverBoard::setFeedbackVisible(bool visible) {
    if (feedbackButton) {
        feedbackButton->setVisible(visible);
    }
}

// The badge shares a line with the account label, so it is only the hidden row that changes the
// height worked out by relocate.
void GameWindowHoverBoard::setPlayCardVisible(bool visible) {
    if (playCardBadge) {
        playCardBadge->setVisible(visible);
    }
    if (playCardRow) {
        playCardRow->setVisible(visible);
    }
    relocate();
}

// Does not emit toggledNetStatus, because the switch is connected by clicked alone. It has to be
// set before relocate, which takes 109 pixels off while the switch is unchecked.
void GameWindowHoverBoard::setNetStatus(bool show, bool simple) {
    if (netStatusSwitch) {
        netStatusSwitch->setChecked(show);
    }
    if (netStatusGroup) {
        netStatusGroup->setVisible(show);
        netStatusGroup->setSimple(simple);
    }
    relocate();
}

// An empty list keeps the options already shown. Otherwise clearing also drops the earlier choice,
// so checking currentKey counts as a change and emits selectVideoQuality with it; a key missing
// from the list leaves nothing checked and emits nothing.
void GameWindowHoverBoard::setVideoQualityOptions(const QList<QPair<QString, QString>>& options,
                                                  const QString& currentKey) {
    if (options.isEmpty() || !qualityBoard) {
        return;
    }
    qualityBoard->clearOptions();
    for (const auto& option : options) {
        qualityBoard->addOption(option.first, option.second);
    }
    qualityBoard->setOptionChecked(currentKey, true);
}

// A real change of mode emits selectVideoQualityMode, since setOptionChecked takes the same path
// as a click; setting the present mode again emits nothing.
void GameWindowHoverBoard::setVideoQualityMode(bool isQualityPrior) {
    if (qualityModeBoard) {
        qualityModeBoard->setOptionChecked(isQualityPrior ? kQualityPrior : kSmoothPrior, true);
    }
}

void GameWindowHoverBoard::setVideoQualityModeVisible(bool visible) {
    if (qualityModeBoard) {
        qualityModeBoard->setVisible(visible);
    }
}

// Rates other than 30 and 60 are ignored and the earlier choice stays. A real change emits
// selectFpsType, the same as a click.
void GameWindowHoverBoard::setFpsType(int fps) {
    if (!frameRateBoard) {
        return;
    }
    if (fps == 30) {
        frameRateBoard->setOptionChecked(kFrame30, true);
    } else if (fps == 60) {
        frameRateBoard->setOptionChecked(kFrame60, true);
    }
}

// The position is measured inside the content list, so it does not depend on how far the area is
// scrolled now; the scroll bar limits a value beyond its range to its maximum.
void GameWindowHoverBoard::showVideoQualityPage() {
    if (!scrollArea || !qualityBoard || !contentList) {
        return;
    }
    scrollArea->verticalScrollBar()->setValue(qualityBoard->mapTo(contentList, QPoint(0, 0)).y());
}

void GameWindowHoverBoard::closeIfUncovered() {
    if (!isCoveredBySibling()) {
        closeDialog();
    }
}

// Qt keeps child widgets in stacking order, so siblings after the board in the list lie above it;
// the board's own mask is left out. Both rectangles start at (0, 0) in their own coordinates, so
// the test compares sizes: a sibling counts when it is at least as wide and as high as the board.
bool GameWindowHoverBoard::isCoveredBySibling() const {
    const QWidget* host = parentWidget();
    if (host == nullptr) {
        return false;
    }
    const QRect own = rect();
    bool afterBoard = false;
    for (QObject* child : host->children()) {
        if (child == this) {
            afterBoard = true;
            continue;
        }
        auto* sibling = qobject_cast<QWidget*>(child);
        // A hidden widget covers nothing: counted, it would keep the board open for good.
        if (!afterBoard || sibling == nullptr || sibling == maskLabel.data() || sibling->isHidden()) {
            continue;
        }
        if (sibling->rect().contains(own)) {
            return true;
        }
    }
    return false;
}

// The rectangle is in the parent's coordinates: with the board at (8, 8), a button at (20, 17)
// inside the board is given as (28, 25).
GuideWidgetSnapshot GameWindowHoverBoard::backToMainSnapshot() const {
    if (!backButton) {
        return {};
    }
    return {QRect(mapToParent(backButton->mapTo(this, QPoint(0, 0))), backButton->size()),
            backButton->grab()};
}

// The rectangle follows the current scroll position and may reach past the visible part of the
// scroll area, while the grabbed picture holds the whole card. A caller that wants the video card
// in view has to scroll first, for instance with showVideoQualityPage.
GuideWidgetSnapshot GameWindowHoverBoard::guideTargetSnapshot() const {
    if (!videoCard || !contentList || !scrollArea) {
        return {};
    }
    return {QRect(mapToParent(videoCard->mapTo(this, QPoint(0, 0))), videoCard->size()), videoCard->grab()};
}

// Runs after a click, when the switch already holds its new state. relocate then shortens the
// board or makes it taller to match.
void GameWindowHoverBoard::onNetStatusSwitched() {
    if (!netStatusSwitch) {
        return;
    }
    if (netStatusGroup) {
        netStatusGroup->setVisible(netStatusSwitch->isChecked());
    }
    emit toggledNetStatus(netStatusSwitch->isChecked());
    relocate();
}

// An exclusive board reports the option going off as well as the one coming on; passing on just
// the checked one gives a single signal per change. The next two slots do the same.
void GameWindowHoverBoard::onVideoQualitySwitched(QString key, bool checked) {
    if (checked) {
        emit selectVideoQuality(key);
    }
}

void GameWindowHoverBoard::onVideoQualityModeChanged(QString key, bool checked) {
    if (checked) {
        emit selectVideoQualityMode(key != kSmoothPrior);
    }
}

void GameWindowHoverBoard::onVideoFrameSwitched(QString key, bool checked) {
    if (checked) {
        emit selectFpsType(key == kFrame30 ? 30 : 60);
    }
}

// Starts from the full height and takes off what is hidden: with the switch off and both rows
// hidden, 831 - 109 - 23 - 58 = 641. The parent then sets the limit: a host 600 pixels high gives
// 590, and the content is scrolled within what is left.
void GameWindowHoverBoard::relocate() {
    QWidget* host = parentWidget();
    // Also while its overlay window is still unmapped.
    if (isHidden() || host == nullptr) {
        return;
    }
    // Moving or resizing raises events that can lead back here through the event filter; doing
    // neither when nothing differs ends that round.
    if (pos() != kBoardPosition) {
        move(kBoardPosition);
    }
    int fitted = kFullHeight;
    if (netStatusSwitch && !netStatusSwitch->isChecked()) {
        fitted -= kNetworkGroupHeight;
    }
    // The row is asked for isHidden because isVisible would be false while the overlay window is
    // unmapped, even for a row that is meant to show.
    if (currentGameRow && currentGameRow->isHidden()) {
        fitted -= kCurrentGameRowHeight;
    }
    if (playCardRow && playCardRow->isHidden()) {
        fitted -= kPlayCardRowHeight;
    }
    fitted = std::min(fitted, host->height() - kParentGap);
    if (height() != fitted) {
        setFixedHeight(fitted);
    }
}

// The order of the checks counts. Geometry events are handled even while the board is covered, but
// the closing checks are skipped then, so input meant for a dialog above leaves the board open. A
// key press or release that closes the board returns false and so still goes on to the widget it
// was sent to.
bool GameWindowHoverBoard::eventFilter(QObject* watched, QEvent* event) {
    if (isHidden()) {
        return BaseRoundedDialog::eventFilter(watched, event);
    }
    const QEvent::Type type = event->type();
    if (type == QEvent::ShowToParent || type == QEvent::Move || type == QEvent::Resize) {
        relocate();
        return BaseRoundedDialog::eventFilter(watched, event);
    }
    if (isCoveredBySibling()) {
        return BaseRoundedDialog::eventFilter(watched, event);
    }
    // Key presses count when sent to the board or its parent, not to the game window, so Escape
    // typed there does not close the board.
    if (type == QEvent::KeyPress && (watched == this || watched == parentWidget())) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape ||
            (key->key() == Qt::Key_Q && (key->modifiers() & Qt::AltModifier))) {
            closeDialog();
            return false;
        }
    }
    if (type == QEvent::MouseButtonRelease) {
        // Measured in the board's own coordinates, whichever watched widget received the release.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // For example, a release at x = 380 lies beside the 375 pixel wide board and closes it,
        // while one on the board's own buttons does not.
        if (!contentsRect().contains(mapFromGlobal(mouse->globalPos()))) {
            closeDialog();
            return false;
        }
    }
    return BaseRoundedDialog::eventFilter(watched, event);
}

/*
 * Lays out a board with an avatar row on top and a privileges bar at the bottom. The constructor
 * builds the children once; the setters afterwards change their texts, pictures, colours and
 * visibility. The row holds two alternatives, the play-card block and the pass id label, and
 * setPlayCardEntryVisible() switches between them. Clicks on the two buttons leave as the board's
 * own signals, and nothing here acts on them.
 */
#include "View/FreePlayCardInfosBoard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Utils/ImageLoader.h"
#include "WidgetBuilders/LabelBuilder.h"
#include "WidgetBuilders/PushButtonBuilder.h"
#include "WidgetBuilders/WidgetBuilder.h"
#include "Widgets/ImageLabel.h"

namespace {

// Qt reads eight hex digits with the alpha first: both are the same brown, the second at 0x99,
// that is 60 % opacity.
const QString kBrown = QStringLiteral("#FF7A4A2A");
const QString kLightBrown = QStringLiteral("#997A4A2A");

QLabel* boardLabel(QWidget* parent, int fontSize, const QString& color, const QString& text) {
    WidgetBuilders::LabelBuilder builder =
        WidgetBuilders::plainLabelBuilder(fontSize, color, Qt::AlignLeft | Qt::AlignVCenter);
    QLabel* label = builder.build(parent);
    // Its texts may come from the services: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

}  // namespace

FreePlayCardInfosBoard::FreePlayCardInfosBoard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FreePlayCardInfosBoard"));

    // Avatar with its badge at the bottom-right corner.
    auto* avatarFrame = new QLabel(this);
    // The 48 pixel frame less 3 pixels of margin on each side leaves exactly the 42 by 42 of
    // avatarSize. Change one of the three and the others have to follow.
    avatarFrame->setFixedSize(48, 48);
    avatarFrame->setStyleSheet(QStringLiteral("QLabel{border-image: url(:/images/avatar_border.png);}"));
    auto* avatarLayout = new QVBoxLayout(avatarFrame);
    avatarLayout->setContentsMargins(3, 3, 3, 3);
    avatarLayout->setSpacing(0);
    avatarLabel = new ImageLabel(avatarFrame);
    avatarLabel->setFixedSize(avatarSize);
    avatarLayout->addWidget(avatarLabel);
    // The badge is a child of the frame but not in its layout, so it keeps the position given by
    // move(): 30 + 18 = 48 puts it flush with the frame's corner. It is created after the avatar
    // and therefore drawn above it.
    badge = new ImageLabel(avatarFrame);
    badge->setFixedSize(18, 18);
    badge->move(30, 30);

    // Title and state line on the left, the apply button on the right.
    playCardInfoWidget = new QWidget(this);
    auto* infoLayout = new QHBoxLayout(playCardInfoWidget);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(0);
    auto* leftColumn = new QVBoxLayout();
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    {
        WidgetBuilders::LabelBuilder builder =
            WidgetBuilders::plainLabelBuilder(14, kBrown, Qt::AlignLeft | Qt::AlignVCenter);
        // The width leaves 14 for each of the title's three characters (3 x 14 = 42) and does not
        // grow with a longer title.
        builder.setFixedSize(QSize(42, 14));
        playCardTitleLabel = builder.build(playCardInfoWidget);
        playCardTitleLabel->setText(QStringLiteral("畅玩卡"));
    }
    {
        WidgetBuilders::PushButtonBuilder builder;
        const QString none = QStringLiteral("transparent");
        builder.setBackgroundColors(none, none, none, none).setBorderColors(none, none, none, none);
        builder.setPadding(0, 0, 0, 0);
        playCardInfoButton = builder.build(playCardInfoWidget);
        playCardInfoButton->setFixedHeight(12);
    }
    // The button gets no text of its own: a label and an arrow are laid out inside it. Both let
    // mouse events through, so that a press on them lands on the button itself.
    auto* infoButtonLayout = new QHBoxLayout(playCardInfoButton);
    infoButtonLayout->setContentsMargins(0, 0, 0, 0);
    infoButtonLayout->setSpacing(0);
    playCardInfoLabel = new QLabel(playCardInfoButton);
    // setPlayCardTextColor() passes this name to the builder, so it has to be set before the first
    // call below.
    playCardInfoLabel->setObjectName(QStringLiteral("FreePlayCardInfoLabel"));
    playCardInfoLabel->setTextFormat(Qt::PlainText);
    playCardInfoLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    setPlayCardTextColor(QStringLiteral("#807A4A2A"));
    auto* arrow = new ImageLabel(playCardInfoButton);
    arrow->setFixedSize(10, 10);
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    arrow->setPixmap(QPixmap(QStringLiteral(":/images/home_freeplay_card_right.png")));
    infoButtonLayout->addWidget(playCardInfoLabel);
    infoButtonLayout->addWidget(arrow);
    infoButtonLayout->addStretch();
    leftColumn->addStretch(1);
    leftColumn->addWidget(playCardTitleLabel);
    leftColumn->addSpacing(6);
    leftColumn->addWidget(playCardInfoButton);
    leftColumn->addStretch(1);

    auto* rightColumn = new QVBoxLayout();
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(0);
    {
        WidgetBuilders::GrayDarkButtonBuilder builder;
        builder.setFixedSize(QSize(62, 26)).setRadius(13).setFontSize(12).setPadding(0, 0, 0, 0);
        playCardApplyButton = builder.build(playCardInfoWidget);
        playCardApplyButton->setText(QStringLiteral("开通"));
    }
    rightColumn->addSpacing(4);
    rightColumn->addWidget(playCardApplyButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    infoLayout->addLayout(leftColumn, 1);
    infoLayout->addStretch();
    infoLayout->addLayout(rightColumn);

    passIdLabel = boardLabel(this, 14, kBrown, QStringLiteral("畅玩卡"));

    auto* topRow = new QHBoxLayout();
    topRow->setContentsMargins(12, 12, 12, 15);
    topRow->setSpacing(0);
    topRow->addWidget(avatarFrame);
    topRow->addSpacing(6);
    // The play-card block and the pass id label have the same stretch. A box layout gives hidden
    // widgets no room, so whichever of the two is shown takes the place.
    topRow->addWidget(playCardInfoWidget, 5);
    topRow->addWidget(passIdLabel, 5);
    topRow->addStretch();

    // The privileges bar.
    {
        WidgetBuilders::IconWidgetBuilder builder;
        builder.setIconImages(QStringLiteral(":/images/home_wallet_board_playcard_privilege_bg.png"), QString(),
                              QString(), QString(), QString());
        builder.setFixedSize(QSize(290, 28));
        privilegeBarWidget = builder.build(this);
    }
    // makePrivilegeItem() parents its items to privilegeBarWidget, so the bar has to exist before
    // the two calls below.
    auto* barLayout = new QHBoxLayout(privilegeBarWidget);
    barLayout->setContentsMargins(8, 0, 8, 0);
    barLayout->setSpacing(5);
    privilegeLeadLabel = boardLabel(privilegeBarWidget, 10, kLightBrown, QStringLiteral("开通即享："));
    unlimitedPrivilege = makePrivilegeItem(QStringLiteral(":/images/icon_unlimited_playtime.png"),
                                           QStringLiteral("不限时长"), &unlimitedPrivilegeTitle);
    fastPrivilege = makePrivilegeItem(QStringLiteral(":/images/icon_fast_channel.png"), QStringLiteral("快速通道"),
                                      &fastPrivilegeTitle);
    auto* items = new QHBoxLayout();
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(12);
    items->addWidget(unlimitedPrivilege);
    items->addWidget(fastPrivilege);
    barLayout->addWidget(privilegeLeadLabel);
    barLayout->addLayout(items);
    barLayout->addStretch();

    auto* board = new QVBoxLayout(this);
    board->setContentsMargins(0, 0, 0, 0);
    board->setSpacing(0);
    board->addLayout(topRow, 5);
    board->addStretch();
    board->addWidget(privilegeBarWidget);

    connect(playCardInfoButton, &QPushButton::clicked, this, &FreePlayCardInfosBoard::clickedPlayCardInfosButton);
    connect(playCardApplyButton, &QPushButton::clicked, this, &FreePlayCardInfosBoard::clickedApply);

    // The start state is the play-card side without a card: pass id hidden, the button offering 开通
    // and the unapplied badge. setPlayCardApplied() touches the button and the badge, so it comes
    // after both are built.
    passIdLabel->hide();
    setPlayCardApplied(false);
}

// Builds a 12 by 12 icon followed by a title and returns the item, owned by the bar; the caller
// still has to put it in a layout. titleLabel is an out parameter written without a check, so it
// must not be null. It receives the label that setPrivileges() later rewrites.
QWidget* FreePlayCardInfosBoard::makePrivilegeItem(const QString& icon, const QString& title, QLabel** titleLabel) {
    auto* item = new QWidget(privilegeBarWidget);
    item->setFixedHeight(28);
    auto* layout = new QHBoxLayout(item);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    WidgetBuilders::IconWidgetBuilder builder;
    builder.setIconImages(icon, QString(), QString(), QString(), QString());
    builder.setFixedSize(QSize(12, 12));
    layout->addWidget(builder.build(item));
    *titleLabel = boardLabel(item, 10, kLightBrown, title);
    layout->addWidget(*titleLabel);
    return item;
}

QLabel* FreePlayCardInfosBoard::badgeLabel() const {
    return badge;
}

void FreePlayCardInfosBoard::setPlayCardText(const QString& text, const QString& color) {
    playCardInfoLabel->setText(text);
    setPlayCardTextColor(color);
}

// Restyles the label through a new builder, so font size, padding and alignment have to be
// repeated here along with the colour. The constructor calls it too, which makes this the one
// place for the label's look.
void FreePlayCardInfosBoard::setPlayCardTextColor(const QString& color) {
    const QString none = QStringLiteral("transparent");
    WidgetBuilders::LabelBuilder builder;
    builder.setBackgroundColors(none, none, none, none).setBorderColors(none, none, none, none);
    builder.setTextColors(color, QString(), QString(), QString(), QString());
    builder.setFontSize(10).setPadding(0, 0, 0, 0).setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    builder.applyTo(playCardInfoLabel, playCardInfoLabel->objectName());
}

// The state is not stored, and the info text and the privileges stay as they were, so a caller has
// to set those separately.
void FreePlayCardInfosBoard::setPlayCardApplied(bool applied) {
    playCardApplyButton->setText(applied ? QStringLiteral("续期") : QStringLiteral("开通"));
    badge->setPixmap(QPixmap(applied ? QStringLiteral(":/images/wallet_apply_play_card.png")
                                     : QStringLiteral(":/images/wallet_unapply_play_card.png")));
}

// Replaces the bar's whole content at once. Titles are written for hidden items too, and a hidden
// item gives up its place in the row.
void FreePlayCardInfosBoard::setPrivileges(const QString& leadText, bool unlimitedVisible,
                                           const QString& unlimitedTitle, bool fastVisible,
                                           const QString& fastTitle) {
    privilegeLeadLabel->setText(leadText);
    unlimitedPrivilege->setVisible(unlimitedVisible);
    unlimitedPrivilegeTitle->setText(unlimitedTitle);
    fastPrivilege->setVisible(fastVisible);
    fastPrivilegeTitle->setText(fastTitle);
}

// The inverted last line keeps the two alternatives exclusive; showing one without hiding the
// other would make them share the row.
void FreePlayCardInfosBoard::setPlayCardEntryVisible(bool visible) {
    badge->setVisible(visible);
    playCardInfoWidget->setVisible(visible);
    privilegeBarWidget->setVisible(visible);
    passIdLabel->setVisible(!visible);
}

// Replaces the text the label was built with; whether it is seen is decided by
// setPlayCardEntryVisible().
void FreePlayCardInfosBoard::setPassportId(const QString& id) {
    passIdLabel->setText(QStringLiteral("通行证ID:%1").arg(id));
    passIdLabel->adjustSize();
}

// The constructor loads no picture into the avatar; this does. The third argument is half the
// width, 42 / 2 = 21, and follows avatarSize if that changes.
void FreePlayCardInfosBoard::resetAvatar() {
    ImageLoader::loadToLabel(avatarLabel, QStringLiteral(":/images/avatar_placeholder.png"), avatarSize.width() / 2,
                             avatarSize, Qt::KeepAspectRatioByExpanding, Qt::transparent);
}

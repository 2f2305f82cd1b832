/*
 * Builds the short notices laid over the game window: messages with a counting button, network
 * figures, a not-playing warning, received currency and a loading tip. The constructors fill a
 * layout made by the shared base; the setters then change text and resize the toast, so its size
 * follows its content. Where a countdown exists it begins with the base's triggerShow signal, and
 * running out closes the toast just as a click does. Callbacks are kept as members of the toast
 * and looked up when they fire, so a setter can replace them without reconnecting anything.
 */
#include "NimbraWindow/GameOverlayComponents/GameWindowToasts.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

#include <algorithm>

#include "Business/ViewDataController/ViewDataTypes.h"
#include "Logging/Logging.h"
#include "NimbraWindow/GameOverlayComponents/OverlayScale.h"
#include "NimbraWindow/GameWindowOverlayWidget.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "Utils/ImageLoader.h"
#include "WidgetBuilders/LabelBuilder.h"
#include "WidgetBuilders/PushButtonBuilder.h"
#include "Widgets/CountButton.h"
#include "Widgets/CountLabel.h"
#include "Widgets/ImageLabel.h"

using OverlayScale::sH;
using OverlayScale::sS;
using OverlayScale::sW;

namespace {

QLabel* plainLabel(QWidget* parent, int fontSize, const QString& color) {
    return WidgetBuilders::plainLabelBuilder(fontSize, color, Qt::AlignLeft | Qt::AlignVCenter).build(parent);
}

// The translucent button look of the toasts, at the scaled radius, font and padding.
WidgetBuilders::TipsButtonBuilder tipsButtonLook() {
    WidgetBuilders::TipsButtonBuilder builder;
    builder.setRadius(sH(8)).setFontSize(sS(16, 8)).setPadding(sW(20), sH(10), sW(20), sH(10));
    return builder;
}

// The toast's count button: counting starts when the toast shows; a click or the end of the count
// runs the toast's callback (held by the toast, so read when it fires) and closes the toast.
CountButton* makeCountButton(GameWindowBaseToast* toast, const std::function<void()>* onClicked,
                             const std::function<void()>* onCountOut) {
    // The two pointers must refer to members of the toast itself, since the lambdas below
    // dereference them long after this function has returned. The toast is also the connection
    // context, so the lambdas stop being called once it is gone.
    auto* button = new CountButton(toast);
    button->setObjectName(QStringLiteral("CountButton"));
    tipsButtonLook().applyTo(button, button->objectName());
    button->setButtonText(QStringLiteral("我知道了"));
    // Starting value; GameWindowMessageToast::setCount() can replace it.
    button->setCount(7);
    button->setCountUnit(QStringLiteral("s"));
    button->setCountTextHidden(true);
    QObject::connect(toast, &GameWindowBaseToast::triggerShow, button, &CountButton::startCount);
    // The callback runs before close(), and an empty one is skipped, so a toast without callbacks
    // still closes. As the toast is used again after the callback, the callback must not delete it
    // directly.
    QObject::connect(button, &QPushButton::clicked, toast, [toast, onClicked] {
        if (*onClicked) {
            (*onClicked)();
        }
        toast->close();
    });
    QObject::connect(button, &CountButton::countOut, toast, [toast, onCountOut] {
        if (*onCountOut) {
            (*onCountOut)();
        }
        toast->close();
    });
    return button;
}

void showTips(QLabel* tips, const QString& text, const QString& color, int pixelSize) {
    // Restyling on every call lets the colour and size change between calls; the style is applied
    // under the label's object name.
    WidgetBuilders::plainLabelBuilder(pixelSize, color, Qt::AlignLeft | Qt::AlignVCenter)
        .applyTo(tips, tips->objectName());
    tips->setText(text);
    tips->show();
    tips->adjustSize();
}

}  // namespace

// ---- GameWindowMessageToast ----

GameWindowMessageToast::GameWindowMessageToast(QWidget* parent) : GameWindowBaseToast(parent, 1) {
    resize(405, 80);
    setBorderRadius(sH(20));
    // The cast is unchecked: it holds only while the base creates a QHBoxLayout for the 1 passed
    // to its constructor. The other toasts that pass 1 rely on the same.
    auto* row = static_cast<QHBoxLayout*>(toastLayout);
    row->setContentsMargins(sW(18), sH(18), sW(18), sH(18));
    row->setSpacing(10);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    messageLabel = plainLabel(this, sS(20, 10), QStringLiteral("#FFFFFF"));
    tipsLabel = plainLabel(this, sS(20, 10), QStringLiteral("#F96149"));
    // Stays hidden, taking no room in the column, until setTips() shows it.
    tipsLabel->hide();
    column->addWidget(messageLabel);
    column->addWidget(tipsLabel);

    // Both callbacks are still empty here; until setButton() fills them, a click or the end of the
    // count merely closes the toast.
    countButton = makeCountButton(this, &clickedCallback, &countOutCallback);

    row->addLayout(column, 1);
    row->addSpacing(sW(80));
    row->addWidget(countButton);
}

void GameWindowMessageToast::setText(const QString& text) {
    messageLabel->setText(text);
    messageLabel->adjustSize();
    adjustSize();
}

void GameWindowMessageToast::setTips(const QString& text, const QString& color) {
    // The tips are set two pixels smaller than the message, so a 20 px message gets 18 px tips.
    showTips(tipsLabel, text, color, messageLabel->font().pixelSize() - 2);
}

void GameWindowMessageToast::setButton(const QString& text, std::function<void()> onClicked,
                                       std::function<void()> onCountOut) {
    countButton->setButtonText(text);
    // An empty text turns the button into a bare close icon. Only its look changes: the
    // connections and the count stay, so the toast still closes by itself when the count ends.
    if (text.isEmpty()) {
        WidgetBuilders::IconButtonBuilder close;
        const QString normal = QStringLiteral(":/images/toast_close_normal.png");
        const QString hover = QStringLiteral(":/images/toast_close_hover.png");
        const QString pressed = QStringLiteral(":/images/toast_close_pressed.png");
        close.setIconImages(normal, hover, pressed, pressed, normal);
        close.setFixedSize(QSize(sW(28), sH(28)));
        close.applyTo(countButton, countButton->objectName());
    }
    // Both callbacks are replaced together, so passing an empty function drops the earlier one.
    // The connections made in the constructor read these members and need no renewal.
    clickedCallback = std::move(onClicked);
    countOutCallback = std::move(onCountOut);
    adjustSize();
}

void GameWindowMessageToast::setCount(int seconds) {
    countButton->setCount(seconds);
}

// Adds, updates or removes the optional second button. An empty text hides it and drops its
// callback; the widget is kept, and a later call with text shows it again.
void GameWindowMessageToast::setPositiveButton(const QString& text, std::function<void()> onClicked) {
    if (text.isEmpty()) {
        if (positiveButton != nullptr) {
            positiveButton->hide();
        }
        positiveCallback = nullptr;
        return;
    }
    // Built on first use only, so clicked is connected once and repeated calls cannot make one
    // click run the callback several times.
    if (positiveButton == nullptr) {
        positiveButton = tipsButtonLook().build(this);
        connect(positiveButton, &QPushButton::clicked, this, &GameWindowMessageToast::onPositiveBtnClicked);
        auto* row = static_cast<QHBoxLayout*>(toastLayout);
        // Inserting at the count button's index puts the new button directly before it: the row
        // holds the column at 0, the spacing at 1 and the count button at 2, so this one takes 2
        // and the count button moves to 3.
        row->insertWidget(row->indexOf(countButton), positiveButton);
    }
    positiveButton->show();
    positiveButton->setText(text);
    positiveButton->adjustSize();
    adjustSize();
    positiveCallback = std::move(onClicked);
}

void GameWindowMessageToast::onPositiveBtnClicked() {
    if (positiveCallback) {
        positiveCallback();
    }
    // The close is queued, so it runs from the event loop after the click has been fully handled,
    // not inside the button's own signal. The callback must leave the toast alive, since this line
    // still uses it.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// ---- GameWindowNetworkStatusToast ----

GameWindowNetworkStatusToast::GameWindowNetworkStatusToast(QWidget* parent) : GameWindowBaseToast(parent, 1) {
    // At the game window's size from the start, not only from its next resize on.
    setTopOffset(sH(40));
    // Without a scaler the offset set above simply stays. With one, the offset is renewed before
    // reposition(), so that the move can use the new value.
    if (NimbraWindowScaler* scaler = NimbraWindowScaler::instance()) {
        scaler->addScaleCallback(this, [this] {
            setTopOffset(sH(40));
            reposition();
        });
    }
    // The height is fixed in plain pixels, so later adjustSize() calls change only the width. The
    // radius of 16 is half the height, which makes the ends semicircles.
    setFixedHeight(32);
    setBorderRadius(16);
    auto* row = static_cast<QHBoxLayout*>(toastLayout);
    row->setContentsMargins(15, 0, 15, 0);
    row->setSpacing(10);
    // Four items with a separator after the first three, none after the last. The index is the
    // item's meaning for setItem(): 0 delay, 1 packet loss, 2 bandwidth, 3 FPS.
    for (int index = 0; index < 4; ++index) {
        items[index] = new QLabel(this);
        items[index]->setAlignment(Qt::AlignCenter);
        row->addWidget(items[index], 0, Qt::AlignCenter);
        if (index < 3) {
            auto* line = new QFrame(this);
            line->setObjectName(QStringLiteral("SplitLine"));
            line->setFixedSize(1, 12);
            line->setStyleSheet(
                QStringLiteral("QFrame#SplitLine{background-color:#4DFFFFFF;border:0px solid "
                               "#4DFFFFFF;border-radius:1px;}"));
            row->addWidget(line, 0, Qt::AlignCenter);
        }
    }
    opacityEffect->setOpacity(0.5);
}

// The index is not checked and must be 0 to 3. The label is resized before the toast, whose width
// follows its items.
void GameWindowNetworkStatusToast::setItem(int index, const QString& text, const QString& color) {
    QLabel* item = items[index];
    item->setStyleSheet(QStringLiteral("QLabel{font-size:14px;color:%1;}").arg(color));
    item->setText(text);
    item->adjustSize();
    adjustSize();
}

void GameWindowNetworkStatusToast::setDelay(const QString& value, const QString& color) {
    setItem(0, QStringLiteral("延迟：%1ms").arg(value), color);
}

void GameWindowNetworkStatusToast::setPacketLoss(const QString& value, const QString& color) {
    // Only %1 is a placeholder; the last percent sign is literal, so "0.5" shows as "丢包率：0.5%".
    setItem(1, QStringLiteral("丢包率：%1%").arg(value), color);
}

void GameWindowNetworkStatusToast::setBandwidth(const QString& value, const QString& color) {
    setItem(2, QStringLiteral("带宽：%1").arg(value), color);
}

void GameWindowNetworkStatusToast::setFps(const QString& value, const QString& color) {
    setItem(3, QStringLiteral("FPS：%1").arg(value), color);
}

// ---- GameWindowNetworkStatusSimpleToast ----

GameWindowNetworkStatusSimpleToast::GameWindowNetworkStatusSimpleToast(QWidget* parent)
    : GameWindowBaseToast(parent, 1) {
    setMinimumSize(70, 34);
    // Unblended, the gradient's darker end fills it.
    const QString background =
        GameWindowOverlayWidget::blends()
            ? QStringLiteral(
                  "qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0,stop: 0 rgba(0, 0, 0, 0), stop: 1.0 "
                  "rgba(0, 0, 0, 26))")
            : drawnColour(QStringLiteral("#1A000000"));
    // The selector names this widget, so the background is not inherited by the icon and label
    // inside it. It depends on the object name already being set at this point.
    setStyleSheet(QStringLiteral("QWidget#%1{background: %2;}").arg(objectName(), background));
    auto* row = static_cast<QHBoxLayout*>(toastLayout);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    column->setContentsMargins(2, 2, 2, 2);
    icon = new QWidget(this);
    icon->setAttribute(Qt::WA_StyledBackground);
    icon->setFixedSize(16, 16);
    label = new QLabel(this);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(label, 0, Qt::AlignCenter);
    // The stretch takes the spare width on the left, which keeps icon and text near the right edge
    // with a 20 px gap after them.
    row->addStretch();
    row->addLayout(column);
    row->addSpacing(20);
}

void GameWindowNetworkStatusSimpleToast::setText(const QString& text, const QString& color) {
    label->setStyleSheet(QStringLiteral("QLabel{font-size:12px;color:%1;}").arg(color));
    label->setText(text);
    label->adjustSize();
    adjustSize();
}

void GameWindowNetworkStatusSimpleToast::setIcon(const QString& url) {
    // The text is inserted unchanged, so it must be a whole border-image value such as
    // url(:/images/x.png), not a bare path.
    icon->setStyleSheet(QStringLiteral("QWidget{border-image: %1;}").arg(url));
}

// Keeps the toast flush with the host's right edge: a host 1280 wide and a toast 70 wide give x =
// 1210. As x depends on the toast's width, it has to be worked out again when the text changes
// that width. A hidden toast is left where it is.
void GameWindowNetworkStatusSimpleToast::reposition() {
    QWidget* host = parentWidget();
    if (isHidden() || host == nullptr) {
        return;
    }
    const QPoint target(host->width() - width(), sH(80));
    if (pos() != target) {
        move(target);
    }
}

// ---- GameWindowNotPlayingToast ----

GameWindowNotPlayingToast::GameWindowNotPlayingToast(QWidget* parent) : GameWindowBaseToast(parent, 1) {
    resize(405, 80);
    setBorderRadius(sH(20));
    setTopOffset(sH(55) + 24);
    auto* row = static_cast<QHBoxLayout*>(toastLayout);
    row->setContentsMargins(sW(40), sH(18), sW(20), sH(18));
    row->setSpacing(10);

    contentLabel = new CountLabel(this);
    contentLabel->setObjectName(QStringLiteral("ContentLabel"));
    contentLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    contentLabel->setStyleSheet(QStringLiteral("QLabel{font-size:%1px;color:#FFFFFF;}").arg(sS(20, 10)));
    button = tipsButtonLook().build(this);

    connect(this, &GameWindowBaseToast::triggerShow, contentLabel, &CountLabel::startCount);
    connect(button, &QPushButton::clicked, this, &QWidget::close);
    connect(contentLabel, &CountLabel::countOut, this, [this] {
        // Set before close(), because the close event is delivered during that call and
        // eventFilter() passes this flag on with triggerClose. Closing by the button or by input
        // leaves it untouched.
        countOut = true;
        close();
    });

    row->addWidget(contentLabel, 1);
    row->addSpacing(sW(80));
    row->addWidget(button);
}

void GameWindowNotPlayingToast::setTipText(const QString& textTemplate, int seconds, const QString& unit) {
    contentLabel->setCountText(textTemplate, seconds, unit);
    contentLabel->adjustSize();
    adjustSize();
}

void GameWindowNotPlayingToast::setButtonText(const QString& text) {
    button->setText(text);
}

bool GameWindowNotPlayingToast::eventFilter(QObject* watched, QEvent* event) {
    // A hidden toast must not react to input meant for the game window. The close event still gets
    // past this check, because Qt sends it before hiding the widget.
    if (!isVisible()) {
        return GameWindowBaseToast::eventFilter(watched, event);
    }
    const QEvent::Type type = event->type();
    // Releasing a mouse button or key on the toast or its parent dismisses it. Returning true
    // consumes that release, so its receiver does not get it. By then close() has already sent the
    // close event back through this filter, which reported it below.
    if ((type == QEvent::MouseButtonRelease || type == QEvent::KeyRelease) &&
        (watched == this || watched == parentWidget())) {
        close();
        return true;
    }
    if (watched == this && type == QEvent::Close) {
        emit triggerClose(countOut);
        // Returning false lets the close go ahead; the base filter is not consulted for this
        // event.
        return false;
    }
    if (watched == this && type == QEvent::ShowToParent) {
        LOG_INFO("Keep playing: Not playing tip toast will show");
    }
    return GameWindowBaseToast::eventFilter(watched, event);
}

// ---- GameWindowReciveCurrencyToast ----

GameWindowReciveCurrencyToast::GameWindowReciveCurrencyToast(QWidget* parent)
    : GameWindowBaseToast(parent, 1) {
    setBorderRadius(sH(20));
    auto* row = static_cast<QHBoxLayout*>(toastLayout);
    row->setContentsMargins(sW(20), 0, sW(20), 0);
    row->setSpacing(10);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, sH(20), 0, sH(20));
    column->setSpacing(sH(10));
    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    titleLabel = plainLabel(this, sS(20, 10), QStringLiteral("#ffffff"));
    currencyIcon = new ImageLabel(this);
    // Width and height both use the horizontal scale, so the icon stays square even when the two
    // directions scale differently.
    currencyIcon->setFixedSize(sW(20), sW(20));
    amountLabel = plainLabel(this, sS(16, 10), QStringLiteral("#FFDEBC60"));
    header->addWidget(titleLabel);
    header->addSpacing(10);
    header->addWidget(currencyIcon, 0, Qt::AlignCenter);
    header->addSpacing(4);
    header->addWidget(amountLabel, 1);
    tipsLabel = new QLabel(this);
    tipsLabel->setObjectName(QStringLiteral("TipsLabel"));
    tipsLabel->setMinimumWidth(sW(350));
    tipsLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    tipsLabel->hide();
    column->addLayout(header);
    column->addWidget(tipsLabel);

    countButton = makeCountButton(this, &clickedCallback, &countOutCallback);

    row->addLayout(column, 5);
    row->addSpacing(sW(80));
    row->addWidget(countButton, 0, Qt::AlignVCenter);
}

void GameWindowReciveCurrencyToast::setCurrency(const QString& title, const QString& iconSource,
                                                const QString& amount) {
    titleLabel->setText(title);
    ImageLoader::loadToLabel(currencyIcon, iconSource, 0, QSize(), 0, Qt::transparent);
    amountLabel->setText(QStringLiteral("x ") + amount);
    titleLabel->adjustSize();
    amountLabel->adjustSize();
    // The labels have new sizes, so the layout is marked for recalculation before the toast is
    // fitted to it.
    toastLayout->update();
    adjustSize();
}

void GameWindowReciveCurrencyToast::setButton(const QString& text, std::function<void()> onClicked,
                                              std::function<void()> onCountOut) {
    // Here an empty text only empties the button; there is no switch to a close icon as in the
    // message toast.
    countButton->setButtonText(text);
    clickedCallback = std::move(onClicked);
    countOutCallback = std::move(onCountOut);
    adjustSize();
}

void GameWindowReciveCurrencyToast::setTips(const QString& text, const QString& color) {
    showTips(tipsLabel, text, color, titleLabel->font().pixelSize() - 2);
}

// ---- GameWindowStartGameLoadingTip ----

GameWindowStartGameLoadingTip::GameWindowStartGameLoadingTip(QWidget* parent)
    : GameWindowBaseToast(parent, 2) {
    setWidgetDeleteOnClose(this, true);
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("Label"));
    label->setTextFormat(Qt::RichText);
    toastLayout->setContentsMargins(20, 10, 20, 10);
    toastLayout->addWidget(label);
    setBackgroundColor(QStringLiteral("#66BA933D"));
    setBorderWidth(1);
    setBorderRadius(10);
}

// Centres the tip, then lets the anchor replace one coordinate: 1 left, 2 top, 3 right, 4 bottom,
// other values none. In a 1280 x 720 host, a 300 x 60 tip is centred at (490, 330); anchor 4 with
// offset 40 moves it to (490, 620). Hidden tips are moved too, so the place is right before
// showing.
void GameWindowStartGameLoadingTip::reposition() {
    QWidget* host = parentWidget();
    if (host == nullptr) {
        return;
    }
    QPoint target((host->width() - width()) / 2, (host->height() - height()) / 2);
    switch (anchor) {
        case 1:
            target.setX(anchorOffset);
            break;
        case 2:
            target.setY(anchorOffset);
            break;
        case 3:
            target.setX(host->width() - anchorOffset - width());
            break;
        case 4:
            target.setY(host->height() - anchorOffset - height());
            break;
        default:
            break;
    }
    if (pos() != target) {
        move(target);
    }
}

// Wraps the tip only when it is too wide for charsPerLine characters. The text goes into rich text
// as it is, so tags in it take effect, and a literal < or & must arrive escaped.
void GameWindowStartGameLoadingTip::setTipText(const QString& text, int charsPerLine) {
    NimbraWindowScaler* scaler = NimbraWindowScaler::instance();
    const int px = scaler != nullptr ? scaler->scaleBySize(16, 14, 16) : 16;
    const QString html = QStringLiteral(
                             "<span style=\"font-size:%1px;color:#FFBA933D;\">小提示：</span>"
                             "<span style=\"font-size:%1px;color:#FFDAD8D1;\">%2</span>")
                             .arg(QString::number(px), text);
    // The document strips the markup, so only the visible characters are measured, prefix
    // included. The font copy gets the pixel size from the HTML, which the label's own font need
    // not have.
    QTextDocument document;
    document.setHtml(html);
    QFont font = label->font();
    font.setPixelSize(px);
    const int width = QFontMetrics(font).horizontalAdvance(document.toPlainText());
    // Counts a character as one font size wide, which suits full-width Chinese glyphs: 20
    // characters at 16 px allow 320 px.
    const int limit = charsPerLine * px;
    if (limit < width) {
        label->setWordWrap(true);
        // Leaves 120 px of the host free in total. With a limit of 320, a host 1280 wide gives
        // 320, while one 400 wide gives 280.
        const int hostWidth = parentWidget() != nullptr ? parentWidget()->width() - 120 : limit;
        label->setFixedWidth(std::min(hostWidth, limit));
    }
    label->setText(html);
    label->adjustSize();
    adjustSize();
    toastLayout->update();
    // Comes last because the position is computed from the final width and height.
    reposition();
}

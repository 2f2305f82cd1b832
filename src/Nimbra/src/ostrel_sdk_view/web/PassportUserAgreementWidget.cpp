/*
 * Builds a fixed-size agreement panel in code: a title, a rich-text paragraph and a row of two
 * buttons, stacked in a vertical layout. The constructor creates the children and then wires them,
 * so that a button click or an activated link leaves the panel as a signal of the abstract base
 * class. The setters replace texts on children that exist from construction on. The panel neither
 * closes itself nor opens a link; that is up to whoever is connected to its signals.
 */
#include "ostrel_sdk_view/web/PassportUserAgreementWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ostrel_sdk_view/kit/PassportBuilders.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"

namespace OstrelSdkQtView {

PassportUserAgreementAbstractWidget::PassportUserAgreementAbstractWidget(QWidget* parent)
    : PassportBaseWidget(parent) {}

PassportUserAgreementWidget::PassportUserAgreementWidget(QWidget* parent)
    : PassportUserAgreementAbstractWidget(parent) {
    // The order matters: initConnections connects the children that initUi creates, and their
    // pointers are null until then. Both functions are virtual, but called from this constructor
    // they run this class's versions, even when a subclass overrides them.
    initUi();
    initConnections();
}

namespace {

WidgetBuilders::LabelBuilder agreementLabel(int fontSize, Qt::Alignment alignment) {
    return WidgetBuilders::plainLabelBuilder(fontSize, UserAgreementTextColor, alignment);
}

// A template because the two callers pass different builder types. The builder comes by value, so
// the setters change a local copy. Both lists are indexed 0 to 3 and must therefore hold at least
// four entries.
template <typename Builder>
QPushButton* agreementButton(Builder builder, const QString& text, const QStringList& backgrounds,
                             const QStringList& borders, int borderWidth, QWidget* parent) {
    builder.setBackgroundColors(backgrounds[0], backgrounds[1], backgrounds[2], backgrounds[3]);
    builder.setBorderColors(borders[0], borders[1], borders[2], borders[3]);
    builder.setBorderWidth(borderWidth);
    const QString gold = QStringLiteral("#FFDEBC60");
    builder.setTextColors(gold, gold, gold, gold, gold);
    builder.setFixedSize(QSize(172, 44));
    builder.setFontSize(16);
    builder.setRadius(8);
    QPushButton* button = builder.build(parent);
    button->setText(text);
    return button;
}

}  // namespace

void PassportUserAgreementWidget::initUi() {
    setBorderRadius(12);
    setFixedSize(448, 268);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->setContentsMargins(40, 32, 40, 32);

    titleLabel = agreementLabel(16, Qt::AlignCenter).build(this);
    titleLabel->setText(QStringLiteral("用户协议和隐私政策提示"));

    contentLabel = agreementLabel(14, Qt::AlignJustify | Qt::AlignVCenter).build(this);
    contentLabel->setWordWrap(true);
    // With external opening off, the label emits linkActivated instead of starting a browser;
    // initConnections relays that signal as clickedProtocol.
    contentLabel->setOpenExternalLinks(false);
    // The format is fixed rather than detected, so the content is parsed as markup every time and
    // a literal "<" or "&" has to arrive escaped.
    contentLabel->setTextFormat(Qt::RichText);
    contentLabel->setContextMenuPolicy(Qt::NoContextMenu);

    const QString white = QStringLiteral("#FFFFFFFF");
    const QString grey = QStringLiteral("#FFCCCCCC");
    refuseButton = agreementButton(WidgetBuilders::PopupDialogPureWhiteButtonBuilder(), QStringLiteral("拒绝"),
                                   {white, QStringLiteral("#FFFCF9F0"), QStringLiteral("#FFF5F0DF"),
                                    QStringLiteral("#FFF5F0DF")},
                                   {grey, grey, grey, grey}, 1, this);
    const QStringList dark{QStringLiteral("#FF393B40"), QStringLiteral("#FF4D4F53"), QStringLiteral("#FF1C1D1F"),
                           QStringLiteral("#FF1C1D1F")};
    acceptButton = agreementButton(WidgetBuilders::PopupDialogGrayDarkButtonBuilder(), QStringLiteral("接受"),
                                   dark, dark, 0, this);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addWidget(refuseButton);
    // The stretch pushes the buttons to the two edges. Of the panel's 448 pixels the margins take
    // 80, leaving 368; two buttons of 172 use 344, so the gap is 24. Wider buttons or margins have
    // to fit in that gap.
    buttons->addStretch();
    buttons->addWidget(acceptButton);

    layout->addWidget(titleLabel, 0, Qt::AlignCenter);
    // Only the paragraph has a stretch factor, so it receives the height that the title and the
    // button row leave over.
    layout->addWidget(contentLabel, 5);
    layout->addLayout(buttons);
}

void PassportUserAgreementWidget::initConnections() {
    // These connect signal to signal: the panel re-emits at once, with no slot in between, and the
    // link's href passes through unchanged.
    connect(refuseButton, &QPushButton::clicked, this, &PassportUserAgreementAbstractWidget::clickRefuseButton);
    connect(acceptButton, &QPushButton::clicked, this, &PassportUserAgreementAbstractWidget::clickAcceptButton);
    connect(contentLabel, &QLabel::linkActivated, this, &PassportUserAgreementAbstractWidget::clickedProtocol);
}

void PassportUserAgreementWidget::setTitle(QString title) {
    titleLabel->setText(title);
    // Fits the label to the new text right away instead of at the next layout pass.
    titleLabel->adjustSize();
}

void PassportUserAgreementWidget::setContent(QString content) {
    contentLabel->setText(content);
}

void PassportUserAgreementWidget::setButtonTexts(QString refuseText, QString acceptText) {
    refuseButton->setText(refuseText);
    acceptButton->setText(acceptText);
}

}  // namespace OstrelSdkQtView

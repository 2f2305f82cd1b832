/*
 * Lays out a check box and link buttons in one row and reports link clicks by key. A button's
 * click reaches the shared slot, which looks up the sender's key and emits clickedProtocol; the
 * agreement variant listens to that signal on itself and splits it into one signal for each of its
 * two documents. Buttons must be registered through addProtocolButton to take part, while
 * addWidget only places a widget.
 */
#include "ostrel_sdk_view/kit/PassportProtocolCheckBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ostrel_sdk_view/kit/PassportBuilders.h"
#include "ostrel_sdk_view/kit/PassportStyle.h"

namespace OstrelSdkQtView {

PassportProtocolCheckBox::PassportProtocolCheckBox(QWidget* parent) : QWidget(parent) {
    lineLayout = new QHBoxLayout(this);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(0);
    box = new QCheckBox(this);
    box->setObjectName(QStringLiteral("CheckBox"));
    lineLayout->addWidget(box);
    // The stretch takes up the spare width, keeping the box and links packed to the left.
    lineLayout->addStretch();
    connect(box, &QCheckBox::clicked, this, &PassportProtocolCheckBox::clicked);
}

void PassportProtocolCheckBox::addProtocolButton(QPushButton* button, const QString& key) {
    if (button == nullptr) {
        return;
    }
    // Checked before the insert: a button added again gets its new key but no second connection,
    // which would emit clickedProtocol twice for one click.
    const bool known = protocolButtons.contains(button);
    protocolButtons.insert(button, key);
    addWidget(button);
    if (!known) {
        connect(button, &QPushButton::clicked, this, &PassportProtocolCheckBox::protocalButton_clicked_slot);
    }
}

void PassportProtocolCheckBox::addWidget(QWidget* widget) {
    // Inserts before the trailing stretch: right after construction the row holds the box and the
    // stretch, count 2, so the first widget goes in at index 1.
    lineLayout->insertWidget(lineLayout->count() - 1, widget);
}

void PassportProtocolCheckBox::setText(const QString& text) {
    box->setText(text);
}

void PassportProtocolCheckBox::setChecked(bool checked) {
    // QCheckBox emits clicked for user clicks, not for setChecked, so a change made here does not
    // emit this widget's clicked signal.
    box->setChecked(checked);
}

bool PassportProtocolCheckBox::isChecked() const {
    return box->isChecked();
}

void PassportProtocolCheckBox::protocalButton_clicked_slot() {
    // sender() identifies the button only when a signal invoked the slot; a null or unregistered
    // sender emits nothing.
    auto* button = qobject_cast<QPushButton*>(sender());
    if (button != nullptr && protocolButtons.contains(button)) {
        emit clickedProtocol(protocolButtons.value(button));
    }
}

PassportAgreeProtocolCheckBox::PassportAgreeProtocolCheckBox(QWidget* parent)
    : PassportProtocolCheckBox(parent) {
    WidgetBuilders::CheckBoxBuilder boxBuilder;
    boxBuilder.setIndicatorImages(CheckBoxUncheckedImage, CheckBoxUncheckedHoverImage, CheckBoxCheckedImage,
                                  CheckBoxCheckedHoverImage);
    boxBuilder.setIndicatorSize(QSize(12, 12));
    boxBuilder.setSpacing(4);
    boxBuilder.setPadding(5, 0, 5, 0);
    boxBuilder.setFontSize(12);
    boxBuilder.setTextColor(CheckBoxTextColor);
    boxBuilder.setCursorShape(Qt::PointingHandCursor);
    boxBuilder.applyTo(box, box->objectName());

    const QString none = QStringLiteral("transparent");
    WidgetBuilders::PushButtonBuilder linkBuilder;
    linkBuilder.setBackgroundColors(none, none, none, none)
        .setBorderColors(none, none, none, none)
        .setBorderWidth(0)
        .setPadding(0, 0, 0, 0)
        .setFontSize(12)
        .setTextColors(ProtocolLinkColor, ProtocolLinkHoverColor, QString(), QString(), QString());
    // One builder makes both links, so they share the same look.
    QPushButton* userLink = linkBuilder.build(this);
    userLink->setText(QStringLiteral("《用户协议》"));
    QPushButton* privacyLink = linkBuilder.build(this);
    privacyLink->setText(QStringLiteral("《隐私政策》"));

    QLabel* joiner =
        WidgetBuilders::plainLabelBuilder(12, CheckBoxTextColor, Qt::AlignLeft | Qt::AlignVCenter)
            .build(this);
    joiner->setText(QStringLiteral("和"));

    setText(QStringLiteral("已同意"));
    // The order of these calls is the order on screen, with the joiner between the two links.
    addProtocolButton(userLink, userProtocolKey);
    addWidget(joiner);
    addProtocolButton(privacyLink, privacyProtocolKey);
    connect(this, &PassportProtocolCheckBox::clickedProtocol, this,
            &PassportAgreeProtocolCheckBox::clickedProtocol_slot);
}

// A further key would pass through clickedProtocol but emit nothing here until it gets its own
// branch.
void PassportAgreeProtocolCheckBox::clickedProtocol_slot(const QString& protocol) {
    if (protocol == userProtocolKey) {
        emit clickedUserProtocol();
    } else if (protocol == privacyProtocolKey) {
        emit clickedPrivacyProtocol();
    }
}

}  // namespace OstrelSdkQtView

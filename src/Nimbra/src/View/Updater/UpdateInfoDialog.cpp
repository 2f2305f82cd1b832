/*
 * Builds a popup that offers an update: a title, the download size, scrolling notes and one or two
 * buttons. The constructor creates every widget in the layout for a forced update. The caller then
 * fills in the texts, picks the forced or optional form with setForceUpdate and ends with
 * showDialog. Clicks leave as the signals clickedUpdate and clickedNextTime, and what they lead to
 * is decided by whoever connects to them.
 */
#include "View/Updater/UpdateInfoDialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Widgets/ScrollArea.h"
#include "Widgets/TextTriggerButton.h"

namespace {

// The optional form is 34 higher: a second button of 40 plus a spacing of 7, less the 13 by which
// the bottom margin shrinks from 20 to 7. Change these numbers together with setForceUpdate.
const QSize kForcedSize(280, 200);
const QSize kOptionalSize(280, 234);
const QSize kButtonSize(250, 40);

}  // namespace

UpdateInfoDialog::UpdateInfoDialog(QWidget* parent) : BasePopupDialog(parent, 2) {
    setFixedSize(kForcedSize);
    setAttribute(Qt::WA_DeleteOnClose);
    mainLayout->setContentsMargins(15, 20, 15, 20);
    mainLayout->setSpacing(0);

    topWidget->setFixedHeight(20);
    auto* topLayout = new QVBoxLayout(topWidget);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    title = new QLabel(topWidget);
    title->setStyleSheet(QStringLiteral("QLabel{font-size: 16px;color: #FF1E1F20;}"));
    title->setTextFormat(Qt::PlainText);
    topLayout->addWidget(title, 0, Qt::AlignHCenter | Qt::AlignTop);

    auto* centerLayout = new QVBoxLayout(centerWidget);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    centerLayout->setSpacing(0);
    centerLayout->addSpacing(16);
    scrollArea = new ScrollArea(centerWidget);
    // The stretch hands the scroll area the height left over by the fixed gaps.
    centerLayout->addWidget(scrollArea, 5);
    centerLayout->addSpacing(10);

    auto* content = new QWidget(scrollArea);
    content->setObjectName(QStringLiteral("scrollAreaContentWidget"));
    content->setStyleSheet(QStringLiteral("QWidget#scrollAreaContentWidget{background-color:transparent;}"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setSpacing(0);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    packageSize = new QLabel(content);
    packageSize->setObjectName(QStringLiteral("PackageSizeLabel"));
    packageSize->setFixedHeight(22);
    packageSize->setStyleSheet(QStringLiteral("QLabel#PackageSizeLabel{color:#393b40;font-size:14px;}"));
    packageSize->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    packageSize->setTextFormat(Qt::PlainText);
    contentLayout->addWidget(packageSize);
    contentLayout->addSpacing(5);
    notes = new QLabel(content);
    notes->setObjectName(QStringLiteral("UpdateInfoLabel"));
    notes->setWordWrap(true);
    notes->setStyleSheet(QStringLiteral("QLabel#UpdateInfoLabel{font-size:12px;color:#FF393B40;}"));
    notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The notes come from the update service.
    notes->setTextFormat(Qt::PlainText);
    contentLayout->addWidget(notes, 5);
    scrollArea->setWidget(content);

    updateBtn = addGrayDarkButton(QStringLiteral("立刻更新"), kButtonSize, [this] { emit clickedUpdate(); }, true, 14);
    nextTime = new TextTriggerButton(buttonBar);
    nextTime->setColors(QStringLiteral("#FFDEBC60"), QStringLiteral("#FFC4A866"), QStringLiteral("#FFC4A866"))
        .setFontSize(14);
    nextTime->setLinkText(QStringLiteral("下次再说"));
    addButton(nextTime, kButtonSize, [this] { emit clickedNextTime(); }, true);
    // Hidden to match kForcedSize; setForceUpdate(false) brings it back along with the larger
    // size.
    nextTime->hide();
}

void UpdateInfoDialog::setTitle(const QString& text) {
    title->setText(text);
}

void UpdateInfoDialog::setContent(const QString& size, const QString& content) {
    packageSize->setText(QStringLiteral("本次更新大小：%1").arg(size));
    notes->setText(content);
    packageSize->adjustSize();
    notes->adjustSize();
    // The dialog has a fixed size, so this cannot enlarge it; long notes scroll instead.
    adjustSize();
}

void UpdateInfoDialog::setForceUpdate(bool force) {
    nextTime->setVisible(!force);
    setFixedSize(force ? kForcedSize : kOptionalSize);
    mainLayout->setContentsMargins(15, 20, 15, force ? 20 : 7);
    buttonLayout->setSpacing(force ? 20 : 7);
    adjustSize();
}

// Call this after setForceUpdate, which changes the height without centring the dialog again.
void UpdateInfoDialog::showDialog() {
    centerInParent();
    show();
    raise();
}

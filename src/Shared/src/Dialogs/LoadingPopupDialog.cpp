/*
 * Centres a picture above a wrapped text and offers two colour schemes. Each scheme sets the
 * dialog background through the base class and the text colour on the label, so the two stay
 * readable together.
 */
#include "Dialogs/LoadingPopupDialog.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Widgets/LoadingWidget.h"

LoadingPopupDialog::LoadingPopupDialog(QWidget* parent) : BaseRoundedDialog(parent) {
    setBorderRadius(8);
    mainLayout->setContentsMargins(20, 20, 20, 20);
    mainLayout->setSpacing(20);
    loadingWidget = new LoadingWidget(this);
    textLabel = new QLabel(this);
    textLabel->setMinimumWidth(240);
    textLabel->setText(QStringLiteral("内容"));
    textLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    textLabel->setWordWrap(true);
    // Equal stretches above and below keep the pair vertically centred when the dialog is taller
    // than its contents.
    mainLayout->addStretch();
    mainLayout->addWidget(loadingWidget, 0, Qt::AlignCenter);
    mainLayout->addWidget(textLabel, 0, Qt::AlignCenter);
    mainLayout->addStretch();
    // Has to come after textLabel is created, because it styles that label.
    setWhiteStyle();
}

void LoadingPopupDialog::setLoadingImage(const QPixmap& picture, const QSize& size) {
    loadingWidget->setPixmap(picture);
    loadingWidget->setFixedSize(size);
}

void LoadingPopupDialog::setText(const QString& text) {
    textLabel->setText(text);
    textLabel->adjustSize();
    adjustSize();
}

void LoadingPopupDialog::setWhiteStyle() {
    setBackgroundColor(QStringLiteral("#FFFFFF"));
    textLabel->setStyleSheet(QStringLiteral("QLabel{font-size: 16px;color: #5F6364;}"));
}

void LoadingPopupDialog::setBlackStyle() {
    // Alpha 99 is 153 of 255, a black of 60 percent opacity.
    setBackgroundColor(QStringLiteral("#99000000"));
    textLabel->setStyleSheet(QStringLiteral("QLabel{font-size: 16px;color: #FFFFFF;}"));
}

/*
 * Shows how far the installation has come: the owner starts and stops the picture rotation and
 * passes in each new percentage.
 */
#include "InstallingPage.h"

#include "ui_InstallingPage.h"

InstallingPage::InstallingPage(QWidget* parent) : QWidget(parent), ui(new Ui::InstallingPage) {
    ui->setupUi(this);
}

InstallingPage::~InstallingPage() {
    delete ui;
}

void InstallingPage::startRotation() {
    ui->labelBg->setImages({QStringLiteral(":/bg/rotation_bg1.png"), QStringLiteral(":/bg/rotation_bg2.png"),
                            QStringLiteral(":/bg/rotation_bg3.png"), QStringLiteral(":/bg/rotation_bg4.png")},
                           3);
}

void InstallingPage::stopRotation() {
    ui->labelBg->stop();
}

void InstallingPage::setProgress(int percent) {
    // The number is used as given, without clamping: 42 gives the translated label, a space and
    // 42%.
    ui->labelTip->setText(tr("label_installing") + QLatin1Char(' ') + QString::number(percent) +
                          QLatin1Char('%'));
    ui->progressBar->setValue(percent);
}

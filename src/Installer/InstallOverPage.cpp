/*
 * Passes the run button's click on as btnRunClicked, leaving the start to whoever is connected.
 */
#include "InstallOverPage.h"

#include "ui_InstallOverPage.h"

InstallOverPage::InstallOverPage(QWidget* parent) : QWidget(parent), ui(new Ui::InstallOverPage) {
    ui->setupUi(this);
    connect(ui->btnRun, &QPushButton::clicked, this, &InstallOverPage::btnRunClicked);
}

InstallOverPage::~InstallOverPage() {
    delete ui;
}

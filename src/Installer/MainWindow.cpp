#include "MainWindow.h"

#include <QFrame>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "DataCenter.h"
#include "Widgets/DlgMessageBox.h"

MainWindow::MainWindow(QWidget* parent) : FramelessWindow(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    resize(730, 440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    frmMain = new QFrame(this);
    frmMain->setObjectName(QStringLiteral("frmMain"));
    frmMain->setStyleSheet(QStringLiteral("#frmMain{background-color:#FFFFFF;border-radius:4px;}"));
    layout->addWidget(frmMain);
    auto* inner = new QVBoxLayout(frmMain);
    inner->setContentsMargins(0, 0, 0, 0);
    stackedWidget = new QStackedWidget(frmMain);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    inner->addWidget(stackedWidget);
    setShadowEffect(frmMain);
    setDragWidgets({frmMain});
    setWindowTitle(tr("title_installer_program_%1").arg(DataCenter::instance()->localizedProductName()));
}

void MainWindow::showNotice(const QString& text) {
    delete currentMessageBox;
    currentMessageBox = new DlgMessageBox(stackedWidget);
    connect(currentMessageBox, &FramelessWindow::widgetClosed, this, &MainWindow::onReleaseMessageBox);
    currentMessageBox->showMessage(text, false);
}

void MainWindow::onReleaseMessageBox() {
    if (currentMessageBox != nullptr) {
        currentMessageBox->deleteLater();
        currentMessageBox = nullptr;
    }
}

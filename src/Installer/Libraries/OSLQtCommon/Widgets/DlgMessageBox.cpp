/*
 * Fills one dialog form with a text, button captions and an optional help link, and delivers the
 * answer in either of two ways. execMessage blocks in a local event loop, while showMessage
 * returns at once and leaves the outcome to signals; both go through prepare and then centre the
 * box. Captions and the link can be set before either call.
 */
#include "Widgets/DlgMessageBox.h"

#include "ui_DlgMessageBox.h"

DlgMessageBox::DlgMessageBox(QWidget* parent) : FramelessWindow(parent), ui(new Ui::DlgMessageBox) {
    ui->setupUi(this);
    setWindowTitle(tr("title_tip"));
    setDragWidgets({ui->frmMain});
    setShadowEffect(ui->frmMain);
    // The frame's own corner radius.
    setCardRadius(4);
    setMaskEnabled(true);
    ui->wgtFAQ->hide();
    connect(ui->btnCancel, &QPushButton::clicked, this, &DlgMessageBox::reject);
    connect(ui->btnOk, &QPushButton::clicked, this, &DlgMessageBox::accept);
}

DlgMessageBox::~DlgMessageBox() {
    delete ui;
}

void DlgMessageBox::prepare(const QString& text, bool showCancel) {
    if (QWidget* parent = parentWidget()) {
        QWidget* window = parent->window();
        if (window->isMinimized() || window->isHidden()) {
            window->raise();
            window->activateWindow();
            window->showNormal();
        }
    }
    ui->btnCancel->setVisible(showCancel);
    ui->textBrowser->setText(text);
    adjustSize();
}

int DlgMessageBox::execMessage(const QString& text, bool showCancel) {
    // prepare comes first because it settles the size, and centerOnParent computes the position
    // from that size.
    prepare(text, showCancel);
    centerOnParent();
    return exec();
}

void DlgMessageBox::showMessage(const QString& text, bool showCancel) {
    prepare(text, showCancel);
    // Modality has to be set before show(), as Qt does not apply it to a visible window.
    setAttribute(Qt::WA_ShowModal, true);
    centerOnParent();
    show();
}

void DlgMessageBox::setFaqUrl(const QString& url) {
    if (url.isEmpty()) {
        ui->wgtFAQ->hide();
        return;
    }
    ui->labelFAQ->setText(QStringLiteral("<style>span{font-size:12px;color:#7D7D7D;}a{font-size:12px;color:#DCBC60;}"
                                         "</style><a href=\"%1\">")
                              .arg(url) +
                          tr("message_faq_url_text") + QStringLiteral("</a>"));
    ui->labelFAQ->setOpenExternalLinks(true);
    ui->wgtFAQ->show();
}

void DlgMessageBox::setConfirmText(const QString& text) {
    ui->btnOk->setText(text);
}

void DlgMessageBox::setCancelText(const QString& text) {
    ui->btnCancel->setText(text);
}

// prepare sets the same visibility from showCancel, so a choice made here holds until the next
// execMessage or showMessage.
void DlgMessageBox::setCancelHidden(bool hidden) {
    ui->btnCancel->setHidden(hidden);
}

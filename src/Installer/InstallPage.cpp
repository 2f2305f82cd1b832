/*
 * Lets the user pick the install folder and starts the set-up only for a folder that passes the
 * checks. Every change of the path field runs checkInstallPath, which sets the start button, the
 * error label and the free-space label. The check uses needSpace, so setNeedSpace belongs before
 * initInstallPath. On start the path is checked once more, stored in DataCenter, and startSetup is
 * emitted.
 */
#include "InstallPage.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>

#include "DataCenter.h"
#include "KibanaReporter.h"
#include "Reporter.h"
#include "Tool/InstallPathUtils.h"
#include "Tool/PcInfo.h"
#include "ui_InstallPage.h"
#include "win/registry.h"
#include "win/shell.h"

namespace {

// The storage root of a path's nearest existing folder: Linux's stand-in for its drive letter.
QString storageRoot(const QString& path) {
    QFileInfo info(QDir::cleanPath(path));
    // Climbs until a folder exists: for "/opt/a/b" with only "/opt" present, the answer is the
    // root of the storage holding "/opt".
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        // A root is its own parent; without this exit, a root that does not exist would loop
        // forever.
        if (parent == info.absoluteFilePath()) {
            return QString();
        }
        info = QFileInfo(parent);
    }
    return QStorageInfo(info.absoluteFilePath()).rootPath();
}

void openLicence(const QString& url, const char* logLine) {
    QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
    qInfo() << logLine;
    // The protocol, privacy and children links all report this same event; only the log line tells
    // them apart.
    Reporter::instance()->reportInstallHomeAgreement();
}

}  // namespace

InstallPage::InstallPage(QWidget* parent) : QWidget(parent), ui(new Ui::InstallPage) {
    ui->setupUi(this);
    ui->frmShowMore->hide();
    connect(ui->btnShowMore, &QCheckBox::toggled, this, &InstallPage::onBtnShowMoreClicked);
    connect(ui->btnStart, &QPushButton::clicked, this, &InstallPage::onBtnStartClicked);
    connect(ui->btnLicense, &QPushButton::clicked, this, &InstallPage::onProtocolUrlClicked);
    connect(ui->btnPrivacyUrl, &QPushButton::clicked, this, &InstallPage::onPrivacyUrlClicked);
    connect(ui->btnChildrenUrl, &QPushButton::clicked, this, &InstallPage::onChildrenUrlClicked);
    connect(ui->btnChangePath, &QPushButton::clicked, this, &InstallPage::onBtnChangePathClicked);
    connect(ui->lineEdit, &QLineEdit::textChanged, this, [this] { checkInstallPath(ui->lineEdit->text()); });
    // clicked fires for the user's own clicks and not for setChecked, so a change made by code
    // leaves reporting as it was.
    connect(ui->checkBox, &QCheckBox::clicked, this, [](bool checked) { setReportingEnabled(checked); });
}

InstallPage::~InstallPage() {
    delete ui;
}

void InstallPage::setSpaceQuery(SpaceQuery query) {
    spaceQuery = std::move(query);
}

qint64 InstallPage::freeSpace(const QString& path) const {
    // A query given through setSpaceQuery replaces the disk lookup for both the install folder and
    // the temporary one. A negative answer counts as no space.
    const qint64 bytes = spaceQuery ? spaceQuery(path) : PcInfo::getDiskSpace(path, true);
    return qMax<qint64>(0, bytes);
}

void InstallPage::setNeedSpace(qint64 bytes) {
    needSpace = bytes;
    // Rounds up to whole megabytes and adds 10 for the label alone: 104857601 bytes show as 111.
    // The checks compare the exact byte count.
    const qint64 megabytes = qint64(std::ceil(double(bytes) / 1048576.0)) + 10;
    ui->labelNeedSpace->setText(
        QStringLiteral("%1%2%3").arg(tr("label_need_space")).arg(megabytes).arg(tr("label_unit_mb")));
    qInfo() << "Setup install need space:" << bytes << "byte.";
}

void InstallPage::initInstallPath() {
    QString stored;
    win::readRegistryString(InstallRegistry::uninstallKey(DataCenter::instance()->productName()),
                            QStringLiteral("InstallPath"), &stored);
    if (!stored.isEmpty()) {
        // setText emits no textChanged when the text stays the same, so the check has to be called
        // directly or the button and labels would keep their old state. With a different text the
        // signal runs it.
        if (ui->lineEdit->text() == stored) {
            checkInstallPath(stored);
        }
        ui->lineEdit->setText(stored);
        return;
    }
    // Native separators: on Windows this is the backslash form.
    const QString base = win::shell::expandEnvironmentStrings(QStringLiteral("%ProgramW6432%"));
    const QString path =
        QDir::toNativeSeparators(appendInstallPath(base, DataCenter::instance()->config().InstallAppendPath));
    // Same rule as for the stored path: an unchanged text would otherwise go unchecked.
    if (ui->lineEdit->text() == path) {
        checkInstallPath(path);
    }
    ui->lineEdit->setText(path);
}

bool InstallPage::checkInstallPath(const QString& path) {
    ui->labelErrPath->hide();
    // Starts from the refused state; only the branch that passes every test enables the button
    // again.
    ui->btnStart->setEnabled(false);
    qint64 free = 0;
    bool passed = false;
    if (!isValidInstallPath(path)) {
        ui->labelErrPath->setText(tr("message_install_path_invalid"));
    } else {
        free = freeSpace(path);
        // Really creates a directory, which QTemporaryDir removes when this call ends. A failure
        // is only logged here; it refuses the path only if the space measured for it is too small.
        QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/kestrin_check_XXXXXX"));
        const qint64 tempFree = freeSpace(temp.path());
        qInfo() << "Current temp dir path is valid:" << temp.isValid() << "path:" << temp.path()
                << "availableTempSize:" << tempFree;
        if (!temp.isValid()) {
            qInfo() << "Temp directory unvalid, because " << temp.errorString();
        }
        const QString tempRoot = storageRoot(temp.isValid() ? temp.path() : QDir::tempPath());
        // When both folders share a storage, its space has to hold the need twice: 300 MB become
        // 600 MB. On separate storages each needs 300 MB. An unknown root, being empty, counts as
        // separate.
        const qint64 tempNeed =
            (!tempRoot.isEmpty() && tempRoot == storageRoot(path)) ? needSpace * 2 : needSpace;
        // The temporary folder is tested first, so if both are short the log names only that one;
        // the user sees the same text either way.
        if (tempFree < tempNeed) {
            qInfo().noquote() << QStringLiteral(
                                     "Check space failed, because availableTempSize(%1) < tempNeedSpace(%2).")
                                     .arg(tempFree)
                                     .arg(tempNeed);
            ui->labelErrPath->setText(tr("txt_lackSpaceTip"));
        } else if (free < needSpace) {
            qInfo().noquote() << QStringLiteral(
                                     "Check space failed, because availableSize(%1) < needSpace(%2).")
                                     .arg(free)
                                     .arg(needSpace);
            ui->labelErrPath->setText(tr("txt_lackSpaceTip"));
        } else {
            ui->btnStart->setEnabled(true);
            passed = true;
        }
    }
    if (!passed) {
        ui->labelErrPath->show();
        // If the box was unchecked, this emits toggled, and onBtnShowMoreClicked then unfolds
        // frmShowMore.
        ui->btnShowMore->setChecked(true);
    }
    // Rounded to the nearest whole number, so 1.5 shows as 2 and 0.4 as 0. An invalid path shows
    // 0, since its space was never measured.
    ui->labelFreeSpace->setText(QStringLiteral("%1 %2%3")
                                    .arg(tr("label_free_space"))
                                    .arg(qRound64(double(free) / 1073741824.0))
                                    .arg(QStringLiteral("GB")));
    return passed;
}

bool InstallPage::isDesktopLinkChecked() const {
    return ui->desktopLinkCheckBox->isChecked();
}

bool InstallPage::isAutoRunChecked() const {
    return ui->autoRunCheckBox->isChecked();
}

bool InstallPage::isShowMoreChecked() const {
    return ui->btnShowMore->isChecked();
}

void InstallPage::onBtnShowMoreClicked(bool checked) {
    ui->frmShowMore->setVisible(checked);
    emit showMoreClicked(checked);
}

void InstallPage::onProtocolUrlClicked() {
    openLicence(DataCenter::instance()->config().ProtocolUrl, "Open protocol url.");
}

void InstallPage::onPrivacyUrlClicked() {
    openLicence(DataCenter::instance()->config().PrivacyUrl, "Open privacy url.");
}

void InstallPage::onChildrenUrlClicked() {
    openLicence(DataCenter::instance()->config().ChildrenUrl, "Open children url.");
}

void InstallPage::onBtnChangePathClicked() {
    const QString picked =
        QFileDialog::getExistingDirectory(this, tr("label_select_install_path"), ui->lineEdit->text(),
                                          QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // The dialog returns an empty string when cancelled; the current path then stays.
    if (picked.isEmpty()) {
        return;
    }
    const QString path = appendInstallPath(picked, DataCenter::instance()->config().InstallAppendPath);
    // Picking the folder already shown emits no textChanged, so it is checked here.
    if (ui->lineEdit->text() == path) {
        checkInstallPath(path);
    }
    ui->lineEdit->setText(path);
}

void InstallPage::onBtnStartClicked() {
    const QString text = ui->lineEdit->text();
    // Free space may have changed since the text was last edited, so the earlier result is not
    // relied on.
    if (!checkInstallPath(text)) {
        return;
    }
    // Stored before the signal, so that slots of startSetup running directly find the folder in
    // DataCenter.
    DataCenter::instance()->setInstallPath(
        appendInstallPath(text, DataCenter::instance()->config().InstallAppendPath));
    emit startSetup(ui->checkBox->isChecked());
}

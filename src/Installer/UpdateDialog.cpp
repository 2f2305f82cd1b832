#include "UpdateDialog.h"

UpdateDialog::UpdateDialog(QWidget* parent) : FramelessWindow(parent) {
    setObjectName(QStringLiteral("UpdateDialog"));
    resize(730, 522);
    setWindowTitle(tr("title_update"));
}

void UpdateDialog::setDeleteSelf(bool deleteSelf) {
    removeSelf = deleteSelf;
    received << QStringLiteral("deleteSelf %1").arg(deleteSelf ? "true" : "false");
}

void UpdateDialog::setStrategy(int strategyId, const QString& strategyUrl) {
    strategy = strategyId;
    strategyReportUrl = strategyUrl;
    received << QStringLiteral("strategy %1 %2").arg(strategyId).arg(strategyUrl);
}

void UpdateDialog::setInstallDir(const QString& installDir) {
    directory = installDir;
    received << QStringLiteral("installDir %1").arg(installDir);
}

#pragma once

#include <QStringList>

#include "Widgets/FramelessWindow.h"

// The update window. The update flow stands in it; for now it takes the update's arguments, in
// the order they come.
class UpdateDialog : public FramelessWindow {
    Q_OBJECT
public:
    explicit UpdateDialog(QWidget* parent = nullptr);

    void setDeleteSelf(bool deleteSelf);
    void setStrategy(int strategyId, const QString& strategyUrl);
    // Given last: the update starts from here.
    void setInstallDir(const QString& installDir);

    // What was handed over, one entry a call: "deleteSelf true", "strategy 12 <url>", "installDir <dir>".
    QStringList receivedArguments() const { return received; }

signals:
    void exitApp();

private:
    bool removeSelf = false;
    int strategy = 0;
    QString strategyReportUrl;
    QString directory;
    QStringList received;
};

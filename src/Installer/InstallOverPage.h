#pragma once

#include <QWidget>

namespace Ui {
class InstallOverPage;
}

// The done page with the button that starts the installed client.
class InstallOverPage : public QWidget {
    Q_OBJECT
public:
    explicit InstallOverPage(QWidget* parent = nullptr);
    ~InstallOverPage() override;

signals:
    void btnRunClicked();

private:
    Ui::InstallOverPage* ui;
};

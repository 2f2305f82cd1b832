#pragma once

#include <QWidget>

namespace Ui {
class InstallingPage;
}

// The progress page: rotating background pictures, a progress bar and a percentage text.
class InstallingPage : public QWidget {
    Q_OBJECT
public:
    explicit InstallingPage(QWidget* parent = nullptr);
    ~InstallingPage() override;

    void startRotation();
    void stopRotation();
    void setProgress(int percent);

private:
    Ui::InstallingPage* ui;
};

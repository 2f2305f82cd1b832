#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

namespace Shared::Updater::Interface {

// The self-update progress dialog. It never closes itself: every close request (its button, the
// window's close, close(), Escape) becomes closeClicked and the controller decides.
class IUpdateDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

    virtual void setCloseEnabled(bool enabled) = 0;
    // Resource paths of the pictures shown in turn.
    virtual void setImages(const QStringList& images) = 0;
    virtual void showProgressPage() = 0;
    virtual void setProgress(int value) = 0;
    virtual void setProgressText(const QString& text) = 0;
    virtual void showFailure(const QString& title, const QString& message, const QString& buttonText) = 0;

    void reject() override;

signals:
    void closeClicked();
    void retryClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace Shared::Updater::Interface

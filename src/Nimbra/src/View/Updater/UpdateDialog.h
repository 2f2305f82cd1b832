/*
 * Declares the concrete window behind IUpdateDialog. The party running the update pushes images,
 * progress values and texts in through the overrides, while the private slots take the button
 * clicks. One stacked widget holds the pages, so moving from progress to a failure means switching
 * a page inside the same window.
 */
#pragma once

#include "App/ReplaceableFactory.h"
#include "updater/IUpdateDialog.h"

class ImageViewLabel;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace View::Updater {

// The self-update progress window, top-level and frameless; the self-update runner makes it through
// create. Every close request becomes closeClicked.
class UpdateDialog : public Shared::Updater::Interface::IUpdateDialog {
    Q_OBJECT
public:
    using Factory = ReplaceableFactory<UpdateDialog>;
    static UpdateDialog* create() { return Factory::create(); }

    // Takes no parent, so construction ties the window to no owner that would delete it.
    UpdateDialog();

    void setCloseEnabled(bool enabled) override;
    void setImages(const QStringList& images) override;
    void showProgressPage() override;
    void setProgress(int value) override;
    void setProgressText(const QString& text) override;
    void showFailure(const QString& title, const QString& message, const QString& buttonText) override;

    ImageViewLabel* pictureArea() const { return bgLabel; }

private slots:
    void onBtnCloseClicked();
    void onBtnRetryClicked();
    void onBtnMinClicked();

private:
    void buildForm();
    void setUpFrameless();

    // The widget pointers start null, and pictureArea only lends bgLabel to its caller.
    ImageViewLabel* bgLabel = nullptr;
    QWidget* wgtMsg = nullptr;
    QLabel* lblMsgTitle = nullptr;
    QLabel* lblMsgText = nullptr;
    QLabel* lblProgressTip = nullptr;
    QProgressBar* progressBar = nullptr;
    QStackedWidget* pages = nullptr;
    QWidget* pageProgress = nullptr;
    QWidget* pageButton = nullptr;
    QPushButton* btnMin = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnOk = nullptr;
};

}  // namespace View::Updater

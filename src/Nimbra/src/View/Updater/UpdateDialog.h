#pragma once

#include "App/ReplaceableFactory.h"
#include "updater/IUpdateDialog.h"

namespace View::Updater {

// The self-update progress window, top-level; the self-update runner makes it through create.
class UpdateDialog : public Shared::Updater::Interface::IUpdateDialog {
    Q_OBJECT
public:
    using Factory = ReplaceableFactory<UpdateDialog>;
    static UpdateDialog* create() { return Factory::create(); }

    UpdateDialog();

    void setCloseEnabled(bool enabled) override;
    void setImages(const QStringList& images) override;
    void showProgressPage() override;
    void setProgress(int value) override;
    void setProgressText(const QString& text) override;
    void showFailure(const QString& title, const QString& message, const QString& buttonText) override;
};

}  // namespace View::Updater

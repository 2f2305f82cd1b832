#pragma once

#include <QWidget>

#include "App/ReplaceableFactory.h"
#include "updater/IUpdateInfoDialog.h"

// The offer of a self-update on the home page; the self-update runner makes it through create.
class UpdateInfoDialog : public QWidget, public Shared::Updater::Interface::IUpdateInfoDialog {
    Q_OBJECT
public:
    using Factory = ReplaceableFactory<UpdateInfoDialog, QWidget*>;
    static UpdateInfoDialog* create(QWidget* parent) { return Factory::create(parent); }

    explicit UpdateInfoDialog(QWidget* parent);

    void setTitle(const QString& title) override;
    void setContent(const QString& size, const QString& content) override;
    void setForceUpdate(bool force) override;
    void showDialog() override;

signals:
    void clickedNextTime();
    void clickedUpdate();
};

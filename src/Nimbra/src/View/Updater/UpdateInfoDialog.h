/*
 * Declares a popup that is both a BasePopupDialog and an IUpdateInfoDialog, so the update logic
 * can drive it through the interface while it behaves as a widget of its parent. Calls go in
 * through the four overrides, and the user's choice comes out through the two signals.
 */
#pragma once

#include "App/ReplaceableFactory.h"
#include "Dialogs/BasePopupDialog.h"
#include "updater/IUpdateInfoDialog.h"

class QLabel;
class QPushButton;
class ScrollArea;
class TextTriggerButton;

// The offer of a self-update on the home page; the self-update runner makes it through create. It
// deletes itself once closed.
class UpdateInfoDialog : public BasePopupDialog, public Shared::Updater::Interface::IUpdateInfoDialog {
    Q_OBJECT
public:
    using Factory = ReplaceableFactory<UpdateInfoDialog, QWidget*>;
    static UpdateInfoDialog* create(QWidget* parent) { return Factory::create(parent); }

    explicit UpdateInfoDialog(QWidget* parent);

    void setTitle(const QString& title) override;
    void setContent(const QString& size, const QString& content) override;
    void setForceUpdate(bool force) override;
    void showDialog() override;

    // The accessors lend out child widgets. The dialog deletes itself on closing, so a pointer
    // obtained here must not be kept beyond that.
    QLabel* titleLabel() const { return title; }
    QLabel* packageSizeLabel() const { return packageSize; }
    QLabel* notesLabel() const { return notes; }
    ScrollArea* notesArea() const { return scrollArea; }
    QPushButton* updateButton() const { return updateBtn; }
    TextTriggerButton* nextTimeButton() const { return nextTime; }

signals:
    void clickedNextTime();
    void clickedUpdate();

private:
    QLabel* title = nullptr;
    QLabel* packageSize = nullptr;
    QLabel* notes = nullptr;
    QPushButton* updateBtn = nullptr;
    TextTriggerButton* nextTime = nullptr;
    ScrollArea* scrollArea = nullptr;
};

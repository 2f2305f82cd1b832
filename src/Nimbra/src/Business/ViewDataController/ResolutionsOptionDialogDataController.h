#pragma once

#include <QObject>
#include <QSize>

class ResolutionsOptionDialog;

// The display-mode dialog ("选择游戏显示模式") shown before a game when no game-window size is kept.
class ResolutionsOptionDialogDataController : public QObject {
    Q_OBJECT
public:
    explicit ResolutionsOptionDialogDataController(QObject* parent = nullptr);

    virtual void showDialog();
    // Rebuilds the rows of a shown dialog from the current options.
    void refreshOptions();
    void closeDialog();

    // The shown dialog, for tests.
    ResolutionsOptionDialog* shownDialog() const { return dialog; }

public slots:
    // Closes the dialog when shown.
    virtual void triggerLogoutIsKicked_slot();

signals:
    void requestEnterGame();
    void requestEnterHomePage();
    void requestPreviewGameWindow(QSize previewGameWindowSize);

private slots:
    void clickedOk_slot(QSize resolutionSize);
    void clickedClose_slot();

private:
    ResolutionsOptionDialog* dialog = nullptr;
};

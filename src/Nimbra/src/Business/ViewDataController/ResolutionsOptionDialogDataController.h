#pragma once

#include <QObject>
#include <QSize>

// The display-mode dialog ("选择游戏显示模式") shown before a game when no game-window size is kept.
class ResolutionsOptionDialogDataController : public QObject {
    Q_OBJECT
public:
    explicit ResolutionsOptionDialogDataController(QObject* parent = nullptr);

    virtual void showDialog();

public slots:
    // Deletes the dialog when shown.
    virtual void triggerLogoutIsKicked_slot();

signals:
    void requestEnterGame();
    void requestEnterHomePage();
    void requestPreviewGameWindow(QSize previewGameWindowSize);
};

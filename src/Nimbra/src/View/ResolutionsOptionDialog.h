#pragma once

#include <QHash>
#include <QSize>
#include <QWidget>

#include "Dialogs/BasePopupDialog.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QVBoxLayout;
class ResolutionOptionItem;

// The list of display modes: exclusive rows, 34 px each.
class ResolutionsInformationWidget : public QWidget {
    Q_OBJECT
public:
    explicit ResolutionsInformationWidget(QWidget* parent);

    ResolutionOptionItem* addOption(const QSize& size, const QString& name, bool previewEnabled, bool checked,
                                    bool recommended);
    void clearOptions();
    QList<ResolutionOptionItem*> options() const;
    // The size of the checked row; invalid when none is checked.
    QSize checkedResolution() const;

signals:
    void requestPreviewGameWindow(QSize previewGameWindowSize);

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void clickedPreviewButton_slot();

private:
    QVBoxLayout* layout = nullptr;
    QButtonGroup* group = nullptr;
    QHash<QAbstractButton*, ResolutionOptionItem*> rows;
};

// "选择游戏显示模式": the display modes, a remark and "确认". It closes only through its controller.
class ResolutionsOptionDialog : public BasePopupDialog {
    Q_OBJECT
public:
    explicit ResolutionsOptionDialog(QWidget* parent);

    void setTitle(const QString& title);
    void setRemarks(const QString& text);
    void setOkButtonText(const QString& text);
    void adjustToContent();
    ResolutionsInformationWidget* optionsWidget() const { return list; }
    QLabel* titleText() const { return titleLabel; }
    QPushButton* okButton() const { return ok; }

signals:
    void clickedOk(QSize resolutionSize);

private slots:
    void OkButton_clicked_slot();

private:
    QLabel* titleLabel = nullptr;
    ResolutionsInformationWidget* list = nullptr;
    QLabel* remarks = nullptr;
    QPushButton* ok = nullptr;
};

#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

// A dialog inside its host widget: a rounded, styled child that lays a mask over the host, keeps
// itself centred in it and deletes itself when closed.
class BaseRoundedDialog : public QWidget {
    Q_OBJECT
public:
    explicit BaseRoundedDialog(QWidget* parent);
    ~BaseRoundedDialog() override;

    // Mask (when enabled and missing), size to contents, centre in the host.
    virtual void adjustDialog();
    void centerInParent();
    // Removes the mask, then closes (and so deletes) the dialog.
    bool closeDialog();
    void setBackgroundColor(const QString& color);
    void setBorderRadius(int radius);
    // Takes effect at the next adjustDialog.
    void setMaskEnabled(bool enabled);
    void refreshStyleSheet();
    // Icons and margins are taken from the first call only; every call shows the button.
    void setCloseButton(const QSize& size, const QString& normalIcon, const QString& hoverIcon,
                        const QString& pressedIcon, int rightMargin, int topMargin);
    void createMask();
    void watchParent();

signals:
    void clickedClose();
    void triggerShow();
    void triggerClose();

public slots:
    void focus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    struct Margins {
        int right = 10;
        int top = 10;
    };

    QVBoxLayout* mainLayout = nullptr;
    bool maskEnabled = true;
    // Laid on the host; the host may delete it first.
    QPointer<QLabel> maskLabel;
    QString maskColor = QStringLiteral("#80000000");
    QString backgroundColor = QStringLiteral("#FFFFFF");
    int borderRadius = 4;
    QPushButton* closeButton = nullptr;
    Margins closeButtonMargins;

private:
    void deleteMask();
};

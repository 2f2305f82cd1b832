#pragma once

#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace OstrelSdkQtView {

// A rounded panel inside its parent window, centred over a half-transparent mask that dims the
// parent; it moves, resizes and closes with that window and deletes itself when closed.
class BaseRoundedDialog : public QWidget {
    Q_OBJECT
public:
    explicit BaseRoundedDialog(QWidget* parent = nullptr);
    ~BaseRoundedDialog() override;

    // Takes effect at the next afterShowOperation.
    void setMaskEnabled(bool enabled);
    bool isMaskEnabled() const { return maskEnabled; }
    void setBackgroundColor(const QString& color);
    void setBorderRadius(int radius);
    void setDeleteOnClose(bool on);
    // The first call makes the button, its pictures and margins (x right, y top); every call shows it.
    void setCloseButton(const QSize& size, const QString& normalImage, const QString& hoverImage,
                        const QString& pressedImage, const QPoint& margins = QPoint(10, 10));
    QPushButton* closeButtonWidget() const { return closeButton; }
    QLabel* maskWidget() const { return mask; }
    void removeMask();

public slots:
    // Removes the mask, then closes (and so, by default, deletes) the dialog.
    void closeDialog();

signals:
    void clickedClose();
    void triggerShow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // One event-loop turn after each show: the mask when wanted, the size, the place.
    virtual void afterShowOperation();

    void refreshStyle();
    void createMask();
    void centre();

    QVBoxLayout* mainLayout = nullptr;

private:
    void watchParent();
    void parentDestroyed(QObject* parent);
    void placeCloseButton();

    bool maskEnabled = true;
    // Lives on the parent, which may delete it first.
    QPointer<QLabel> mask;
    QPointer<QWidget> watchedParent;
    QMetaObject::Connection parentDestroyedConnection;
    QString backgroundColor = QStringLiteral("#FFFFFF");
    int borderRadius = 4;
    QPushButton* closeButton = nullptr;
    QPoint closeButtonMargins{10, 10};
};

}  // namespace OstrelSdkQtView

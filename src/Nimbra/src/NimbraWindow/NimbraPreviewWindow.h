#pragma once

#include <QDialog>
#include <QMetaObject>
#include <QPixmap>
#include <QSize>

class ImageLabel;
class QScreen;
class QVariantAnimation;

// A window of exactly the chosen game size, filled with a picture, on the current monitor.
class NimbraPreviewWindow : public QDialog {
    Q_OBJECT
public:
    NimbraPreviewWindow();
    ~NimbraPreviewWindow() override;

    void initWindow();
    // The game size in physical pixels.
    void setPreviewSize(QSize size) { previewSize = size; }
    QSize gameSize() const { return previewSize; }
    // The game size divided by the ratio, rounded half away from zero, becomes the fixed size.
    void applyPreviewSize(qreal ratio);
    void setPreviewPixmap(const QPixmap& pixmap);
    QPixmap pixmap() const { return previewPixmap; }
    // Runs once per window.
    void startFadeIn();
    // Follows the display and DPI of the screen the window stands on.
    void watchDisplay();

signals:
    void triggerDisplayChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchScreen(QScreen* screen);

    ImageLabel* imageLabel = nullptr;
    bool fadePending = true;
    QVariantAnimation* fadeAnimation = nullptr;
    QSize previewSize{0, 0};
    QPixmap previewPixmap;
    bool windowWatched = false;
    QMetaObject::Connection dpiWatch;
    QMetaObject::Connection geometryWatch;
};

#pragma once

#include <QPixmap>
#include <QVariant>
#include <QWidget>

class QVariantAnimation;

// Turns a picture endlessly, half a turn a second, while it is visible; hidden, it runs no timer.
class LoadingWidget : public QWidget {
    Q_OBJECT
public:
    explicit LoadingWidget(QWidget* parent);
    ~LoadingWidget() override;

    // Restarts the rotation with the new picture.
    void setPixmap(const QPixmap& picture);

public slots:
    void rotateVariantAnimation_valueChanged_slot(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    QPixmap pixmap;
    double angle = 0;
    QVariantAnimation* rotateAnimation = nullptr;

private:
    void startRotation();
    void stopRotation();
};

#pragma once

#include <QPixmap>
#include <QWidget>

#include <memory>

class QVariantAnimation;

namespace OstrelSdkQtView {

// A spinner: one picture, scaled into the widget keeping its aspect ratio, that turns once every
// two seconds about the widget's centre while it is visible; hidden, it holds its angle and runs no timer.
class LoadingWidget : public QWidget {
    Q_OBJECT
public:
    explicit LoadingWidget(QWidget* parent = nullptr);
    ~LoadingWidget() override;

    // Restarts the turn from 0 degrees with a copy of the picture.
    void setPixmap(const QPixmap& pixmap);
    double angle() const { return currentAngle; }
    bool isTurning() const;

public slots:
    void rotateVariantAnimation_valueChanged_slot(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<QPixmap> picture;
    double currentAngle = 0;
    QVariantAnimation* rotation = nullptr;
};

}  // namespace OstrelSdkQtView

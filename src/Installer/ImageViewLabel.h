#pragma once

#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <QVariant>

class QPropertyAnimation;
class QSequentialAnimationGroup;

// A label that shows its pictures one after another: each stays still for half the interval, then
// cross-fades into the next over the other half.
class ImageViewLabel : public QLabel {
    Q_OBJECT
public:
    explicit ImageViewLabel(QWidget* parent = nullptr);

    void setImages(const QStringList& images, int seconds);
    void stop();

    int currentIndex() const { return current; }
    int previousIndex() const { return previous; }
    bool isRunning() const;

public slots:
    void onOpacityChanged(QVariant value);
    void onChangeImage();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildAnimation();

    QSequentialAnimationGroup* group = nullptr;
    QPropertyAnimation* fade = nullptr;
    qint32 current = 0;
    qint32 previous = 0;
    QStringList pictures;
    double opacity = 0.0;
    QPixmap next;
    qint32 interval = 2000;
};

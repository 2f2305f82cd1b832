#pragma once

#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <QVariant>

class QPropertyAnimation;
class QSequentialAnimationGroup;
class QVariantAnimation;

// Shows its pictures in an endless loop: each stays still for half a cycle, then the next one fades
// in over it during the other half.
class ImageViewLabel : public QLabel {
    Q_OBJECT
public:
    explicit ImageViewLabel(QWidget* parent = nullptr);

    // Seconds per picture; less than one counts as one.
    void setImages(const QStringList& paths, int seconds);

    QSequentialAnimationGroup* animationGroup() const { return group; }
    int currentIndex() const { return current; }
    int previousIndex() const { return previous; }
    double fadeOpacity() const { return opacity; }
    const QPixmap& nextPixmap() const { return next; }
    int cycleMs() const { return cycle; }
    const QStringList& images() const { return pictures; }

private slots:
    void onOpacityChanged(QVariant value);
    void onChangeImage();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildAnimation();

    QSequentialAnimationGroup* group = nullptr;
    QPropertyAnimation* fade = nullptr;
    QVariantAnimation* hold = nullptr;
    int current = 0;
    int previous = 0;
    QStringList pictures;
    double opacity = 0.0;
    QPixmap next;
    int cycle = 2000;
};

#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>

class ImageLabel;

// Loads one picture in the background and emits it on the thread that called load, then deletes
// itself. A picture that cannot be read is emitted as a null pixmap.
class ImageLoader : public QObject {
    Q_OBJECT
public:
    explicit ImageLoader(QObject* parent = nullptr);

    void setRounded(int radius, const QColor& fillColor);
    void load(const QString& path, const QSize& targetSize, Qt::AspectRatioMode aspectMode, bool readWhole,
              bool scaleAfterRead);

    // Shows the picture in the label once loaded, at the given size or, when that is empty, at the
    // label's size; flags is a Qt::AspectRatioMode.
    static void loadToLabel(ImageLabel* label, const QString& path, int radius, const QSize& size, int flags,
                            const QColor& fillColor);

signals:
    void finished(QPixmap pixmap);

private:
    int radius = 0;
    QColor fillColor = Qt::transparent;
};

#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>

// Loads one picture in the background and emits it on the thread that called load, then deletes
// itself. A picture that cannot be read is emitted as a null pixmap.
class ImageLoader : public QObject {
    Q_OBJECT
public:
    explicit ImageLoader(QObject* parent = nullptr);

    void setRounded(int radius, const QColor& fillColor);
    void load(const QString& path, const QSize& targetSize, Qt::AspectRatioMode aspectMode, bool readWhole,
              bool scaleAfterRead);

signals:
    void finished(QPixmap pixmap);

private:
    int radius = 0;
    QColor fillColor = Qt::transparent;
};

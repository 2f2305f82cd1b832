/*
 * Decodes a picture, and rounds it if asked, on a pool thread, then hands it over as a pixmap
 * through a future watcher. A loader serves one load: it deletes itself after emitting, so
 * setRounded() has to come before load().
 */
#include "Utils/ImageLoader.h"

#include <QFutureWatcher>
#include <QImage>
#include <QtConcurrent>

#include "Utils/ImageHelper.h"

ImageLoader::ImageLoader(QObject* parent) : QObject(parent) {}

void ImageLoader::setRounded(int radius, const QColor& fillColor) {
    this->radius = radius;
    this->fillColor = fillColor;
}

void ImageLoader::load(const QString& path, const QSize& targetSize, Qt::AspectRatioMode aspectMode,
                       bool readWhole, bool scaleAfterRead) {
    // The worker decodes into a QImage; the pixmap is made here, where pixmaps may live.
    auto* watcher = new QFutureWatcher<QImage>();
    // Connected before the future is set, so a quick finish cannot be missed.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher] {
        emit finished(QPixmap::fromImage(watcher->result()));
        watcher->deleteLater();
        deleteLater();
    });
    // Local copies, because naming the members in the lambda would capture `this` and have the
    // worker read the loader from another thread.
    const int corner = radius;
    const QColor fill = fillColor;
    watcher->setFuture(QtConcurrent::run([=] {
        const QImage image = ImageHelper::readImage(path, targetSize, aspectMode, readWhole, scaleAfterRead);
        return corner > 0 ? ImageHelper::roundedImage(image, corner, fill) : image;
    }));
}

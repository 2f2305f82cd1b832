#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace ImageHelper {

// Whether the file's MIME type, by content or by extension, is an image type.
bool isImageFile(const QString& path, bool byContent);

// Null when the file cannot be read. Without readWhole and scaleAfterRead the decoder produces the
// picture at the target size directly.
QPixmap readPixmap(const QString& path, const QSize& target, Qt::AspectRatioMode aspectMode, bool readWhole,
                   bool scaleAfterRead);
QPixmap roundedPixmap(const QPixmap& source, int radius, const QColor& fill);
// Scaled to cover the target, then its centre cut to the target.
QPixmap scaledCropped(const QPixmap& source, const QSize& target);
// Rewrites the file with its centre cut to the target; the file is replaced only by a complete picture.
void cropImageFile(const QString& path, const QSize& target, bool scaleFirst);

// The same as readPixmap and roundedPixmap on images, safe off the GUI thread.
QImage readImage(const QString& path, const QSize& target, Qt::AspectRatioMode aspectMode, bool readWhole,
                 bool scaleAfterRead);
QImage roundedImage(const QImage& source, int radius, const QColor& fill);

// What a decode of the reader's bytes allocates: the header's size, and for a GIF its logical
// screen, into which Qt's reader draws the frames while its header size is the first frame's alone.
QSize decodedSize(QImageReader& reader, const QByteArray& bytes);

}  // namespace ImageHelper

/*
 * Reads, scales, rounds and crops pictures. The image functions do the work, and the pixmap
 * versions of reading and rounding only convert around them. Both crops share one centring
 * calculation, and a crop written back to disk is encoded in memory before the file is touched.
 */
#include "Utils/ImageHelper.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

#include "Logging/Logging.h"
#include "Utils/CacheFile.h"

namespace ImageHelper {

namespace {

// The centred rectangle of the target's size inside a picture of the given size.
QRect centredRect(const QSize& picture, const QSize& target) {
    // Half the surplus on each side: a 200x100 picture and a 100x100 target give left 50 and top
    // 0. Where the target is the larger one the offset stays 0 and does not go negative.
    const int left = target.width() < picture.width() ? (picture.width() - target.width()) / 2 : 0;
    const int top = target.height() < picture.height() ? (picture.height() - target.height()) / 2 : 0;
    return QRect(QPoint(left, top), target);
}

}  // namespace

bool isImageFile(const QString& path, bool byContent) {
    // Matching by content opens the file and looks at its bytes; matching by extension looks at
    // the name alone, so a renamed file passes for what its suffix says.
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(
        path, byContent ? QMimeDatabase::MatchContent : QMimeDatabase::MatchExtension);
    return type.name().startsWith(QStringLiteral("image/"));
}

QImage readImage(const QString& path, const QSize& target, Qt::AspectRatioMode aspectMode, bool readWhole,
                 bool scaleAfterRead) {
    QImageReader reader(path);
    // Applies the orientation stored in the picture, such as a camera's rotation mark.
    reader.setAutoTransform(true);
    // Either flag makes the decoder produce the full picture. With readWhole alone the target is
    // ignored and the picture comes back at its own size.
    if (readWhole || scaleAfterRead) {
        QImage image = reader.read();
        if (scaleAfterRead && !image.isNull() && image.size() != target) {
            image = image.scaled(target, aspectMode, Qt::SmoothTransformation);
        }
        return image;
    }
    const QSize own = reader.size();
    // Some formats cannot tell their size before decoding; the size is then invalid and the
    // picture is read unscaled. Otherwise a 400x200 picture for a 100x100 target is decoded at
    // 100x50 when the ratio is kept, or at 200x100 when it is kept by expanding.
    if (own.isValid()) {
        reader.setScaledSize(own.scaled(target, aspectMode));
    }
    return reader.read();
}

QPixmap readPixmap(const QString& path, const QSize& target, Qt::AspectRatioMode aspectMode, bool readWhole,
                   bool scaleAfterRead) {
    return QPixmap::fromImage(readImage(path, target, aspectMode, readWhole, scaleAfterRead));
}

QImage roundedImage(const QImage& source, int radius, const QColor& fill) {
    if (source.isNull()) {
        return QImage();
    }
    // The format needs an alpha channel so that a transparent fill survives in the corners.
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    // The fill stays visible outside the rounded clip and behind see-through parts of the picture.
    result.fill(fill);
    QPainter painter(&result);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(result.rect()), radius, radius, Qt::AbsoluteSize);
    painter.setClipPath(clip);
    painter.drawImage(result.rect(), source);
    return result;
}

QPixmap roundedPixmap(const QPixmap& source, int radius, const QColor& fill) {
    if (source.isNull()) {
        return QPixmap();
    }
    return QPixmap::fromImage(roundedImage(source.toImage(), radius, fill));
}

QPixmap scaledCropped(const QPixmap& source, const QSize& target) {
    // Expanding makes both sides at least as long as the target's, so the cut below is fully
    // covered: 400x200 for 100x100 becomes 200x100, cut from x = 50.
    const QPixmap scaled = source.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return scaled.copy(centredRect(scaled.size(), target));
}

void cropImageFile(const QString& path, const QSize& target, bool scaleFirst) {
    QPixmap picture(path);
    if (scaleFirst) {
        picture = picture.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    const QPixmap cropped = picture.copy(centredRect(picture.size(), target));
    // An unreadable file gives a null pixmap, which stays null through scaling and copying; the
    // file is left alone.
    if (cropped.isNull()) {
        return;
    }
    // The suffix picks the encoder, so the content keeps matching the file's name; only a file
    // without a suffix has its format detected from its data.
    QByteArray format = QFileInfo(path).suffix().toLatin1();
    if (format.isEmpty()) {
        format = QImageReader::imageFormat(path);
    }
    QByteArray encoded;
    QBuffer buffer(&encoded);
    // Encoding goes to memory first, so a format Qt cannot write fails here with the old file
    // still whole.
    if (!buffer.open(QIODevice::WriteOnly) || !cropped.save(&buffer, format.constData(), 100)) {
        LOG_ERROR("Crop of image {} not saved: it cannot be encoded as {}.", path, format);
        return;
    }
    CacheFile::write(path, encoded);
}

QSize decodedSize(QImageReader& reader, const QByteArray& bytes) {
    const QSize size = reader.size();
    // Ten bytes are needed because the GIF screen's width sits at offsets 6 and 7 and its height
    // at 8 and 9.
    if (reader.format() != "gif" || bytes.size() < 10 || !size.isValid()) {
        return size;
    }
    // Low byte first: 0x40 0x01 gives 64 + 256 = 320. The uchar cast keeps bytes from 0x80 up from
    // turning negative.
    const auto word = [&bytes](int at) { return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8; };
    // Takes the larger value on each side separately.
    return size.expandedTo(QSize(word(6), word(8)));
}

}  // namespace ImageHelper

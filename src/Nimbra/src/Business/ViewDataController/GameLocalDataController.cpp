/*
 * Stores small text values for the game as one file per key, and rebuilds pictures that the game
 * sends in Base64 parts. setData splits a JSON object into keys for writeLocalData, and getData
 * reads one back. receiveImagePart collects parts by picture name under a mutex until the last one
 * is in, then saveImage decodes the whole, writes it as PNG under a free name and reports the
 * outcome. Keys, values, parts and picture sizes are checked against caps before they are stored
 * or decoded.
 */
#include "Business/ViewDataController/GameLocalDataController.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <limits>

#include "Business/ReportWorker/InGameReportWorker.h"
#include "Config/ConfigCenter.h"
#include "Logging/Logging.h"
#include "TimerOperator/TimeSource.h"
#include "Utils/ImageHelper.h"
#include "Utils/PathHelper.h"

namespace {

int clampToInt(qint64 value) {
    // Caps only at the top; a negative value passes through, so callers with a possibly negative
    // difference raise it to 0 first.
    return static_cast<int>(std::min<qint64>(value, std::numeric_limits<int>::max()));
}

// The picture of the bytes, decoded only when its header gives a size within the caps; null else.
QImage decodeWithinCaps(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (bytes.isEmpty() || !buffer.open(QIODevice::ReadOnly)) {
        return QImage();
    }
    // The reader uses the buffer without owning it, so the buffer has to be declared first and
    // thus outlive it.
    QImageReader reader(&buffer);
    // The size comes before read, because a few bytes can announce a huge picture and decoding
    // would allocate the memory for it.
    const QSize size = ImageHelper::decodedSize(reader, bytes);
    if (!size.isValid()) {
        LOG_ERROR("Refused a picture whose header gives no size.");
        return QImage();
    }
    // The product is taken in 64 bits: 50000 by 50000 is 2500000000, which no longer fits an int.
    // The sides are capped as well, so a very long, thin picture is refused even when its pixel
    // count is small.
    if (size.width() > GameLocalDataController::kMaxPictureSide ||
        size.height() > GameLocalDataController::kMaxPictureSide ||
        qint64(size.width()) * size.height() > GameLocalDataController::kMaxPicturePixels) {
        LOG_ERROR("Refused a picture of {}x{}.", size.width(), size.height());
        return QImage();
    }
    return reader.read();
}

}  // namespace

// The key becomes a file name as it stands, so a slash of either kind would make it a path, and
// "." and ".." name directories. The length counts UTF-16 units, not bytes.
bool GameLocalDataController::isUsableKey(const QString& name) {
    if (name.isEmpty() || name.size() > kMaxKeyLength || name == QLatin1String(".") ||
        name == QLatin1String("..")) {
        return false;
    }
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

bool GameLocalDataController::writeLocalData(const QString& folder, const QString& name, const QString& data,
                                             bool) {
    // An empty value is not stored and does not delete the key: what was written earlier stays.
    if (name.isEmpty() || data.isEmpty()) {
        return false;
    }
    if (!isUsableKey(name)) {
        LOG_ERROR("Refused a game data key of {} characters.", name.size());
        return false;
    }
    const QByteArray bytes = data.toUtf8();
    // Measured after the UTF-8 conversion, where a Chinese character takes three bytes.
    // readLocalData reads up to the same limit, so a value accepted here comes back whole.
    if (bytes.size() > kMaxValueBytes) {
        LOG_ERROR("Refused a game data value of {} bytes.", bytes.size());
        return false;
    }
    PathHelper::ensureDir(folder);
    const QString path = folder + QLatin1Char('/') + name;
    // Only a new key counts against the limit; an existing one can still be overwritten when the
    // folder is full. Hidden and system files are listed too, so a key such as ".a" is counted.
    if (!QFileInfo::exists(path)) {
        const int keys = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size();
        if (keys >= kMaxKeys) {
            LOG_ERROR("Refused a new game data key: {} keys are stored.", keys);
            return false;
        }
    }
    // Writes go to a temporary file that replaces the old one at commit, so a failure on the way
    // leaves the earlier value intact.
    QSaveFile file(path);
    // Unbuffered: a short write shows in write's count instead of being lost in a flush.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        LOG_ERROR("Open {} file failed.", name);
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        LOG_ERROR("Write game data to local failed.");
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        LOG_ERROR("Write game data to local failed.");
        return false;
    }
    return true;
}

// A refused key, a missing file and a failed open all give a null string; only the failed open is
// logged.
QString GameLocalDataController::readLocalData(const QString& name) {
    if (!isUsableKey(name)) {
        return QString();
    }
    QFile file(PathHelper::gameDataDir() + QLatin1Char('/') + name);
    if (!file.exists()) {
        return QString();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR("Open {} file failed.", name);
        return QString();
    }
    return QString::fromUtf8(file.read(kMaxValueBytes));
}

QString GameLocalDataController::getData(const QString& name) {
    return readLocalData(name);
}

bool GameLocalDataController::setData(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        LOG_ERROR("Parse data failed.");
        return false;
    }
    const QJsonObject object = document.object();
    const QString folder = PathHelper::gameDataDir();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // The result tells only whether the text was JSON, not whether each key was stored. A
        // value that is no string reads as empty and is skipped: {"a":"1","b":2} writes only "a".
        writeLocalData(folder, it.key(), it.value().toString(), true);
    }
    return true;
}

// Returns the part number as data once a part is accepted, with status 0 while parts are missing
// and the status of saveImage after the last one. A refused part returns the result as it was
// initialised.
GameLocalDataController::TransmitDataResult GameLocalDataController::receiveImagePart(const QString& text) {
    TransmitDataResult result;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        LOG_ERROR("Parse data failed.");
        return result;
    }
    const QJsonObject object = document.object();
    for (const char* field : {"data", "name", "part", "total"}) {
        if (!object.contains(QLatin1String(field))) {
            LOG_ERROR("Invalid data.");
            return result;
        }
    }
    const QString data = object.value(QStringLiteral("data")).toString();
    const QString name = object.value(QStringLiteral("name")).toString();
    // A field that is no whole number reads as 0 and fails the range check below. Since part is at
    // least 1 and total at least part, total needs no check of its own.
    const int part = object.value(QStringLiteral("part")).toInt(0);
    const int total = object.value(QStringLiteral("total")).toInt(0);
    if (data.isEmpty() || name.isEmpty() || part < 1 || total < part || total > kMaxParts) {
        LOG_ERROR("Invalid data.");
        return result;
    }

    // Held until the return, through decoding and saving as well, so parts from other threads wait
    // meanwhile. The mutex is not recursive: nothing called from here may enter this function
    // again.
    std::lock_guard<std::mutex> lock(mutex);
    auto found = images.find(name);
    // Parts of one name must agree on the total; one that differs is refused, and the parts
    // collected so far stay.
    if (found != images.end() && found->second.total != total) {
        LOG_ERROR("Invalid data.");
        return result;
    }
    const qint64 now = TimerOperator::currentMSecsSinceEpoch();
    if (found == images.end()) {
        if (static_cast<int>(images.size()) >= kMaxImagesInProgress) {
            // The running number decides which picture is oldest, not the time, so a changed clock
            // or two starts in the same millisecond do not matter.
            auto oldest = std::min_element(images.begin(), images.end(), [](const auto& a, const auto& b) {
                return a.second.order < b.second.order;
            });
            LOG_ERROR("Dropped an unfinished image of {} parts.", oldest->second.parts.size());
            images.erase(oldest);
        }
        Image image;
        image.total = total;
        image.firstPartMs = now;
        image.order = ++started;
        found = images.emplace(name, std::move(image)).first;
        PictureDownloadReportWorker start(name);
        start.reportDownloadStart();
    }
    Image& image = found->second;
    const auto previous = image.parts.find(part);
    // A part sent again replaces the earlier one, so its old length is taken off first: 1000 held,
    // 300 replaced by 400, gives 1100.
    const qint64 size =
        image.base64Size - (previous != image.parts.end() ? previous->second.size() : 0) + data.size();
    if (size > kMaxImageBase64) {
        LOG_ERROR("Refused an image of more than {} bytes.", kMaxImageBase64);
        // The parts held so far go as well; a later part under this name starts a new collection.
        images.erase(found);
        return result;
    }
    image.base64Size = size;
    image.parts[part] = data;
    result.data = QString::number(part);
    LOG_INFO("Received {}/{} of {}.", part, total, name);
    // Part numbers lie between 1 and total and a repeat adds no entry, so as many entries as total
    // means that none is missing.
    if (static_cast<int>(image.parts.size()) < total) {
        result.status = 0;
        return result;
    }
    QByteArray joined;
    joined.reserve(clampToInt(image.base64Size));
    // The join is right only while the container runs through its parts in rising part number.
    for (const auto& entry : image.parts) {
        joined += entry.second.toLatin1();
    }
    // Copied out because image refers into the map and dies with the erase. The entry goes before
    // saving, so the name is free again whether or not the save works.
    const qint64 firstPartMs = image.firstPartMs;
    images.erase(found);
    result.status = saveImage(name, joined, firstPartMs);
    return result;
}

// Returns 1 when the file is written and 2 otherwise. The save report is sent only for a picture
// that could be decoded, the download report in both cases.
int GameLocalDataController::saveImage(const QString& name, const QByteArray& base64, qint64 firstPartMs) {
    int status = 2;
    const QImage image = decodeWithinCaps(QByteArray::fromBase64(base64));
    if (!image.isNull()) {
        const QDateTime local =
            QDateTime::fromMSecsSinceEpoch(TimerOperator::currentMSecsSinceEpoch()).toLocalTime();
        const QString base =
            QStringLiteral("VeyraPhoto ") + local.toString(QStringLiteral("yyyy_MM_dd hh_mm_ss"));
        ConfigCenter* config = ConfigCenter::instance();
        const QString folder =
            config != nullptr ? config->saveGameScreenshotDirectory() : PathHelper::picturesDir();
        PathHelper::ensureDir(folder);
        const qint64 saveStart = TimerOperator::processMSecs();
        QString diskName;
        bool saved = false;
        // Created exclusively: a file that appeared meanwhile is never overwritten.
        for (int attempt = 0; attempt < 16 && !saved; ++attempt) {
            diskName = uniqueFileName(folder, base, QStringLiteral("png"));
            const QString path = folder + QLatin1Char('/') + diskName + QStringLiteral(".png");
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
                // The name was free when chosen, but another writer may have taken it before the
                // open: then the next round picks a new one, up to 16 times. Another cause, such
                // as a folder that cannot be written, would not change by retrying and ends the
                // loop.
                if (QFileInfo::exists(path)) {
                    continue;
                }
                break;
            }
            LOG_INFO("Save image {}.", path);
            // PNG is lossless, so the quality of 100 affects only compression: a larger file, not
            // a better picture.
            saved = image.save(&file, "PNG", 100);
            file.close();
            if (!saved) {
                LOG_ERROR("Save image failed.");
                // Removes the incomplete file. It is closed before this, since Windows does not
                // delete a file that is still open.
                QFile::remove(path);
            }
            break;
        }
        status = saved ? 1 : 2;
        PictureDownloadReportWorker save(diskName);
        save.reportSaveEnd(saved ? 1 : 2, clampToInt(TimerOperator::processMSecs() - saveStart),
                           clampToInt(base64.size()));
    } else {
        LOG_ERROR("Load image failed: {} bytes of Base64.", base64.size());
    }
    PictureDownloadReportWorker end(name);
    end.reportDownloadEnd(
        status == 1 ? 1 : 2,
        clampToInt(std::max<qint64>(0, TimerOperator::currentMSecsSinceEpoch() - firstPartMs)),
        clampToInt(base64.size()));
    return status;
}

// Takes and returns the name without its suffix: if "a.png" and "a (2).png" exist, "a" gives "a
// (3)". The name is not reserved, which is why saveImage still opens the file exclusively.
QString GameLocalDataController::uniqueFileName(const QString& folder, const QString& base,
                                                const QString& suffix) {
    const auto exists = [&](const QString& candidate) {
        return QFileInfo::exists(folder + QLatin1Char('/') + candidate + QLatin1Char('.') + suffix);
    };
    if (!exists(base)) {
        return base;
    }
    // Past " (99)" as well: the name given is always one that is free now.
    for (int i = 2;; ++i) {
        const QString candidate = base + QStringLiteral(" (%1)").arg(i);
        if (!exists(candidate)) {
            return candidate;
        }
    }
}

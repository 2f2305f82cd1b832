#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QFileDevice;
class QIODevice;

// Static file helpers of the installer: the locator of the data block appended to its own file,
// 64-bit integer and byte-run readers and writers in the machine's byte order, open helpers, a
// recursive directory removal and the shell's icon helpers.
//
// A reader whose device ends before the count is reached reports a short read through ok (when
// given) and returns what the Part of a truncated file is worth: 0, an empty array or text.
class InstallerUtils {
public:
    struct Range {
        qint64 start = 0;
        qint64 end = 0;  // exclusive
    };

    static qint64 cookieMagic();
    // File offset of the last marker that begins within the last 1 MiB of the device, or -1.
    static qint64 findCookie(QFileDevice* in, qint64 marker);

    // 0 without reading when the device is at its end; otherwise the number of bytes read, which
    // is less than count only when the device ended first (or failed: then -1).
    static qint64 blockingRead(QIODevice* in, char* buffer, qint64 count);
    static qint64 retrieveInt64(QIODevice* in, bool* ok = nullptr);
    static QByteArray retrieveData(QIODevice* in, qint64 count, bool* ok = nullptr);
    static QByteArray retrieveByteArray(QIODevice* in, bool* ok = nullptr);
    static QString retrieveString(QIODevice* in, bool* ok = nullptr);
    static Range retrieveRange(QIODevice* in, bool* ok = nullptr);

    // The writers repeat until every byte is out and return whether it was.
    static bool appendInt64(QIODevice* out, qint64 value);
    static bool appendRange(QIODevice* out, Range r);
    static bool appendByteArray(QIODevice* out, const QByteArray& data);
    static bool appendString(QIODevice* out, const QString& text);
    static qint64 appendData(QIODevice* out, const QByteArray& data);
    static qint64 appendData(QIODevice* out, const char* data, qint64 count);
    // Copies size bytes from a random-access device in 4096-byte chunks; the bytes copied, fewer
    // than size when in ended or out refused them (-1 when in is sequential).
    static qint64 appendFileData(QFileDevice* out, QIODevice* in, qint64 size);

    static void openForRead(QFileDevice* dev);
    static void openForWrite(QFileDevice* dev);
    static void openForAppend(QFileDevice* dev);

    static bool removeDirectory(const QString& path);

    static void updateAppIconCache(const QString& path, bool isShortcut);
    static void removeAppIconCache(const QString& exeFileName);
    static void setApplicationIcon(const QString& exePath, const QString& icoPath);
};

#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <mutex>

// The in-game SDK's small key-value store on the player's disk (one file per key in the game-data
// folder), and the receiver of the pictures the game sends in Base64 parts, saved as PNG files in
// the screenshot folder.
class GameLocalDataController {
public:
    static constexpr int kMaxKeyLength = 128;
    static constexpr int kMaxValueBytes = 1 << 20;
    static constexpr int kMaxKeys = 256;
    static constexpr int kMaxParts = 4096;
    static constexpr qint64 kMaxImageBase64 = qint64(64) << 20;
    static constexpr int kMaxImagesInProgress = 8;
    // A picture is decoded only when its header gives a size within these: a small file can claim
    // a picture that takes gigabytes and seconds to decode.
    static constexpr int kMaxPictureSide = 8192;
    static constexpr qint64 kMaxPicturePixels = qint64(7680) * 4320;

    struct TransmitDataResult {
        // 0 stored, more expected; 1 complete and saved; 2 complete, not decoded or not saved; 3 refused.
        int status = 3;
        // The part number for 0 to 2, empty for 3.
        QString data;
    };

    GameLocalDataController() = default;
    virtual ~GameLocalDataController() = default;
    GameLocalDataController(const GameLocalDataController&) = delete;
    GameLocalDataController& operator=(const GameLocalDataController&) = delete;

    // Replaces the file atomically: a failed write keeps the old value. False for a refused key or
    // value, or when the file cannot be written.
    virtual bool writeLocalData(const QString& folder, const QString& name, const QString& data,
                                bool truncate);
    // Empty for a refused key, an absent file or one that cannot be read.
    virtual QString readLocalData(const QString& name);

    QString getData(const QString& name);
    // A JSON object of key to string value; false only for text that is no JSON.
    bool setData(const QString& text);
    // One part {"name", "part", "total", "data"}.
    TransmitDataResult receiveImagePart(const QString& text);

    // base, or base " (n)" for the first n from 2 on whose file does not exist yet.
    static QString uniqueFileName(const QString& folder, const QString& base, const QString& suffix);
    // A plain file name of 1 to 128 characters: no separator, no control character, not "." or "..".
    static bool isUsableKey(const QString& name);

private:
    struct Image {
        int total = 0;
        qint64 base64Size = 0;
        qint64 firstPartMs = 0;
        quint64 order = 0;  // when it started, to drop the oldest
        std::map<int, QString> parts;
    };
    int saveImage(const QString& name, const QByteArray& base64, qint64 firstPartMs);

    std::mutex mutex;
    std::map<QString, Image> images;
    quint64 started = 0;
};

// A picture the game sends in Base64 parts ("cloud_transmit_data"), assembled, checked and decoded by
// the client's receiver, which saves it in the screenshot folder. With the first byte odd the rest
// is the parts' texts as the game sends them, one a line; with it even the rest is the picture file
// itself, sent in 1 to 4 parts (bits 1-2), the last part first when bit 3 is set.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <filesystem>

#include "Business/ViewDataController/GameLocalDataController.h"
#include "Config/ConfigCenter.h"
#include "client_files.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::startClientApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    GameLocalDataController receiver;
    if (data[0] & 1) {
        for (const QByteArray& line : rest.split('\n')) {
            receiver.receiveImagePart(QString::fromUtf8(line));
        }
    } else {
        const QByteArray base64 = rest.toBase64();
        const int total = ((data[0] >> 1) & 3) + 1;
        const int step = (base64.size() + total - 1) / total;
        for (int i = 0; i < total; ++i) {
            const int part = (data[0] & 8) ? total - i : i + 1;
            const QJsonObject object{{"name", "picture"},
                                     {"part", part},
                                     {"total", total},
                                     {"data", QString::fromLatin1(base64.mid((part - 1) * step, step))}};
            receiver.receiveImagePart(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        }
    }
    // The saved pictures go, so the folder never fills with numbered names.
    fuzz::clear(std::filesystem::path(ConfigCenter::instance()->saveGameScreenshotDirectory().toStdString()));
    return 0;
}

#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace corvell {
class ICorvell;
}

// The game-data channel with the in-game SDK: plain messages {"f", "i", "p"} as compact JSON,
// AES-256 in ECB mode with PKCS #7 padding and Base64, under the channel name "SDK".
namespace GameDataHelper {

inline constexpr char kFunction[] = "f";
inline constexpr char kIndex[] = "i";
inline constexpr char kParams[] = "p";
inline constexpr char kRoleId[] = "role_id";
inline constexpr char kChannelName[] = "SDK";

// The 32 bytes of [secrets] GAME_DATA_CHANNEL_KEY; false (with one error line, never the value)
// when the setting is missing or has another length.
bool channelKey(QByteArray* key);

// Empty (with an error line) on a cipher failure or without a usable key.
QString encrypt(const QString& plainText);
QString decrypt(const QString& payload);
// With a key already read by channelKey.
QString decrypt(const QString& payload, const QByteArray& key);
// True only for a JSON object holding both "f" and "p"; a value that is no string reads as empty.
bool parseInvoke(const QString& text, QString& function, QString& params);

// A line for logs and telemetry: function, index, direction and size, never the parameters.
QString describe(const QString& direction, const QString& function, int index, int size);

// Each does nothing without a core or without a usable key.
void sendInvokeResponse(corvell::ICorvell* core, int32_t index, const QString& data);
void sendInitResponse(corvell::ICorvell* core);
void sendBoxConfig(corvell::ICorvell* core);
void sendNotification(corvell::ICorvell* core, const QString& param);
void sendWebviewResponse(corvell::ICorvell* core, const QString& function, const QString& param);

}  // namespace GameDataHelper

// Records the seed corpora of the streaming targets from a play against the in-process node:
// the node's control replies and scripted messages, data-channel messages of each type it sends,
// and the first frames of an H.264 and an H.265 stream, as the engine received them. The wire and
// websocket seeds are those messages framed as the node frames them. The game-data seeds are the
// in-game SDK's messages of a game-data play, as they arrived and deciphered, with the pictures the
// game sent in parts.
//
//   build-fuzz/bin/fuzz_record_stream   (writes into tests/fuzz/corpus/<target>/, or $FUZZ_SEED_DIR)
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QVector>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "NodeTestSupport.h"
#include "rivulet/wire.h"
#include "sdk_channel.h"
#include "wirefly/game_data_channel.h"
#include "wirefly/proto/control.pb.h"
#include "wirefly/proto/datachannel.pb.h"
#include "wirefly/websocket_frame.h"

namespace {

namespace fs = std::filesystem;
using nodesim::test::Event;

fs::path seedDir(const std::string& target) {
    const char* dir = std::getenv("FUZZ_SEED_DIR");
    const fs::path path = fs::path(dir ? dir : NIMBRA_SOURCE_DIR "/tests/fuzz/corpus") / target;
    fs::create_directories(path);
    return path;
}

void writeSeed(const std::string& target, const std::string& name, const std::string& bytes) {
    const fs::path path = seedDir(target) / name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// A websocket seed: unmasked frames as a server sends them, read in pieces of 256 bytes.
void writeWebsocketSeed(const std::string& name, const std::string& message) {
    std::string seed("\x00\xff", 2);
    wirefly::websocket::appendFrame(seed, wirefly::websocket::kBinary, message.data(), message.size());
    writeSeed("websocket_frame", name, seed);
}

void writeWireSeed(const std::string& name, const std::string& message) {
    writeSeed("rivulet_wire", name, message);
    writeWebsocketSeed(name, message);
}

std::string lengthPrefixed(const std::string& packet) {
    std::string out;
    out.push_back(char(packet.size() >> 8));
    out.push_back(char(packet.size()));
    return out + packet;
}

class RecordStream : public nodesim::test::NodeFixture {
protected:
    // A connection the node has answered the client's connect request on.
    rivulet::IConnection* connectWithRequest() {
        rivulet::IConnection* connection = connect(false);
        if (connection == nullptr) {
            return nullptr;
        }
        msg::RtcConnectReq request;
        request.set_version(1);
        request.set_client_type(1);
        EXPECT_TRUE(send(connection, 20001, request));
        EXPECT_TRUE(log_.waitForCount(connection->id(), Event::TcpData, 1));
        return connection;
    }

    // Every control packet and data-channel message the node sent on the connection so far.
    void writeMessages(rivulet::IConnection* connection) {
        for (const Event& event : log_.of(connection->id(), Event::TcpData)) {
            const wirefly::PacketPtr packet = nodesim::test::packetOf(event);
            ASSERT_TRUE(packet);
            const std::string name = "cmd-" + std::to_string(packet->cmd());
            writeSeed("packet", name, event.bytes);
            writeSeed("core_control", name, event.bytes);
            writeWireSeed("control-" + name, rivulet::wire::encodeTaggedBytes(rivulet::wire::kControl,
                                                                              event.bytes.data(), event.bytes.size()));
        }
        int n = 0;
        for (const Event& event : log_.of(connection->id(), Event::RtcData)) {
            const std::string name = "data-" + std::to_string(++n);
            writeSeed("core_datachannel", name, event.bytes);
            writeWireSeed(name, rivulet::wire::encodeTaggedBytes(rivulet::wire::kData, event.bytes.data(),
                                                                 event.bytes.size()));
        }
    }

    void writeFrames(rivulet::IConnection* connection, const std::string& target, const char* codec) {
        const std::vector<Event> frames = log_.of(connection->id(), Event::Frame);
        ASSERT_GE(frames.size(), 4u);
        std::string packets;
        for (size_t i = 0; i < 4; ++i) {
            packets += lengthPrefixed(frames[i].bytes);
        }
        writeSeed(target, "first-frames", packets);
        writeSeed(target, "key-frame", frames[0].bytes);
        for (size_t i = 0; i < 2; ++i) {
            rivulet::wire::FrameHeader header;
            header.number = frames[i].number;
            header.timestampUs = frames[i].timestamp;
            header.sendTimeMs = frames[i].sendTime;
            header.keyFrame = frames[i].keyFrame ? 1 : 0;
            header.codec = frames[i].codec;
            writeWireSeed(std::string("frame-") + codec + "-" + std::to_string(i),
                          rivulet::wire::encodeFrame(header, frames[i].bytes.data(), frames[i].bytes.size()));
        }
        const Event init = log_.of(connection->id(), Event::InitDecoder).at(0);
        writeWireSeed(std::string("stream-") + codec, rivulet::wire::encodeStream({init.codec, init.width, init.height}));
    }
};

TEST_F(RecordStream, H264PlayWithTheNodesMessages) {
    startNode([](nodesim::Options& options) { options.codec = nodesim::CodecOption::H264; });
    rivulet::IConnection* connection = connectWithRequest();
    ASSERT_NE(connection, nullptr);
    startMedia(connection);
    advanceFrames(connection, 5);

    msg::RtcNotPlayingTips tips;
    tips.set_data("not playing");
    ASSERT_TRUE(node_->sendControl(20014, tips));
    msg::RtcGameStasReport report;
    ASSERT_TRUE(node_->sendControl(20018, report));
    size_t sent = 0;
    for (uint32_t type : {11u, 13u, 15u, 19u, 23u}) {
        msg::RtcDataChannel data;
        data.set_type(type);
        switch (type) {
            case 11: data.mutable_mouse_feedback()->set_visibility_present(true); break;
            case 13: data.mutable_ime_feedback()->set_ime_string("ime"); break;
            case 15: data.mutable_clipboard_feedback()->set_clipboard_string("clip"); break;
            case 19: data.mutable_gamepad_feedback()->set_left(0.5f); break;
            case 23: data.mutable_imu_feedback()->set_enabled(true); break;
        }
        ASSERT_TRUE(node_->sendData(data));
        ++sent;
    }
    ASSERT_TRUE(log_.waitForCount(connection->id(), Event::TcpData, 3));
    ASSERT_TRUE(log_.waitForCount(connection->id(), Event::RtcData, sent));
    writeMessages(connection);
    writeFrames(connection, "video_h264", "h264");

    writeWireSeed("welcome", rivulet::wire::encodeWelcome(uint64_t(connection->id())));
    writeWireSeed("echo", rivulet::wire::encodeTagged64(rivulet::wire::kEcho, 123456789));
    rivulet::wire::Hello hello;
    hello.connectionId = uint64_t(connection->id());
    hello.udpPort = node_->udpPort();
    const std::string helloBytes = rivulet::wire::encodeHello(hello);
    writeSeed("rivulet_wire", "hello", helloBytes);
    // What the node reads: masked client frames, a ping and a close among them.
    std::string masked("\x01\x10", 2);
    const uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
    wirefly::websocket::appendFrame(masked, wirefly::websocket::kBinary, helloBytes.data(), helloBytes.size(), true, key);
    wirefly::websocket::appendFrame(masked, wirefly::websocket::kPing, "p", 1, true, key);
    const std::string close = wirefly::websocket::closePayload(wirefly::websocket::kCloseNormal, "bye");
    wirefly::websocket::appendFrame(masked, wirefly::websocket::kClose, close.data(), close.size(), true, key);
    writeSeed("websocket_frame", "client-hello-ping-close", masked);
    // A message in two fragments.
    std::string fragments("\x00\x07", 2);
    wirefly::websocket::appendFrame(fragments, wirefly::websocket::kBinary, helloBytes.data(), 5, false);
    wirefly::websocket::appendFrame(fragments, wirefly::websocket::kContinuation, helloBytes.data() + 5,
                                    helloBytes.size() - 5, true);
    writeSeed("websocket_frame", "fragmented", fragments);
}

TEST_F(RecordStream, H265Play) {
    startNode([](nodesim::Options& options) { options.codec = nodesim::CodecOption::H265; });
    rivulet::IConnection* connection = connect(true);
    ASSERT_NE(connection, nullptr);
    startMedia(connection);
    advanceFrames(connection, 5);
    writeFrames(connection, "video_h265", "h265");
}

}  // namespace

namespace {

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// GIF, which Qt reads but does not write: a four-colour picture whose codes stay three bits wide,
// a clear code before every two pixels keeping the code table from growing.
QByteArray gif(const QImage& image, const QVector<QRgb>& palette) {
    QByteArray out = "GIF89a";
    const auto word = [&](int value) { out += char(value & 0xff), out += char(value >> 8); };
    word(image.width());
    word(image.height());
    out += char(0x81), out += char(0), out += char(0);  // a global table of 4 colours
    for (QRgb colour : palette) {
        out += char(qRed(colour)), out += char(qGreen(colour)), out += char(qBlue(colour));
    }
    out += char(0x2c);
    word(0), word(0), word(image.width()), word(image.height());
    out += char(0);
    out += char(2);  // minimum code size: clear 4, end 5
    QByteArray codes;
    uint32_t bits = 0;
    int count = 0;
    const auto put = [&](int code) {
        bits |= uint32_t(code) << count;
        for (count += 3; count >= 8; count -= 8, bits >>= 8) {
            codes += char(bits & 0xff);
        }
    };
    for (int i = 0; i < image.width() * image.height(); ++i) {
        if (i % 2 == 0) {
            put(4);
        }
        put(palette.indexOf(image.pixel(i % image.width(), i / image.width())));
    }
    put(5);
    if (count > 0) {
        codes += char(bits & 0xff);
    }
    for (int at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        out += char(block.size()) + block;
    }
    out += char(0);
    out += ';';
    return out;
}

// A small picture of the game in a file format the client reads.
QByteArray picture(const char* format) {
    const QVector<QRgb> palette = {qRgb(24, 40, 96), qRgb(230, 180, 40), qRgb(255, 255, 255), qRgb(0, 0, 0)};
    // Small, so that a mutation lands in the header as often as in the pixels.
    QImage image(12, 8, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(palette[0]));
    painter.fillRect(QRect(2, 2, 6, 4), QColor(palette[1]));
    painter.end();
    if (std::string(format) == "GIF") {
        const QByteArray bytes = gif(image, palette);
        EXPECT_EQ(QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32), image);
        return bytes;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

QByteArray invoke(const char* function, const QByteArray& params) {
    return compact({{"f", function}, {"p", QString::fromUtf8(params)}});
}

}  // namespace

// The in-game SDK's side of a session: its calls, its stored data and pictures in parts, sent by
// the node enciphered with the deployment's channel key, joined and deciphered as they arrived.
TEST_F(RecordStream, GameDataPlayWithTheGamesCallsAndPictures) {
    int argc = 1;
    char name[] = "fuzz_record_stream";
    char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::string key = nodesim::sdk::readKey(NIMBRA_SOURCE_DIR "/deployment/deployment.ini");
    ASSERT_EQ(key.size(), nodesim::sdk::kKeyBytes);

    std::vector<QByteArray> plain;
    int index = 0;
    const auto add = [&](const char* function, const QByteArray& params) {
        plain.push_back(compact({{"f", function}, {"i", ++index}, {"p", QString::fromUtf8(params)}}));
    };
    add("invoke", invoke("Init", "{}"));
    add("invoke", invoke("login_login", "{}"));
    add("invoke", invoke("login_will_enter_game", R"({"role_id":"42","server_id":"s1"})"));
    add("invoke", invoke("all_set_language", "zh-cn"));
    add("invoke", invoke("login_get_product_list", R"({"product_ids":["p1","p2"]})"));
    add("invoke", invoke("login_pay", R"({"amount":600,"product_id":"p1","currency":"CNY"})"));
    add("invoke", invoke("notice_show_pop_image", "{}"));
    add("invoke", invoke("info_get_cps", ""));
    add("invoke", invoke("login_open_user_center", ""));
    add("invoke_return", invoke("info_get_app_key", ""));
    add("cloud_set_data", R"({"volume":"7","quality":"high"})");
    add("cloud_get_data", "volume");
    add("webview", invoke("open", R"({"url":"https://127.0.0.1/notice","title":"notice"})"));
    // Each picture in parts of its Base64 text, the PNG in three sent last part first.
    const char* const formats[] = {"PNG", "JPG", "GIF", "BMP"};
    for (const char* format : formats) {
        const QByteArray base64 = picture(format).toBase64();
        const int total = std::string(format) == "PNG" ? 3 : 1;
        const int step = (base64.size() + total - 1) / total;
        for (int part = total; part >= 1; --part) {
            add("cloud_transmit_data", compact({{"name", QString("shot-") + format},
                                                {"part", part},
                                                {"total", total},
                                                {"data", QString::fromLatin1(base64.mid((part - 1) * step, step))}}));
        }
    }
    add("invoke", invoke("login_logout", "{}"));

    startNode([&](nodesim::Options& options) { options.gameDataKey = key; });
    rivulet::IConnection* connection = connectWithRequest();
    ASSERT_NE(connection, nullptr);
    const size_t before = log_.of(connection->id(), Event::TcpData).size();
    for (const QByteArray& message : plain) {
        ASSERT_TRUE(node_->sendSdkMessage(message.toStdString()));
    }
    ASSERT_TRUE(log_.waitForCount(connection->id(), Event::TcpData, before + plain.size()));

    // The payloads as the client's core hands them on, one message per packet here.
    std::vector<std::string> payloads;
    wirefly::GameDataChannel::Configs configs;
    configs.recv = [&](const uint8_t* bytes, int size) {
        common::SdkGameDataMessage message;
        ASSERT_TRUE(message.ParseFromArray(bytes, size));
        ASSERT_EQ(message.name(), nodesim::sdk::kChannelName);
        payloads.push_back(message.data());
    };
    wirefly::GameDataChannel channel(configs);
    const std::vector<Event> packets = log_.of(connection->id(), Event::TcpData);
    for (size_t i = before; i < packets.size(); ++i) {
        channel.onGameDataReceived(nodesim::test::packetOf(packets[i]));
    }
    ASSERT_EQ(payloads.size(), plain.size());

    std::string lines = "\x01";
    std::map<QString, std::vector<QByteArray>> pictureParts;
    std::map<QString, QByteArray> pictures;
    for (size_t i = 0; i < payloads.size(); ++i) {
        lines += payloads[i] + "\n";
        const std::string deciphered = nodesim::sdk::decrypt(payloads[i], key);
        ASSERT_EQ(QByteArray::fromStdString(deciphered), plain[i]);
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(deciphered)).object();
        const QString function = object.value("f").toString();
        writeSeed("game_data", std::to_string(i + 1) + "-" + function.toStdString(), std::string(1, '\0') + deciphered);
        if (function == "cloud_transmit_data") {
            const QByteArray p = object.value("p").toString().toUtf8();
            const QJsonObject part = QJsonDocument::fromJson(p).object();
            pictureParts[part.value("name").toString()].push_back(p);
            pictures[part.value("name").toString()].prepend(part.value("data").toString().toLatin1());
        }
    }
    writeSeed("game_data", "payloads", lines);
    for (const auto& [shot, texts] : pictureParts) {
        QByteArray seed = "\x01";
        for (const QByteArray& text : texts) {
            seed += text + "\n";
        }
        seed.chop(1);
        writeSeed("game_picture", "parts-" + shot.toStdString(), seed.toStdString());
        const std::string file = std::string(1, '\0') + QByteArray::fromBase64(pictures[shot]).toStdString();
        writeSeed("game_picture", shot.toStdString(), file);
        // The QR page decodes an app icon of any format the client reads, as it does the game's pictures.
        writeSeed("qr_login", "icon-" + shot.toStdString(), file);
    }
}

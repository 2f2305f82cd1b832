/*
 * Exercises the websocket codec from both ends: frames built by appendFrame are fed to a
 * FrameReader, and the opening handshake texts are built, parsed and checked. Round trips alone
 * could hide an error shared by writer and reader, so fixed byte strings and the RFC's accept key
 * anchor them to the standard. A reader is stateful: it keeps partial frames and open fragments
 * between feeds, appends finished messages to the caller's vector, and returns 0 or the close code
 * of a violation.
 */
#include "wirefly/websocket_frame.h"

#include <gtest/gtest.h>

#include <memory>

namespace ws = wirefly::websocket;

namespace {

// The mask is fixed so that the bytes are the same on every run; a null mask is what makes
// appendFrame write an unmasked frame.
std::string frame(uint8_t opcode, const std::string& payload, bool fin = true, bool masked = false) {
    const uint8_t mask[4] = {0x11, 0x22, 0x33, 0x44};
    std::string out;
    ws::appendFrame(out, opcode, payload.data(), payload.size(), fin, masked ? mask : nullptr);
    return out;
}

// Feeds from a heap block of exactly the input's size.
uint16_t feedExact(ws::FrameReader& reader, const std::string& bytes, std::vector<ws::Message>& out) {
    // An exact block puts any read past the input outside the allocation, where a memory checker
    // can see it. Empty input still gets one byte, so the pointer is real while the length passed
    // on stays 0.
    std::unique_ptr<char[]> block(new char[bytes.size() ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), block.get());
    return reader.feed(block.get(), bytes.size(), out);
}

TEST(WebsocketFrameTest, FramesOfEveryLengthFormRoundTripMaskedAndNot) {
    // The sizes sit on both sides of each change of length form: 125 is the last that fits the
    // 7-bit field, 126 and 65535 bound the 16-bit form, and 65536 is the first to need 64 bits.
    for (size_t size : {size_t(0), size_t(125), size_t(126), size_t(65535), size_t(65536), size_t(1) << 20}) {
        std::string payload(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            // Multiplying by 7 walks through all 256 byte values before repeating, so lost,
            // shifted or wrongly unmasked bytes show up in the comparison.
            payload[i] = char(i * 7);
        }
        for (bool masked : {false, true}) {
            const std::string bytes = frame(ws::kBinary, payload, true, masked);
            // Two fixed bytes, plus 2 or 8 for an extended length. A masked payload of 126 bytes
            // thus gives 4 + 4 + 126 = 134 bytes.
            const size_t header = size < 126 ? 2 : size <= 0xFFFF ? 4 : 10;
            EXPECT_EQ(bytes.size(), header + (masked ? 4 : 0) + size);
            // The flag tells the reader whether incoming frames must be masked, so it has to match
            // how the frame was built.
            ws::FrameReader reader(masked);
            std::vector<ws::Message> out;
            ASSERT_EQ(feedExact(reader, bytes, out), 0) << size;
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].opcode, ws::kBinary);
            // Compared inside EXPECT_TRUE so that a failure doesn't print payloads of up to 1 MiB.
            EXPECT_TRUE(out[0].payload == payload) << size << " masked " << masked;
        }
    }
}

// The bytes on the wire, against the examples of RFC 6455 (section 5.7): a reader built from the
// same code would accept a frame masked or laid out wrongly in the same way.
TEST(WebsocketFrameTest, TheWireBytesAreTheStandardsExamples) {
    const uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
    struct Case {
        const char* what;
        uint8_t opcode;
        std::string payload;
        const uint8_t* mask;
        std::string expected;
    };
    // Lengths are passed to std::string because a literal with a zero byte, such as the 256-byte
    // header, would otherwise be cut there. In the masked text 0x81 is the final bit plus opcode
    // 1, 0x85 is the mask bit plus length 5, and the first payload byte is 'H' 0x48 ^ 0x37 = 0x7f.
    const Case cases[] = {
        {"unmasked text", ws::kText, "Hello", nullptr, std::string("\x81\x05Hello", 7)},
        {"masked text", ws::kText, "Hello", key,
         std::string("\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58", 11)},
        {"256 bytes, unmasked", ws::kBinary, std::string(256, 'x'), nullptr,
         std::string("\x82\x7e\x01\x00", 4) + std::string(256, 'x')},
    };
    for (const Case& c : cases) {
        std::string out;
        ws::appendFrame(out, c.opcode, c.payload.data(), c.payload.size(), true, c.mask);
        EXPECT_TRUE(out == c.expected) << c.what;
    }
}

TEST(WebsocketFrameTest, BytesMayArriveOneAtATimeAndFragmentsJoinAroundControlFrames) {
    // Five frames make three messages: the ping sits between the fragments "hel" and "lo ", which
    // the standard allows for control frames only.
    const std::string bytes = frame(ws::kText, "hel", false, true) + frame(ws::kPing, "p", true, true) +
                              frame(ws::kContinuation, "lo ", false, true) +
                              frame(ws::kContinuation, "world", true, true) +
                              frame(ws::kClose, ws::closePayload(1000, "bye"), true, true);
    ws::FrameReader reader(true);
    std::vector<ws::Message> out;
    // Each call delivers one byte, so headers, mask keys and payloads are all split, and the
    // reader must carry its state from call to call.
    for (char c : bytes) {
        ASSERT_EQ(reader.feed(&c, 1, out), 0);
    }
    ASSERT_EQ(out.size(), 3u);
    // The ping comes out first because it is complete while the text message is still waiting for
    // its last fragment.
    EXPECT_EQ(out[0].opcode, ws::kPing);
    EXPECT_EQ(out[0].payload, "p");
    EXPECT_EQ(out[1].opcode, ws::kText);
    EXPECT_EQ(out[1].payload, "hello world");
    EXPECT_EQ(out[2].opcode, ws::kClose);
    // The reader takes the two-byte code off the close payload, which leaves only the reason text
    // in payload.
    EXPECT_EQ(out[2].closeCode, 1000);
    EXPECT_EQ(out[2].payload, "bye");
}

TEST(WebsocketFrameTest, ViolationsCloseWithTheirCodeAndNothingLargeIsBuffered) {
    // Only the header is fed, with no payload behind it, so the refusal must come from the
    // announced length: 0x00800001 = 8388609.
    const std::string tooBigHeader =
        std::string("\x82\x7f\x00\x00\x00\x00\x00\x80\x00\x01", 10);  // 8 MiB + 1
    // Each half is 5 MiB and stays below 8 MiB; only the joined 10 MiB goes over, so the reader
    // has to count across fragments.
    const std::string half(5u << 20, 'h');
    struct Case {
        const char* what;
        bool masked;
        std::string bytes;
        uint16_t code;
    };
    // In RFC 6455 code 1002 is a protocol error and 1009 a message that is too big. The
    // reserved-bit case starts with 0xc2, which is the final bit 0x80, the first reserved bit 0x40
    // and opcode 2.
    const Case cases[] = {
        {"masked frame to a client", false, frame(ws::kBinary, "x", true, true), 1002},
        {"unmasked frame to a server", true, frame(ws::kBinary, "x"), 1002},
        {"reserved bit", false, std::string("\xc2\x01x", 3), 1002},
        {"unknown opcode", false, frame(3, "x"), 1002},
        {"long control frame", false, frame(ws::kPing, std::string(126, 'p')), 1002},
        {"fragmented control frame", false, frame(ws::kPing, "p", false), 1002},
        {"continuation without a start", false, frame(ws::kContinuation, "x"), 1002},
        {"new message inside a fragmented one", false, frame(ws::kText, "a", false) + frame(ws::kText, "b"),
         1002},
        {"length with the top bit", false, std::string("\x82\x7f\x80\x00\x00\x00\x00\x00\x00\x00", 10), 1002},
        {"announced length over the limit", false, tooBigHeader, 1009},
        {"fragments over the limit", false, frame(ws::kBinary, half, false) + frame(ws::kContinuation, half),
         1009},
        {"close with one byte", false, frame(ws::kClose, "x"), 1002},
        {"close with code 999", false, frame(ws::kClose, ws::closePayload(999)), 1002},
    };
    for (const Case& c : cases) {
        ws::FrameReader reader(c.masked);
        std::vector<ws::Message> out;
        EXPECT_EQ(feedExact(reader, c.bytes, out), c.code) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        // A violation is final: even a new frame gets the same code and yields no message. The 6
        // is the two-byte header plus the four letters of "late".
        EXPECT_EQ(reader.feed(frame(ws::kBinary, "late").data(), 6, out), c.code) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
}

TEST(WebsocketFrameTest, TheAcceptKeyIsTheRfcExample) {
    EXPECT_EQ(ws::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    const std::string key = ws::makeClientKey();
    // The protocol asks for a 16-byte nonce, and base64 turns 16 bytes into 24 characters
    // including padding.
    EXPECT_EQ(key.size(), 24u);
    // Two calls must give different keys, so a constant key would fail here.
    EXPECT_NE(key, ws::makeClientKey());
}

TEST(WebsocketFrameTest, UpgradeAnswersAreCheckedHeaderByHeader) {
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    // The line brings its own line end, so the single "\r\n" that the cases add after it is the
    // blank line ending the head.
    const std::string accept = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
    struct Case {
        const char* what;
        std::string head;
        bool accepted;
    };
    // Header names, the upgrade token and the connection list are matched without regard to case.
    // Status 1010 catches a check that only looks for the prefix "101", and the "another key"
    // answer is well formed but belongs to a different request.
    const Case cases[] = {
        {"the server's own answer", ws::upgradeResponse(key), true},
        {"other letter case and token list",
         "HTTP/1.1 101 OK\r\nupgrade: WebSocket\r\nconnection: keep-alive, Upgrade\r\n" + accept + "\r\n",
         true},
        {"status 200", "HTTP/1.1 200 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + accept + "\r\n",
         false},
        {"status 1010", "HTTP/1.1 1010 X\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + accept + "\r\n",
         false},
        {"no upgrade header", "HTTP/1.1 101 OK\r\nConnection: Upgrade\r\n" + accept + "\r\n", false},
        {"no connection upgrade",
         "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: close\r\n" + accept + "\r\n", false},
        {"wrong accept key", ws::upgradeResponse("another key"), false},
        {"no accept key", "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        ws::HttpHead head;
        // A complete head returns its length in bytes, here the whole text; this must hold before
        // head can be checked.
        ASSERT_EQ(ws::parseHttpHead(c.head.data(), c.head.size(), head), long(c.head.size())) << c.what;
        EXPECT_EQ(ws::checkUpgradeResponse(head, key), c.accepted) << c.what;
    }
    ws::HttpHead head;
    const std::string partial = "HTTP/1.1 101 OK\r\nUpgrade: web";
    // 0 means that the blank line has not arrived yet and more bytes are needed, while -1 means
    // that the head is refused for good.
    EXPECT_EQ(ws::parseHttpHead(partial.data(), partial.size(), head), 0);
    const std::string noColon = "HTTP/1.1 101 OK\r\nBroken header\r\n\r\n";
    EXPECT_EQ(ws::parseHttpHead(noColon.data(), noColon.size(), head), -1);
    // This head is also unfinished, but at over 9000 bytes it is refused instead of waited for,
    // which bounds what a caller has to collect.
    const std::string huge = "HTTP/1.1 101 OK\r\nX: " + std::string(9000, 'x');
    EXPECT_EQ(ws::parseHttpHead(huge.data(), huge.size(), head), -1);
}

TEST(WebsocketFrameTest, TheUpgradeRequestRefusesTextThatWouldChangeIt) {
    std::string request;
    ASSERT_TRUE(ws::upgradeRequest(request, "127.0.0.1", 7000, "/rivulet", "k", "", ""));
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(request.rfind("GET /rivulet HTTP/1.1\r\nHost: 127.0.0.1:7000\r\n", 0), 0u);
    EXPECT_NE(request.find("Sec-WebSocket-Key: k\r\n"), std::string::npos);
    EXPECT_EQ(request.find("Origin"), std::string::npos);
    // A space would split the request line, a line break would add a header, and a path must begin
    // with a slash.
    for (const char* path : {"/a b", "/a\r\nX: y", "rivulet"}) {
        EXPECT_FALSE(ws::upgradeRequest(request, "127.0.0.1", 7000, path, "k")) << path;
    }
    EXPECT_FALSE(ws::upgradeRequest(request, "host\r\nX: y", 7000, "/", "k"));
    // The optional text after the key is held to the same rule; a lone line feed is enough for a
    // refusal.
    EXPECT_FALSE(ws::upgradeRequest(request, "127.0.0.1", 7000, "/", "k", "o\n"));
}

}  // namespace

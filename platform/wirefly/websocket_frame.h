#pragma once

// The websocket (RFC 6455) frame codec and upgrade helpers, shared by the client of this library
// and by the test peers' servers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "wirefly/wirefly_export.h"

namespace wirefly::websocket {

constexpr size_t kMaxMessageSize = size_t(8) << 20;

enum Opcode : uint8_t {
    kContinuation = 0x0,
    kText = 0x1,
    kBinary = 0x2,
    kClose = 0x8,
    kPing = 0x9,
    kPong = 0xA,
};

enum CloseCode : uint16_t {
    kCloseNormal = 1000,
    kCloseGoingAway = 1001,
    kCloseProtocolError = 1002,
    kCloseNoStatus = 1005,
    kCloseTooBig = 1009,
};

// Appends one frame. With a mask key (client to server) the payload is masked with it.
WIREFLY_API void appendFrame(std::string& out, uint8_t opcode, const void* data, size_t length,
                             bool fin = true, const uint8_t* maskKey = nullptr);
// Payload of a close frame: the code, then the reason (cut to fit a control frame).
WIREFLY_API std::string closePayload(uint16_t code, const std::string& reason = std::string());

// A whole data message (fragments joined) or one control frame.
struct Message {
    uint8_t opcode = kBinary;
    std::string payload;
    uint16_t closeCode = kCloseNoStatus;  // close frames: the peer's code
};

// Cuts a byte stream into messages. Nothing is read past the bytes given, and nothing larger
// than the message limit is ever buffered: a frame that announces more fails at its header.
class WIREFLY_API FrameReader {
public:
    // A server reads masked frames (`masked` true), a client unmasked ones; the other kind is a
    // protocol error.
    explicit FrameReader(bool masked, size_t maxMessage = kMaxMessageSize);

    // Appends complete messages to `out` in order. Returns 0, or the close code of the first
    // violation (1002 protocol error, 1009 too big); after that the reader takes nothing more.
    uint16_t feed(const void* data, size_t length, std::vector<Message>& out);

private:
    uint16_t fail(uint16_t code);

    bool masked_;
    size_t maxMessage_;
    std::string buffer_;
    size_t offset_ = 0;
    std::string fragments_;
    uint8_t fragmentOpcode_ = 0;
    bool fragmenting_ = false;
    uint16_t failed_ = 0;
};

// Base64 of SHA-1(key + the RFC's GUID).
WIREFLY_API std::string acceptKey(const std::string& clientKey);
// Base64 of 16 random bytes.
WIREFLY_API std::string makeClientKey();

struct WIREFLY_API HttpHead {
    std::string startLine;
    std::vector<std::pair<std::string, std::string>> headers;
    // The first header of that name, in any letter case; null when absent.
    const std::string* header(const std::string& name) const;
};

// Parses an HTTP request or response head up to its empty line. Returns the head's length,
// 0 when more bytes are needed, -1 when malformed or longer than maxLength.
WIREFLY_API long parseHttpHead(const char* data, size_t length, HttpHead& head, size_t maxLength = 8192);
// True when the comma-separated header value holds the token, in any letter case.
WIREFLY_API bool headerHasToken(const std::string& value, const std::string& token);

// The client's upgrade request. False when host, path, origin or subprotocol hold characters
// that would change the request (control characters, spaces in the path).
WIREFLY_API bool upgradeRequest(std::string& out, const std::string& host, uint16_t port,
                                const std::string& path, const std::string& key,
                                const std::string& origin = std::string(),
                                const std::string& subprotocol = std::string());
// The server's 101 answer to a request carrying `clientKey`.
WIREFLY_API std::string upgradeResponse(const std::string& clientKey);
// True when a server's head accepts the upgrade asked for with `clientKey`: status 101,
// Upgrade websocket, Connection upgrade, and the matching Sec-WebSocket-Accept.
WIREFLY_API bool checkUpgradeResponse(const HttpHead& head, const std::string& clientKey);

}  // namespace wirefly::websocket

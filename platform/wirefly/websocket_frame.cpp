/*
 * Builds and reads websocket frames and the HTTP upgrade that precedes them, working on byte
 * strings and never on a socket. In a handshake, upgradeRequest writes the client's head,
 * parseHttpHead cuts a received head out of the stream, and checkUpgradeResponse compares the
 * answer with the key that was sent. After that, appendFrame writes outgoing frames and
 * FrameReader::feed turns received bytes into messages. The reader keeps unfinished frames and
 * fragments between calls, so each connection needs its own, fed in the order of arrival.
 */
#include "wirefly/websocket_frame.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>

namespace wirefly::websocket {

namespace {

// Both ends must append exactly this text to the key, or their accept values differ and the
// upgrade is refused.
constexpr char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// The largest length the 7-bit field can state itself, since 126 and 127 announce a longer length
// field. Both closePayload and feed rely on it.
constexpr size_t kMaxControlPayload = 125;

// Every started group of 3 bytes gives 4 characters: 16 bytes give 24, a 20-byte digest gives 28.
// EVP_EncodeBlock also writes a terminating zero, which lands on the string's own terminator.
std::string base64(const unsigned char* data, size_t length) {
    std::string out(4 * ((length + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, int(length));
    out.resize(size_t(std::max(n, 0)));
    return out;
}

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts matter because std::tolower is undefined for negative char values.
bool equalsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) {
        ++begin;
    }
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Refuses control characters, CR and LF among them, so a text cannot end its header line and start
// another. Bytes from 0x80 up pass; without the cast they would be negative where char is signed
// and count as control characters.
bool safeHeaderText(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

// Accepts 1000 to 4999 except codes that may not appear in a close frame. 1005, for instance, only
// reports locally that the peer gave no code.
bool validCloseCode(uint16_t code) {
    if (code < 1000 || code >= 5000) {
        return false;
    }
    return code != 1004 && code != 1005 && code != 1006 && code != 1015;
}

}  // namespace

void appendFrame(std::string& out, uint8_t opcode, const void* data, size_t length, bool fin,
                 const uint8_t* maskKey) {
    // Room for the longest header: 2 fixed bytes, 8 of extended length and 4 of mask key.
    char head[14];
    size_t n = 0;
    head[n++] = char((fin ? 0x80 : 0x00) | (opcode & 0x0F));
    const uint8_t maskBit = maskKey ? 0x80 : 0x00;
    // The shortest length form that fits is used. A length of 5 is stored directly; 300 (0x012C)
    // becomes 126, 0x01, 0x2C; 70000 takes 127 and eight bytes, highest first.
    if (length < 126) {
        head[n++] = char(maskBit | uint8_t(length));
    } else if (length <= 0xFFFF) {
        head[n++] = char(maskBit | 126);
        head[n++] = char(length >> 8);
        head[n++] = char(length & 0xFF);
    } else {
        head[n++] = char(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            head[n++] = char((uint64_t(length) >> shift) & 0xFF);
        }
    }
    if (maskKey) {
        std::memcpy(head + n, maskKey, 4);
        n += 4;
    }
    out.append(head, n);
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!maskKey) {
        out.append(reinterpret_cast<const char*>(bytes), length);
        return;
    }
    // The frame goes behind what out already holds, so the masked bytes start after the old
    // content and the new header.
    const size_t start = out.size();
    out.resize(start + length);
    char* masked = &out[0] + start;
    // Four bytes at a time: the key repeats every four.
    uint32_t key;
    // Key and data are both loaded with memcpy, which avoids unaligned access and gives the same
    // result in either byte order.
    std::memcpy(&key, maskKey, 4);
    size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        uint32_t chunk;
        std::memcpy(&chunk, bytes + i, 4);
        chunk ^= key;
        std::memcpy(masked + i, &chunk, 4);
    }
    // The last 0 to 3 bytes. i is a multiple of four here, so i & 3 carries on at the right key
    // byte.
    for (; i < length; ++i) {
        masked[i] = char(bytes[i] ^ maskKey[i & 3]);
    }
}

std::string closePayload(uint16_t code, const std::string& reason) {
    std::string payload;
    payload.push_back(char(code >> 8));
    payload.push_back(char(code & 0xFF));
    // Two bytes are taken by the code, which leaves 123 for the reason.
    payload += reason.substr(0, kMaxControlPayload - 2);
    return payload;
}

FrameReader::FrameReader(bool masked, size_t maxMessage) : masked_(masked), maxMessage_(maxMessage) {}

// Makes the failure permanent: a nonzero failed_ turns away every later feed, because the frame
// boundaries are lost once a header is refused. Input held so far is dropped.
uint16_t FrameReader::fail(uint16_t code) {
    failed_ = code;
    buffer_.clear();
    fragments_.clear();
    offset_ = 0;
    return code;
}

// Each round handles one frame from offset_. A break means the frame is incomplete: offset_ stays
// at its start and the next call reads the header again. Messages finished before a violation
// remain in out, so a caller can find both messages and an error code.
uint16_t FrameReader::feed(const void* data, size_t length, std::vector<Message>& out) {
    if (failed_) {
        return failed_;
    }
    buffer_.append(static_cast<const char*>(data), length);
    for (;;) {
        const auto* p = reinterpret_cast<const uint8_t*>(buffer_.data()) + offset_;
        const size_t available = buffer_.size() - offset_;
        if (available < 2) {
            break;
        }
        const bool fin = p[0] & 0x80;
        const uint8_t opcode = p[0] & 0x0F;
        if (p[0] & 0x70) {
            return fail(kCloseProtocolError);  // no extension was negotiated
        }
        const bool isMasked = p[1] & 0x80;
        if (isMasked != masked_) {
            return fail(kCloseProtocolError);
        }
        // Control opcodes have the high bit of the four set. The test below admits 0 to 2 and 8 to
        // 10.
        const bool control = opcode >= 0x8;
        if (!(opcode <= kBinary || (opcode >= kClose && opcode <= kPong))) {
            return fail(kCloseProtocolError);
        }
        size_t header = 2;
        uint64_t payloadLength = p[1] & 0x7F;
        if (payloadLength == 126) {
            if (available < 4) {
                break;
            }
            payloadLength = (uint64_t(p[2]) << 8) | p[3];
            header = 4;
        } else if (payloadLength == 127) {
            if (available < 10) {
                break;
            }
            payloadLength = 0;
            for (int i = 0; i < 8; ++i) {
                payloadLength = (payloadLength << 8) | p[2 + i];
            }
            // The protocol requires the top bit of a 64-bit length to be zero.
            if (payloadLength >> 63) {
                return fail(kCloseProtocolError);
            }
            header = 10;
        }
        // Control frames may arrive between the fragments of a data message, so they must be whole
        // and short.
        if (control && (!fin || payloadLength > kMaxControlPayload)) {
            return fail(kCloseProtocolError);
        }
        if (!control) {
            // A continuation needs a started message, and a new data opcode may not begin before
            // the started one has ended.
            if (opcode == kContinuation && !fragmenting_) {
                return fail(kCloseProtocolError);
            }
            if (opcode != kContinuation && fragmenting_) {
                return fail(kCloseProtocolError);
            }
            // The limit covers the joined message, not the single frame. With a limit of 100 and
            // 60 bytes collected, a frame of 41 fails. The subtraction cannot wrap, because
            // collected fragments have passed this same test.
            const size_t already = fragmenting_ ? fragments_.size() : 0;
            if (payloadLength > maxMessage_ - already) {
                return fail(kCloseTooBig);
            }
        }
        const size_t maskLength = isMasked ? 4 : 0;
        // Reached only after the header checks, so a bad or oversized frame fails without waiting
        // for its payload.
        if (available < header + maskLength + payloadLength) {
            break;
        }
        const uint8_t* mask = p + header;
        const uint8_t* payload = p + header + maskLength;
        std::string bytes(reinterpret_cast<const char*>(payload), size_t(payloadLength));
        if (isMasked) {
            for (size_t i = 0; i < bytes.size(); ++i) {
                bytes[i] = char(uint8_t(bytes[i]) ^ mask[i & 3]);
            }
        }
        offset_ += header + maskLength + size_t(payloadLength);

        if (control) {
            Message message;
            message.opcode = opcode;
            if (opcode == kClose) {
                // A close payload is either empty or starts with a two-byte code. When empty,
                // closeCode keeps its default, kCloseNoStatus.
                if (bytes.size() == 1) {
                    return fail(kCloseProtocolError);
                }
                if (bytes.size() >= 2) {
                    // Highest byte first: 0x03, 0xE8 gives 1000. The code is then removed so that
                    // payload holds only the reason.
                    message.closeCode = uint16_t((uint8_t(bytes[0]) << 8) | uint8_t(bytes[1]));
                    if (!validCloseCode(message.closeCode)) {
                        return fail(kCloseProtocolError);
                    }
                    bytes.erase(0, 2);
                }
            }
            message.payload = std::move(bytes);
            out.push_back(std::move(message));
            // Leaves the fragment state alone, so a data message interrupted by a ping continues
            // afterwards.
            continue;
        }
        if (opcode != kContinuation) {
            // Only the first frame names the type; continuations carry opcode 0, so it is kept for
            // the finished message.
            fragmentOpcode_ = opcode;
            fragments_.clear();
        }
        fragments_ += bytes;
        fragmenting_ = !fin;
        if (fin) {
            Message message;
            message.opcode = fragmentOpcode_;
            // The swap hands over the joined text without a copy and leaves fragments_ empty.
            message.payload.swap(fragments_);
            out.push_back(std::move(message));
        }
    }
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        // Handled bytes are removed late, to avoid moving the rest after every frame. With 100000
        // of 150000 bytes handled, the remaining 50000 move to the front; with 100000 of 300000
        // they wait.
        offset_ = 0;
    } else if (offset_ > 65536 && offset_ * 2 > buffer_.size()) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    return 0;
}

std::string acceptKey(const std::string& clientKey) {
    const std::string text = clientKey + kGuid;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return base64(digest, sizeof(digest));
}

std::string makeClientKey() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
        // Used when OpenSSL gives no random bytes, so a key is produced either way.
        std::random_device device;
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(device());
        }
    }
    return base64(bytes, sizeof(bytes));
}

// The pointer refers into headers and is valid only while that vector stays unchanged.
const std::string* HttpHead::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsNoCase(key, name)) {
            return &value;
        }
    }
    return nullptr;
}

// Works in two steps: find the empty line, then split what lies before it. head is assigned only
// on success, and bytes after the returned length belong to whatever follows the head, such as
// first frames.
long parseHttpHead(const char* data, size_t length, HttpHead& head, size_t maxLength) {
    const size_t scan = std::min(length, maxLength);
    const char* end = nullptr;
    // Starts at 3 because the test looks back three bytes for CR LF CR LF.
    for (size_t i = 3; i < scan; ++i) {
        if (data[i] == '\n' && data[i - 1] == '\r' && data[i - 2] == '\n' && data[i - 3] == '\r') {
            end = data + i + 1;
            break;
        }
    }
    if (!end) {
        // With maxLength bytes present and no end among them, more input cannot help.
        return length >= maxLength ? -1 : 0;
    }
    HttpHead parsed;
    const char* line = data;
    bool first = true;
    while (line < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        // Each line must end in CR LF. The lineEnd == line test comes first so that lineEnd[-1]
        // stays within the line.
        if (!lineEnd || lineEnd == line || lineEnd[-1] != '\r') {
            return -1;
        }
        const std::string text(line, size_t(lineEnd - 1 - line));
        line = lineEnd + 1;
        if (text.empty()) {
            break;
        }
        if (!safeHeaderText(text)) {
            return -1;
        }
        if (first) {
            parsed.startLine = text;
            first = false;
            continue;
        }
        // Splits at the first colon only, so "Host: a:80" gives the value "a:80".
        const size_t colon = text.find(':');
        if (colon == std::string::npos || colon == 0) {
            return -1;
        }
        parsed.headers.emplace_back(trim(text.substr(0, colon)), trim(text.substr(colon + 1)));
    }
    // Only the empty line was found, without a start line.
    if (first) {
        return -1;
    }
    head = std::move(parsed);
    return long(end - data);
}

// Compares whole list items, not substrings. For "keep-alive, Upgrade" and "upgrade", the first
// item ends at the comma at 10 and differs; the second runs from 11 to 19 and matches once
// trimmed.
bool headerHasToken(const std::string& value, const std::string& token) {
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) {
            comma = value.size();
        }
        if (equalsNoCase(trim(value.substr(start, comma - start)), token)) {
            return true;
        }
        start = comma + 1;
    }
    return false;
}

// Tests everything before it assigns out, so a refusal leaves out as it was. An empty path asks
// for "/"; an empty origin or subprotocol leaves its header out.
bool upgradeRequest(std::string& out, const std::string& host, uint16_t port, const std::string& path,
                    const std::string& key, const std::string& origin, const std::string& subprotocol) {
    const std::string target = path.empty() ? "/" : path;
    if (target[0] != '/' || target.find(' ') != std::string::npos || !safeHeaderText(target) ||
        host.empty() || !safeHeaderText(host) || !safeHeaderText(origin) || !safeHeaderText(subprotocol)) {
        return false;
    }
    out = "GET " + target + " HTTP/1.1\r\n";
    out += "Host: " + host + ":" + std::to_string(port) + "\r\n";
    out += "Upgrade: websocket\r\n";
    out += "Connection: Upgrade\r\n";
    out += "Sec-WebSocket-Key: " + key + "\r\n";
    out += "Sec-WebSocket-Version: 13\r\n";
    if (!origin.empty()) {
        out += "Origin: " + origin + "\r\n";
    }
    if (!subprotocol.empty()) {
        out += "Sec-WebSocket-Protocol: " + subprotocol + "\r\n";
    }
    out += "\r\n";
    return true;
}

std::string upgradeResponse(const std::string& clientKey) {
    return "HTTP/1.1 101 Switching Protocols\r\n"
           "Upgrade: websocket\r\n"
           "Connection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           acceptKey(clientKey) + "\r\n\r\n";
}

bool checkUpgradeResponse(const HttpHead& head, const std::string& clientKey) {
    // "HTTP/1.1 101 ..."
    const size_t space = head.startLine.find(' ');
    // In "HTTP/1.1 101 X" the space is at 8, the status at 9 to 11, and position 12 must be a
    // space if present, so "1010" is refused.
    if (head.startLine.compare(0, 5, "HTTP/") != 0 || space == std::string::npos ||
        head.startLine.compare(space + 1, 3, "101") != 0 ||
        (head.startLine.size() > space + 4 && head.startLine[space + 4] != ' ')) {
        return false;
    }
    const std::string* upgrade = head.header("Upgrade");
    const std::string* connection = head.header("Connection");
    const std::string* accept = head.header("Sec-WebSocket-Accept");
    // The accept value is compared exactly because letter case matters in base64.
    return upgrade && equalsNoCase(*upgrade, "websocket") && connection &&
           headerHasToken(*connection, "upgrade") && accept && *accept == acceptKey(clientKey);
}

}  // namespace wirefly::websocket

/*
 * Turns the ping records of the core and a bandwidth into a dispatcher::Node, and prints that as
 * JSON. build copies record by record and passes each fixed-size text through fixedText, which
 * finds its end, and validUtf8, which repairs it. toText hands the result to ProtoJson.
 */
#include "support/NodeMeasurement.h"

#include <cstring>
#include <string>

#include "api/ping_test_result.h"
#include "support/ProtoJson.h"

namespace NodeMeasurement {

namespace {

// Copies well-formed UTF-8 and puts U+FFFD in place of every ill-formed part.
std::string validUtf8(const unsigned char* s, std::size_t size) {
    std::string out;
    out.reserve(size);
    std::size_t i = 0;
    while (i < size) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // Stays 0 for bytes that cannot start a sequence (0x80 to 0xC1, 0xF5 to 0xFF), which are
        // then replaced one by one.
        std::size_t length = 0;
        // Bounds for the second byte only; later bytes may be anything from 0x80 to 0xBF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
            high = c == 0xED ? 0x9F : 0xBF;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        }
        // Counts the bytes that fit, the first included, so the outer loop moves on by at least
        // one.
        std::size_t good = 1;
        while (good < length && i + good < size) {
            const unsigned char b = s[i + good];
            if (b < (good == 1 ? low : 0x80) || b > (good == 1 ? high : 0xBF)) {
                break;
            }
            ++good;
        }
        if (length != 0 && good == length) {
            out.append(reinterpret_cast<const char*>(s + i), length);
        } else {
            out.append("\xEF\xBF\xBD");
        }
        // Skips only what fitted. For E2 82 41 the first two bytes become one U+FFFD, and 41 is
        // read afresh as "A".
        i += good;
    }
    return out;
}

// N comes from the array type, so a text that fills its array without a terminator is not read
// beyond it.
template <std::size_t N>
std::string fixedText(const char (&text)[N]) {
    return validUtf8(reinterpret_cast<const unsigned char*>(text), strnlen(text, N));
}

}  // namespace

dispatcher::Node build(unsigned bandwidth, const corvell::PingTestResult* records, std::size_t count) {
    dispatcher::Node node;
    // Converts to millions of bits per second: 2500000 becomes 2.5.
    node.set_bandwidth(static_cast<float>(bandwidth / 1000000.0));
    // Null records give a node without ping results, whatever count says.
    for (std::size_t i = 0; records && i < count; ++i) {
        const corvell::PingTestResult& record = records[i];
        dispatcher::PingResult* result = node.add_ping_results();
        result->set_ping_server_id(record.ping_server_id);
        result->set_display_name(fixedText(record.display_name));
        result->set_region_id(fixedText(record.region_id));
        result->set_province_id(record.province_id);
        result->set_isp_type(record.isp_type);
        result->set_rtt(record.rtt);
        result->set_loss_rate(record.loss_rate);
        result->set_jitter(record.jitter);
        result->set_out_of_order(record.out_of_order);
        result->set_node_id(fixedText(record.node_id));
    }
    return node;
}

QByteArray toText(unsigned bandwidth, const corvell::PingTestResult* records, std::size_t count) {
    return ProtoJson::toJson(build(bandwidth, records, count));
}

}  // namespace NodeMeasurement

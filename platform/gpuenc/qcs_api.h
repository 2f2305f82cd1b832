#pragma once
// The QCS encoding runtime's interface as the engine's encoders call it: its two exports, the
// {context, table} objects it hands out, the entries of their tables, the identifiers and the
// layout of the encode-parameter record. The runtime (libQCS.so) is this system's stand-in.
#include <cstddef>
#include <cstdint>

#include "gpu/guid.h"

namespace qcsrt {

using Guid = gpu::Guid;
using Status = int32_t;

struct Version {
    uint32_t major = 0;
    uint16_t minor = 0;
    uint16_t patch = 0;
};

// Every object: entry N of table takes context first. Entries 0 to 2 are QueryInterface, add a
// reference and release.
struct Object {
    void* context = nullptr;
    void* const* table = nullptr;
};

// The exports.
using GetVersionFunction = Status (*)(Version* version);
// version: {uint32 major, uint32 minor} in one 64-bit value, minor in the high half.
using CreateInstanceFunction = Status (*)(uint64_t version, const Guid* iid, Object** out);

// Table entries.
namespace entry {
constexpr size_t kQueryInterface = 0;  // (ctx, const Guid* iid, Object** out)
constexpr size_t kAddRef = 1;          // (ctx) -> uint32_t
constexpr size_t kRelease = 2;         // (ctx) -> uint32_t
constexpr size_t kWrapTexture = 4;     // Core: (ctx, const uint8_t* description, uint64_t, Object** frame)
constexpr size_t kEncodeFrameInit = 3; // Encode: (ctx, const uint8_t* record)
constexpr size_t kEncodeFrameExt = 4;  // Encode: (ctx, Object* frame)
constexpr size_t kGetBitstream = 5;    // Encode: (ctx, Object** bitstream)
constexpr size_t kDynamicChange = 7;   // Encode: (ctx, const uint8_t* record)
constexpr size_t kGetEncodeParams = 8; // Encode: (ctx, uint8_t* record)
constexpr size_t kReadBitstream = 3;   // Bitstream: (ctx, const uint8_t** bytes, uint64_t* size)
constexpr size_t kSetUint16 = 21;      // Attributes, AttributesExt: (ctx, const Guid* key, uint16_t)
constexpr size_t kSetUint32 = 19;      // AttributesExt: (ctx, const Guid* key, uint32_t)
constexpr size_t kSetInt16 = 26;       // AttributesExt: (ctx, const Guid* key, int16_t)
constexpr size_t kCreateNewItem = 29;  // AttributesExt: (ctx, const Guid* key, uint32_t* index)
constexpr size_t kGetItem = 30;        // AttributesExt: (ctx, const Guid* key, uint32_t index, Object** item)
constexpr size_t kTableSize = 32;
}  // namespace entry

// Statuses of the stand-in beyond the caller's own.
constexpr Status kOk = 0;
constexpr Status kErrorInvalidArgument = -2;
constexpr Status kErrorNoInterface = -3;
constexpr Status kErrorNotInitialized = -4;
constexpr Status kErrorNoData = -5;
constexpr Status kErrorEncode = -6;

constexpr Guid kCoreId = {0xAA7B4421, 0x45EB, 0xA1B1, {0xBC, 0x4E, 0xAC, 0xB3, 0x3C, 0xD1, 0xD6, 0x06}};
constexpr Guid kEncodeId = {0x62970201, 0xAD25, 0x5E47, {0xA3, 0x4E, 0x35, 0xF3, 0xF5, 0x42, 0x17, 0xA6}};
constexpr Guid kAttributesExtId = {0xB5AE0FE9, 0x0BCB, 0x9746, {0x94, 0xF0, 0x10, 0x57, 0x95, 0x84, 0x9B, 0xF1}};
constexpr Guid kAttributesId = {0x02F9E510, 0x3EE3, 0x8848, {0x92, 0x1E, 0x78, 0xDD, 0x91, 0xEE, 0x39, 0x89}};
constexpr Guid kForcedPictureType = {0x0DE8CE11, 0x319D, 0x0145, {0x99, 0x45, 0x0A, 0xAC, 0x49, 0xD8, 0xD1, 0xA4}};
constexpr Guid kRegionContainer = {0xB8001855, 0x98E2, 0x4F45, {0x81, 0xE5, 0x1A, 0x21, 0x13, 0xC0, 0xF7, 0xAD}};
constexpr Guid kRegionContainerAttribute = {
    0x9BC11D7C, 0xE60C, 0x2142, {0xAF, 0x0F, 0x25, 0x93, 0x51, 0x14, 0x65, 0x32}};
constexpr Guid kRegionList = {0x545E8ECC, 0x19FF, 0x7242, {0xBD, 0x5B, 0x48, 0xFA, 0xA1, 0x29, 0xEF, 0x8E}};
constexpr Guid kRegionLeft = {0x7D668D44, 0x33ED, 0x2C4E, {0xA6, 0xBE, 0xFC, 0x82, 0x3F, 0x5B, 0x37, 0xA8}};
constexpr Guid kRegionTop = {0x9D67B34C, 0x242E, 0x2843, {0xAB, 0xDE, 0xE5, 0x18, 0x60, 0xA3, 0x3C, 0x62}};
constexpr Guid kRegionWidth = {0xF54870F1, 0x03B8, 0x3046, {0xB3, 0xFA, 0x23, 0x8D, 0xEF, 0x31, 0x5B, 0xBB}};
constexpr Guid kRegionHeight = {0xBB895462, 0xBFA4, 0x2C40, {0xB6, 0xF8, 0xB7, 0x02, 0x11, 0x80, 0x1C, 0x08}};
constexpr Guid kRegionQpDelta = {0x918D2C5C, 0xFD84, 0xB64D, {0xA8, 0xE8, 0xD4, 0x5F, 0xBB, 0x43, 0xCB, 0x4A}};

// The forced picture type of an IDR picture with its parameter sets.
constexpr uint16_t kPictureTypeIdr = 0xC1;

// The encode-parameter record: little-endian, no padding.
constexpr size_t kRecordSize = 292;
constexpr size_t kFrameDescriptionSize = 128;  // uint32 1 at 0, the texture pointer at 16
namespace record {
constexpr size_t kCodec = 0;          // uint32: 1 H.264, 2 H.265
constexpr size_t kRateKbps = 4;       // uint32: bits per second >> 10
constexpr size_t kMinQpIntra = 12;    // uint8 each
constexpr size_t kMaxQpIntra = 13;
constexpr size_t kMinQpP = 14;
constexpr size_t kMaxQpP = 15;
constexpr size_t kMinQpB = 16;
constexpr size_t kMaxQpB = 17;
constexpr size_t kFrameRate = 30;     // uint32
constexpr size_t kFourCc = 58;        // "BGR4"
constexpr size_t kAllocWidth = 62;    // uint32, multiples of 16
constexpr size_t kAllocHeight = 66;
constexpr size_t kWidth = 78;         // uint32
constexpr size_t kHeight = 82;
constexpr size_t kProfile = 86;       // uint32: 77 or 54
constexpr size_t kDevice = 110;       // 8 bytes: the gpu::Device11
constexpr size_t kCore = 226;         // 8 bytes: the Core object
constexpr size_t kFourCc2 = 234;
constexpr size_t kAllocWidth2 = 238;
constexpr size_t kAllocHeight2 = 242;
constexpr size_t kWidth2 = 254;
constexpr size_t kHeight2 = 258;
constexpr size_t kTail = 290;         // uint16: 0 or 16
}  // namespace record

inline uint32_t readU32(const uint8_t* p, size_t at) {
    return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
}
inline uint16_t readU16(const uint8_t* p, size_t at) {
    return uint16_t(p[at] | p[at + 1] << 8);
}
inline uint64_t readU64(const uint8_t* p, size_t at) {
    return uint64_t(readU32(p, at)) | uint64_t(readU32(p, at + 4)) << 32;
}
inline void writeU16(uint8_t* p, size_t at, uint16_t v) {
    p[at] = uint8_t(v);
    p[at + 1] = uint8_t(v >> 8);
}
inline void writeU32(uint8_t* p, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) {
        p[at + i] = uint8_t(v >> (8 * i));
    }
}
inline void writeU64(uint8_t* p, size_t at, uint64_t v) {
    writeU32(p, at, uint32_t(v));
    writeU32(p, at + 4, uint32_t(v >> 32));
}

}  // namespace qcsrt

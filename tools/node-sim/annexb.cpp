// Annex-B byte streams: NAL units, access units, the stream file reader and writer.

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "media.h"

namespace nodesim::media {

namespace {

// Finds NAL units by their start codes in one linear scan and builds everything else on that list:
// type checks, codec detection, access-unit splitting and cutting, and the stream file reader.
// Units and spans are offsets into the caller's buffer, so they hold only while that buffer is
// unchanged. For the reader, open() loads the whole file, settles the codec and stores the spans,
// and next() then copies out one access unit a call. Unit sizes leave out trailing zero bytes,
// while access-unit spans keep them.
struct Unit {
    size_t codeStart;  // first byte of its start code, a leading zero byte included
    size_t offset;     // first byte after the start code
    size_t size;
};

// Every NAL unit with where its start code begins. Data before the first start code is not a unit.
std::vector<Unit> scan(const uint8_t* data, size_t size) {
    std::vector<Unit> units;
    size_t i = 0;
    while (i + 3 <= size) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            // Takes the fourth byte of a long start code. In 00 00 00 01 65 the match comes at i =
            // 1, so codeStart is 0 and the unit's offset is 4.
            const size_t codeStart = i > 0 && data[i - 1] == 0 ? i - 1 : i;
            if (!units.empty()) {
                Unit& last = units.back();
                size_t end = codeStart;
                // Zeros before the next start code are padding, since a NAL unit does not end in a
                // zero byte. Stopping at the offset gives an empty unit size 0 instead of letting
                // the subtraction wrap.
                while (end > last.offset && data[end - 1] == 0)
                    --end;
                last.size = end - last.offset;
            }
            // The size stays 0 until the next start code, or the end of the data, shows where the
            // unit ends.
            units.push_back({codeStart, i + 3, 0});
            i += 3;
        } else {
            ++i;
        }
    }
    // No start code follows the last unit, so the end of the buffer closes it, with the same
    // trimming.
    if (!units.empty()) {
        Unit& last = units.back();
        size_t end = size;
        while (end > last.offset && data[end - 1] == 0)
            --end;
        last.size = end - last.offset;
    }
    return units;
}

size_t headerSize(Codec codec) {
    return codec == Codec::H264 ? 1 : 2;
}

// Reads the first byte without a check, so the unit must not be empty. H.264 keeps the type in the
// low five bits (0x65 gives 5, an IDR slice), H.265 in the six bits below the top one (0x40 gives
// 32, a VPS).
uint8_t typeOf(const uint8_t* nal, Codec codec) {
    return codec == Codec::H264 ? nal[0] & 0x1f : (nal[0] >> 1) & 0x3f;
}

// H.265 gives types 0 to 31 to coded picture data, reserved ones included.
bool isSlice(uint8_t type, Codec codec) {
    return codec == Codec::H264 ? type >= 1 && type <= 5 : type <= 31;
}

bool isAccessUnitDelimiter(uint8_t type, Codec codec) {
    return type == (codec == Codec::H264 ? 9 : 35);
}

// Non-slice units that may only come before the first slice of an access unit.
bool leadsAccessUnit(uint8_t type, Codec codec) {
    // SEI, parameter sets, the delimiter, and the prefix and reserved types. End of sequence, end
    // of stream and filler data (10 to 12) are left out because they follow the slices they belong
    // with.
    if (codec == Codec::H264)
        return (type >= 6 && type <= 9) || (type >= 14 && type <= 18);
    // Type 40, the suffix SEI, is missing on purpose of the rule: it belongs to the picture before
    // it and must not open a new access unit.
    return (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) ||
           (type >= 48 && type <= 55);
}

// first_mb_in_slice == 0 (H.264) or first_slice_segment_in_pic_flag (H.265): the first bit after the
// header is 1 in both.
bool startsPicture(const uint8_t* nal, size_t size, Codec codec) {
    // The size test comes first so that the byte after the header exists; a unit of only a header
    // never starts a picture.
    const size_t header = headerSize(codec);
    return size > header && (nal[header] & 0x80);
}

Error fail(ErrorCode code, std::string text) {
    Error error;
    error.code = code;
    error.text = std::move(text);
    return error;
}

}  // namespace

std::vector<NalUnit> nalUnits(const uint8_t* data, size_t size, Codec codec) {
    std::vector<NalUnit> result;
    for (const Unit& unit : scan(data, size)) {
        // Keeps typeOf from reading past an empty unit, and drops a one-byte H.265 unit, whose
        // header is incomplete.
        if (unit.size < headerSize(codec))
            continue;
        result.push_back({unit.offset, unit.size, typeOf(data + unit.offset, codec)});
    }
    return result;
}

bool isKeyFrame(const uint8_t* data, size_t size, Codec codec) {
    for (const NalUnit& nal : nalUnits(data, size, codec)) {
        // Type 5 is the H.264 IDR slice; 16 to 21 are the H.265 random access pictures (BLA, IDR
        // and CRA).
        if (codec == Codec::H264 ? nal.type == 5 : nal.type >= 16 && nal.type <= 21)
            return true;
    }
    return false;
}

bool hasParameterSets(const uint8_t* data, size_t size, Codec codec) {
    // H.264 has no VPS, so that condition counts as met from the start.
    bool vps = codec == Codec::H264, sps = false, pps = false;
    for (const NalUnit& nal : nalUnits(data, size, codec)) {
        if (codec == Codec::H264) {
            sps = sps || nal.type == 7;
            pps = pps || nal.type == 8;
        } else {
            vps = vps || nal.type == 32;
            sps = sps || nal.type == 33;
            pps = pps || nal.type == 34;
        }
    }
    return vps && sps && pps;
}

std::optional<Codec> detectCodec(const uint8_t* data, size_t size) {
    const std::vector<Unit> units = scan(data, size);
    // Two bytes are needed because the H.265 header is tested as a whole.
    if (units.empty() || units.front().size < 2)
        return std::nullopt;
    const uint8_t b0 = data[units.front().offset];
    const uint8_t b1 = data[units.front().offset + 1];
    // The top bit of the header must be 0 in both codecs.
    if (b0 & 0x80)
        return std::nullopt;
    // H.265: layer 0, a temporal id, and a parameter set, delimiter or prefix SEI first. None of these
    // two-byte headers is a valid first unit of an H.264 stream.
    const uint8_t hevcType = (b0 >> 1) & 0x3f;
    // Bytes 40 01 give type 32, layer 0 and a non-zero temporal field, so H.265. Bytes 67 42 fail
    // on the low bit of 0x67 and go on to the H.264 test, where the type is 7.
    const bool hevcHeader = (b0 & 1) == 0 && (b1 >> 3) == 0 && (b1 & 7) != 0;
    if (hevcHeader && ((hevcType >= 32 && hevcType <= 35) || hevcType == 39))
        return Codec::H265;
    const uint8_t avcType = b0 & 0x1f;
    if (avcType == 1 || (avcType >= 5 && avcType <= 9))
        return Codec::H264;
    // Comes after the H.264 test, so a leading H.265 slice counts only if its low five bits name
    // none of the H.264 types above. Bytes 2a 01 read as H.264 type 10, which is not listed, and
    // as H.265 type 21, which is accepted here.
    if (hevcHeader && hevcType <= 21)
        return Codec::H265;
    return std::nullopt;
}

std::vector<Span> splitAccessUnits(const uint8_t* data, size_t size, Codec codec) {
    std::vector<Span> spans;
    const std::vector<Unit> units = scan(data, size);
    if (units.empty())
        return spans;
    size_t start = 0;  // the first unit also takes any bytes before the first start code
    bool unitsInCurrent = false;
    bool sliceInCurrent = false;
    for (const Unit& unit : units) {
        // A unit too short to have a type decides nothing; its bytes stay in the span around it.
        if (unit.size < headerSize(codec))
            continue;
        const uint8_t* nal = data + unit.offset;
        const uint8_t type = typeOf(nal, codec);
        // For SPS, PPS, slice, slice, SPS, slice, where the second slice continues the first one's
        // picture, only the second SPS sets this, giving two spans. A delimiter needs just some
        // unit before it, the other leading units need a slice before them.
        bool begins = false;
        if (isSlice(type, codec))
            begins = sliceInCurrent && startsPicture(nal, unit.size, codec);
        else if (isAccessUnitDelimiter(type, codec))
            begins = unitsInCurrent;
        else if (leadsAccessUnit(type, codec))
            begins = sliceInCurrent;
        if (begins) {
            // Cutting at codeStart gives the whole start code to the new span. The spans touch
            // each other and together cover the buffer.
            spans.push_back({start, unit.codeStart - start});
            start = unit.codeStart;
            sliceInCurrent = false;
        }
        unitsInCurrent = true;
        sliceInCurrent = sliceInCurrent || isSlice(type, codec);
    }
    // The rest of the data, trailing zeros included, goes to the last span. Once scan has found a
    // unit there is thus at least one span.
    spans.push_back({start, size - start});
    return spans;
}

// Keeps the non-slice units whole and shortens each slice to its header and two bytes: 3 bytes in
// H.264, 4 in H.265. The unit types and their order survive while the picture data goes. Each unit
// gets a four-byte start code, whatever it had before.
std::vector<uint8_t> cutAccessUnit(const std::vector<uint8_t>& accessUnit, Codec codec) {
    static const uint8_t kStartCode[] = {0, 0, 0, 1};
    constexpr size_t kSliceBytesKept = 2;
    std::vector<uint8_t> out;
    for (const NalUnit& nal : nalUnits(accessUnit.data(), accessUnit.size(), codec)) {
        size_t keep = nal.size;
        if (isSlice(nal.type, codec))
            keep = std::min(nal.size, headerSize(codec) + kSliceBytesKept);
        out.insert(out.end(), kStartCode, kStartCode + sizeof kStartCode);
        out.insert(out.end(), accessUnit.begin() + nal.offset, accessUnit.begin() + nal.offset + keep);
    }
    return out;
}

// Clears the old state first, and the failing paths leave no units, so next() returns false after
// a failed open.
bool AnnexBReader::open(const std::string& path, Error& error, std::optional<Codec> codec) {
    bytes_.clear();
    units_.clear();
    position_ = 0;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = fail(ErrorCode::FileError, "cannot read stream file " + path + ": " + std::strerror(errno));
        return false;
    }
    // Checked before the resize below, so the file's size cannot ask for more memory than the
    // limit.
    if (!S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > kMaxStreamFileBytes) {
        error = fail(ErrorCode::FileError, "stream file " + path + " is not a regular file of at most " +
                                               std::to_string(kMaxStreamFileBytes >> 20) + " MiB");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes_.resize(static_cast<size_t>(info.st_size));
    if (!in ||
        !in.read(reinterpret_cast<char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()))) {
        error = fail(ErrorCode::FileError, "cannot read stream file " + path);
        bytes_.clear();
        return false;
    }
    // A codec named by the caller is taken without looking at the bytes; detection runs only when
    // none is given.
    const std::optional<Codec> found = codec ? codec : detectCodec(bytes_.data(), bytes_.size());
    if (!found) {
        error = fail(ErrorCode::InvalidStream,
                     "stream file " + path + " is not an H.264 or H.265 Annex-B stream");
        bytes_.clear();
        return false;
    }
    codec_ = *found;
    units_ = splitAccessUnits(bytes_.data(), bytes_.size(), codec_);
    if (units_.empty()) {
        error = fail(ErrorCode::InvalidStream, "stream file " + path + " holds no access unit");
        bytes_.clear();
        return false;
    }
    return true;
}

// At the end it returns false and leaves accessUnit as it was. Only open() moves the position back
// to the start.
bool AnnexBReader::next(std::vector<uint8_t>& accessUnit) {
    if (position_ >= units_.size())
        return false;
    const Span& span = units_[position_++];
    accessUnit.assign(bytes_.begin() + span.offset, bytes_.begin() + span.offset + span.size);
    return true;
}

bool writeAnnexBFile(const std::string& path, const std::vector<std::vector<uint8_t>>& accessUnits,
                     Error& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::vector<uint8_t>& unit : accessUnits)
        out.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
    // Closing flushes the last buffered bytes, so it must come before the test. Stream errors
    // stick, and one test covers the opening, the writes and the close.
    out.close();
    if (!out) {
        error = fail(ErrorCode::FileError, "cannot write stream file " + path);
        return false;
    }
    return true;
}

}  // namespace nodesim::media

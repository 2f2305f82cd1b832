#pragma once

// FFmpeg's software decoder for the node's streams, and a scaler that makes window-sized BGRX images,
// for tests that read the test picture back. Linking it also keeps libx265's own small leaks out of
// LeakSanitizer's report.

#include <cstdint>
#include <vector>

#include "media.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace nodesim::test {

// The h264 or hevc decoder opened as the client opens it: low delay, corrupt pictures shown, one thread.
class TestDecoder {
public:
    enum class Result { Picture, NoPicture, Error };

    explicit TestDecoder(media::Codec codec);
    ~TestDecoder();
    TestDecoder(const TestDecoder&) = delete;
    TestDecoder& operator=(const TestDecoder&) = delete;

    bool opened() const { return context_ != nullptr; }
    // Decodes one access unit; Picture when it gave one (then `picture` shows it).
    Result decode(const std::vector<uint8_t>& accessUnit);
    // The last picture; valid until the next decode.
    media::I420View picture() const;
    // Whether the decoder marked the last picture as damaged.
    bool pictureDamaged() const;

private:
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
};

// A BGRX image of `width` × `height` and the view on it.
struct BgrxImage {
    std::vector<uint8_t> bytes;
    media::BgrxView view;
};
// The picture scaled bilinearly to the size and turned into BGRX with BT.601 limited range.
BgrxImage toBgrx(const media::I420View& picture, int width, int height);
// The picture scaled bilinearly to the size, still I420.
media::I420Image scaled(const media::I420View& picture, int width, int height);

}  // namespace nodesim::test

#pragma once

// Scripted decoders and renderers for the presenters' steps, and a handler that records what the
// presenters report. Costs are spent on the manual clock, so a step's timing is exact.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvane_test_support.h"
#include "video/presenter/decoder/video_decoder.h"
#include "video/presenter/renderer/d3d_render.h"
#include "video/presenter/renderer/deprecated_d3d_render.h"
#include "video/presenter/video_presenter.h"

namespace orvane_test {

// The calls a presenter made, in order.
class PresenterEvents : public orvane::IVideoPresenterHandler {
public:
    struct Event {
        std::string name;
        uint64_t frameNumber = 0;
        unsigned int value = 0;  // decode ms, or the init failure's code
        std::string text;
        std::thread::id thread;
    };

    void onVideoFrameDecoded(uint64_t frameNumber, unsigned int decodeMs) override;
    void onVideoFrameRendered(uint64_t frameNumber) override;
    void onVideoFrameDecodeFailed(uint64_t frameNumber) override;
    void onVideoPresenterInitFailed(unsigned int code, const std::string& text) override;
    void onRenderQueueSkipped() override;

    std::vector<Event> events() const;
    std::vector<Event> named(const std::string& name) const;
    size_t count(const std::string& name) const { return named(name).size(); }
    // Frame numbers of the rendered frames, in order.
    std::vector<uint64_t> rendered() const;
    // Blocks until that many of the event have come (bounded; false on the bound).
    bool waitFor(const std::string& name, size_t count) const;

private:
    void add(Event event);
    mutable std::mutex mutex_;
    mutable std::condition_variable added_;
    std::vector<Event> events_;
};

// What a scripted decoder does: each decode takes the next step (the serial to answer, 0 for the
// next one, -1 for a failure, and its cost on the clock), or answers the next serial at no cost. Pictures
// carry their serial as their slice, so a renderer can tell which one it was given.
class DecodeScript {
public:
    explicit DecodeScript(ManualTime& time) : time_(time) {}
    struct Step {
        int64_t result;
        int64_t costUs;
    };
    void add(int64_t result, int64_t costUs = 0) { steps_.push_back(Step{result, costUs}); }
    void failNext(int n = 1);
    void costNext(int64_t costUs) { add(0, costUs); }

    int64_t decode(const std::vector<uint8_t>& bytes);
    orvane::DecodedPicture* frontFrame(int64_t serial);
    void popFrame(int64_t serial);
    // Forgets a picture as a reused slot would.
    void lose(int64_t serial) { held_.erase(serial); }

    const std::vector<int64_t>& pops() const { return pops_; }
    // The first byte of every frame decoded (tests number their frames by it).
    const std::vector<uint8_t>& firstBytes() const { return firstBytes_; }

private:
    ManualTime& time_;
    std::deque<Step> steps_;
    int64_t nextSerial_ = 1;
    std::map<int64_t, orvane::DecodedPicture> held_;
    std::vector<int64_t> pops_;
    std::vector<uint8_t> firstBytes_;
};

class ScriptedDecoder : public orvane::VideoDecoder {
public:
    explicit ScriptedDecoder(ManualTime& time) : script(time) {}
    bool init(const orvane::VideoDecoderConfiguration&) override { return true; }
    const orvane::VideoDecoderConfiguration* configuration() override { return &configuration_; }
    int64_t decode(const std::vector<uint8_t>& bytes) override { return script.decode(bytes); }
    bool mapToMemory(int64_t, std::vector<uint8_t>&) override { return false; }
    orvane::DecodedPicture* frontFrame(int64_t serial) override { return script.frontFrame(serial); }
    void popFrame(int64_t serial) override { script.popFrame(serial); }
    uint64_t frameCapacity() override { return 8; }

    DecodeScript script;

private:
    orvane::VideoDecoderConfiguration configuration_;
};

class ScriptedDeprecatedDecoder : public orvane::DeprecatedVideoDecoder {
public:
    explicit ScriptedDeprecatedDecoder(ManualTime& time) : script(time) {}
    bool init(const orvane::VideoDecoderConfiguration&) override { return true; }
    const orvane::VideoDecoderConfiguration* configuration() override { return &configuration_; }
    int64_t decode(const std::vector<uint8_t>& bytes) override { return script.decode(bytes); }
    orvane::DecodedPicture* frontFrame(int64_t serial) override { return script.frontFrame(serial); }
    void popFrame(int64_t serial) override { script.popFrame(serial); }
    uint64_t frameCapacity() override { return capacity; }

    DecodeScript script;
    uint64_t capacity = 20;

private:
    orvane::VideoDecoderConfiguration configuration_;
};

// The renderers' calls: "render <serial>", "watermark <w>x<h> <first byte>", "super resolution <0|1>".
struct RenderTrace {
    std::vector<std::string> calls;
    std::vector<int64_t> renderedSerials() const;
};

class ScriptedRender : public orvane::D3dRender {
public:
    explicit ScriptedRender(ManualTime& time) : time_(time) {}
    bool init(const orvane::RenderConfiguration&) override { return true; }
    void uninit() override {}
    void setSuperResolution(bool on) override;
    bool render(void* surface, uint32_t width, uint32_t height, uint64_t slice) override;
    void* device() override { return nullptr; }
    void* deviceContext() override { return nullptr; }
    bool readyToPresent() override { return ready; }
    std::string deviceInfo() const override { return "scripted device"; }
    void setWatermark(unsigned width, unsigned height, const unsigned char* pixels) override;

    RenderTrace trace;
    bool ready = true;
    bool succeed = true;
    int64_t costUs = 0;

private:
    ManualTime& time_;
};

class ScriptedDeprecatedRender : public orvane::DeprecatedD3dRender {
public:
    explicit ScriptedDeprecatedRender(ManualTime& time) : time_(time) {}
    bool init(const orvane::RenderConfiguration&) override { return true; }
    void uninit() override {}
    bool render(void* surface, uint32_t width, uint32_t height, uint64_t slice) override;
    void* device() override { return nullptr; }
    void* deviceContext() override { return nullptr; }
    int32_t refreshRate() override { return rate; }
    // The first multiple of 1 000 000 / rate after now, offset by vsyncPhase.
    int64_t nextVsyncTime(int64_t now) override;
    bool fullScreen() const override { return full; }
    std::string deviceInfo() const override { return "scripted older device"; }

    RenderTrace trace;
    std::vector<int64_t> renderTimes;  // when each render began
    int32_t rate = 60;
    bool full = false;
    int64_t costUs = 0;
    int64_t vsyncPhase = 0;

private:
    ManualTime& time_;
};

// An encoded frame whose one byte is its number (what the scripted decoders remember).
orvane::IVideoPresenter::EncodedFrame numberedFrame(uint64_t number, int64_t timestamp = 0,
                                                    int64_t sendTime = 0);

}  // namespace orvane_test

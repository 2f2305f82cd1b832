/*
 * Starts, sets up and stops the thread on which a presenter makes and uses its renderer and
 * decoder. init launches that thread and blocks on a promise; the thread runs the presenter's
 * initDevice, answers the promise, and then either stays in the presenter's loop or releases what
 * it made and ends. stopThread lowers the running flag, interrupts the sleep and joins. The state
 * lives in the Presenter passed in, and deviceInfo and dumpNextFrame touch its renderer only under
 * renderGuard_.
 */
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "gpu/d3d9.h"
#include "log.h"
#include "video/presenter/presenter_support.h"
#include "video/presenter/renderer/d3d_render.h"

namespace orvane {

// The device thread's start, set-up and end, alike in both presenters. Presenter::Devices names
// the renderer and decoder classes to make, the presenter's name for the log records ("kName")
// and the steps that differ: loop (the device thread's work), noDevice (no adapter gave a working
// pair) and installed (after the pair is chosen).
template <class Presenter>
class PresenterDevice {
    using Devices = typename Presenter::Devices;

public:
    // Blocks the caller until the device thread has finished its set-up. When a thread is already
    // running, it returns false without touching it or calling the handler; a failed set-up is
    // cleaned up first and then reported to the handler on the calling thread.
    static bool init(Presenter& p, const VideoDecoderConfiguration& configuration) {
        static const std::string fn = std::string(Devices::kName) + "::init";
        if (p.deviceThread_ && p.deviceThread_->joinable()) {
            ORVANE_LOG_AS(fn.c_str(), kLogError, "presenter already initialized.");
            return false;
        }
        // Frames of an earlier stream would reach a decoder set up for another size or codec.
        p.discardQueuedFrames();
        // The thread holds its own reference, so the promise stays alive even if init wakes and
        // returns while set_value is still finishing on the other thread.
        auto result = std::make_shared<std::promise<ErrorCode>>();
        std::future<ErrorCode> value = result->get_future();
        // Comes before the thread so that the loop's first sleep finds the clock and a cleared
        // interruption. The failure branch below pairs it with end.
        p.sleep_.begin();
        ErrorCode code = ErrorCode::ok;
        try {
            // The configuration and the promise are captured by value but the presenter by
            // reference, so the presenter must stay alive until this thread is joined.
            p.deviceThread_ = std::make_shared<std::thread>(
                [&p, configuration, result] { deviceThread(p, configuration, result); });
            code = value.get();
        } catch (const std::system_error& e) {
            // If the thread can't be started, the assignment above never happens, which is why the
            // failure branch tests for a joinable thread before it joins.
            ORVANE_LOG_AS(fn.c_str(), kLogError, "fail to start device thread: %s", e.what());
            code = ErrorCode::unknownError;
        }
        if (code != ErrorCode::ok) {
            ORVANE_LOG_AS(fn.c_str(), kLogError, "fail to initialize presenter.");
            if (p.deviceThread_ && p.deviceThread_->joinable()) {
                // A thread that answered with an error still has to be joined: destroying a
                // joinable std::thread ends the process through std::terminate.
                p.deviceThread_->join();
            }
            p.deviceThread_.reset();
            p.sleep_.end();
            // The handler is called last, when the device thread is gone and the sleep has ended.
            if (p.handler_) {
                p.handler_->onVideoPresenterInitFailed(static_cast<uint32_t>(code),
                                                       errorCodeText(static_cast<uint32_t>(code)));
            }
            return false;
        }
        p.codec_ = configuration.codec;
        ORVANE_LOG_AS(fn.c_str(), kLogInfo, "init video decoder codec:%hhu", p.codec_);
        return true;
    }

    // Tries the candidates in the order given and keeps the first whose renderer and decoder both
    // initialize. A candidate that fails at either step costs only a warning, as its objects are
    // locals that continue destroys.
    static ErrorCode initDevice(Presenter& p, const VideoDecoderConfiguration& configuration) {
        static const std::string name = std::string(Devices::kName) + "::initDevice";
        const char* fn = name.c_str();
        std::vector<AvailableAdapter> candidates;
        const ErrorCode none = adapterCandidates(fn, configuration.codec, candidates);
        if (none != ErrorCode::ok) {
            return none;
        }
        for (const AvailableAdapter& candidate : candidates) {
            const char* description = candidate.description.c_str();
            ORVANE_LOG_AS(fn, kLogInfo, "try %s", description);
            RenderConfiguration render;
            render.window = p.window_;
            render.fullScreen = p.fullScreen_;
            render.width = p.width_;
            render.height = p.height_;
            render.codec = configuration.codec;
            render.videoWidth = configuration.width;
            render.videoHeight = configuration.height;
            render.pos = candidate.pos;
            render.luid = candidate.luid;
            if (candidate.isD3d11) {
                auto d3d11 = std::make_shared<typename Devices::Render11>();
                if (!d3d11->init(render)) {
                    ORVANE_LOG_AS(fn, kLogWarning, "fail to initialize d3d11 render at %s", description);
                    continue;
                }
                // The decoder is built on a raw pointer to the renderer, so the renderer has to be
                // the longer-lived of the two; as the earlier local it is also destroyed last when
                // this candidate is given up.
                auto decoder = std::make_shared<typename Devices::Decoder11>(d3d11.get());
                if (!decoder->init(configuration)) {
                    ORVANE_LOG_AS(fn, kLogWarning, "fail to initialize d3d11va decoder at %s", description);
                    continue;
                }
                p.installDevices(std::move(d3d11), std::move(decoder));
                ORVANE_LOG_AS(fn, kLogInfo, "d3d11 render selected");
                break;
            }
            auto d3d9 = std::make_shared<typename Devices::Render9>();
            if (!d3d9->init(render)) {
                ORVANE_LOG_AS(fn, kLogWarning, "fail to initialize d3d9 render at %s", description);
                continue;
            }
            auto decoder =
                std::make_shared<typename Devices::Decoder9>(static_cast<gpu::Device9*>(d3d9->device()));
            if (!decoder->init(configuration)) {
                ORVANE_LOG_AS(fn, kLogWarning, "fail to initialize dxva decoder at %s", description);
                continue;
            }
            p.installDevices(std::move(d3d9), std::move(decoder));
            ORVANE_LOG_AS(fn, kLogInfo, "d3d9 render selected");
            break;
        }
        // The loop keeps no result of its own: success shows only in these two members. They must
        // therefore be empty when the set-up begins, or a leftover pair would pass for a new one.
        if (!p.render_ || !p.decoder_) {
            Devices::noDevice(fn);
            return ErrorCode::unknownError;
        }
        ORVANE_LOG_AS(fn, kLogInfo, "working at %s", p.render_->deviceInfo().c_str());
        Devices::installed(p);
        return ErrorCode::ok;
    }

    // The flag is lowered before the interrupt, so a thread woken from its sleep already reads
    // false. end waits for the join because the thread may use the clock until then. Must not be
    // called on the device thread, which can't join itself.
    static void stopThread(Presenter& p) {
        p.running_ = false;
        p.sleep_.interrupt();
        if (p.deviceThread_ && p.deviceThread_->joinable()) {
            p.deviceThread_->join();
        }
        p.deviceThread_.reset();
        p.sleep_.end();
    }

    static std::string deviceInfo(Presenter& p) {
        std::lock_guard<std::mutex> lock(p.renderGuard_);
        return p.render_ ? p.render_->deviceInfo() : "no device";
    }

    static void dumpNextFrame(Presenter& p, int64_t id) {
        std::lock_guard<std::mutex> lock(p.renderGuard_);
        if (!p.render_) {
            return;
        }
        // The callback captures the handler pointer and not the presenter, so the handler must
        // live as long as the renderer may still deliver a dump.
        IVideoPresenterHandler* handler = p.handler_;
        p.render_->setTextureDumpedCallback([handler](int64_t dumped, const std::vector<uint8_t>& png) {
            if (handler) {
                handler->onVideoFrameDumped(dumped, png);
            }
        });
        p.render_->dumpNextTextureAsPng(id);
    }

private:
    static void deviceThread(Presenter& p, VideoDecoderConfiguration configuration,
                             std::shared_ptr<std::promise<ErrorCode>> result) {
        static const std::string name = std::string(Devices::kName) + "::deviceThread";
        const char* fn = name.c_str();
        const int64_t start = presenterNowUs();
        const ErrorCode code = p.initDevice(configuration);
        if (code == ErrorCode::ok) {
            ORVANE_LOG_AS(fn, kLogInfo, "device initialized[%lld ms]",
                          static_cast<long long>((presenterNowUs() - start) / 1000));
            // Set before the promise is answered: once init returns, a stop may lower the flag at
            // any moment, and setting it later could overwrite that stop and leave the join
            // waiting.
            p.running_ = true;
            result->set_value(ErrorCode::ok);
            Devices::loop(p);
            p.releaseDevices();
            return;
        }
        ORVANE_LOG_AS(fn, kLogError, "fail to initialize device, code:%u", static_cast<uint32_t>(code));
        // Released before the answer, so that init goes on to the handler only after the clean-up.
        // On both paths the devices are released on the thread that made them.
        p.releaseDevices();
        result->set_value(code);
    }
};

}  // namespace orvane

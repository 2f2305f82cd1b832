/*
 * Supplies scripted decoding and rendering that let a test see what a presenter did and when.
 * DecodeScript answers each decode from a queue of steps and puts the serial into the picture as
 * its slice; the renders write that slice into their trace, so a picture can be followed from
 * decoder to renderer. Decoding and rendering spend their cost on a ManualTime passed in from
 * outside. PresenterEvents guards its list with a mutex, so reports may come from other threads.
 */
#include "presenter_test_support.h"

#include <chrono>
#include <condition_variable>

namespace orvane_test {

// The thread id has to be taken here, on the reporting thread. Notifying after the lock is
// released lets a woken waiter take the mutex at once.
void PresenterEvents::add(Event event) {
    event.thread = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }
    added_.notify_all();
}

void PresenterEvents::onVideoFrameDecoded(uint64_t frameNumber, unsigned int decodeMs) {
    add(Event{"decoded", frameNumber, decodeMs, "", {}});
}

void PresenterEvents::onVideoFrameRendered(uint64_t frameNumber) {
    add(Event{"rendered", frameNumber, 0, "", {}});
}

void PresenterEvents::onVideoFrameDecodeFailed(uint64_t frameNumber) {
    add(Event{"decode failed", frameNumber, 0, "", {}});
}

void PresenterEvents::onVideoPresenterInitFailed(unsigned int code, const std::string& text) {
    add(Event{"init failed", 0, code, text, {}});
}

void PresenterEvents::onRenderQueueSkipped() {
    add(Event{"skipped", 0, 0, "", {}});
}

std::vector<PresenterEvents::Event> PresenterEvents::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<PresenterEvents::Event> PresenterEvents::named(const std::string& name) const {
    std::vector<Event> result;
    // events() returns a copy, so the mutex is free during the loop; holding it here as well would
    // deadlock, since it is not recursive.
    for (const Event& event : events()) {
        if (event.name == name) {
            result.push_back(event);
        }
    }
    return result;
}

std::vector<uint64_t> PresenterEvents::rendered() const {
    std::vector<uint64_t> numbers;
    for (const Event& event : named("rendered")) {
        numbers.push_back(event.frameNumber);
    }
    return numbers;
}

bool PresenterEvents::waitFor(const std::string& name, size_t count) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return added_.wait_for(lock, std::chrono::seconds(20), [&] {
        size_t seen = 0;
        for (const Event& event : events_) {
            seen += event.name == name;
        }
        return seen >= count;
    });
}

void DecodeScript::failNext(int n) {
    for (int i = 0; i < n; ++i) {
        add(-1);
    }
}

int64_t DecodeScript::decode(const std::vector<uint8_t>& bytes) {
    firstBytes_.push_back(bytes.empty() ? 0 : bytes[0]);
    Step step{nextSerial_, 0};
    if (!steps_.empty()) {
        step = steps_.front();
        steps_.pop_front();
    }
    // A step of 0 gets its serial here, not when it was queued. A scripted serial moves the
    // numbering on, so 10 is followed by 11, while a failure uses none up: failNext() on a new
    // script gives −1, then 1, then 2. A failure still spends its cost.
    if (step.result == 0) {
        step.result = nextSerial_;
    }
    time_.advanceUs(step.costUs);
    if (step.result > 0) {
        nextSerial_ = step.result + 1;
        orvane::DecodedPicture picture;
        picture.serial = step.result;
        picture.slice = static_cast<uint64_t>(step.result);
        picture.width = 64;
        picture.height = 36;
        held_[step.result] = picture;
    }
    return step.result;
}

orvane::DecodedPicture* DecodeScript::frontFrame(int64_t serial) {
    // The pointer is good until popFrame or lose erases the picture; adding others leaves map
    // entries in place.
    auto it = held_.find(serial);
    return it == held_.end() ? nullptr : &it->second;
}

void DecodeScript::popFrame(int64_t serial) {
    pops_.push_back(serial);
    // Releases the pictures up to and including serial: with 1, 2 and 4 held, popping 2 leaves 4.
    held_.erase(held_.begin(), held_.upper_bound(serial));
}

std::vector<int64_t> RenderTrace::renderedSerials() const {
    std::vector<int64_t> serials;
    for (const std::string& call : calls) {
        if (call.rfind("render ", 0) == 0) {
            serials.push_back(std::stoll(call.substr(7)));
        }
    }
    return serials;
}

void ScriptedRender::setSuperResolution(bool on) {
    trace.calls.push_back(std::string("super resolution ") + (on ? "1" : "0"));
}

bool ScriptedRender::render(void*, uint32_t, uint32_t, uint64_t slice) {
    // Traced whatever the outcome, so renderedSerials lists failed renders too.
    trace.calls.push_back("render " + std::to_string(slice));
    time_.advanceUs(costUs);
    return succeed;
}

void ScriptedRender::setWatermark(unsigned width, unsigned height, const unsigned char* pixels) {
    trace.calls.push_back("watermark " + std::to_string(width) + "x" + std::to_string(height) + " " +
                          (pixels ? std::to_string(pixels[0]) : "none"));
}

bool ScriptedDeprecatedRender::render(void*, uint32_t, uint32_t, uint64_t slice) {
    trace.calls.push_back("render " + std::to_string(slice));
    renderTimes.push_back(time_.nowUs());
    time_.advanceUs(costUs);
    return true;
}

int64_t ScriptedDeprecatedRender::nextVsyncTime(int64_t now) {
    const int64_t period = 1000000 / rate;
    // At rate 60 the period is 16666: with phase 0, now = 20000 gives 33332, and now = 16666 does
    // too, because a time already on a vsync moves to the next one.
    return (now - vsyncPhase) / period * period + period + vsyncPhase;
}

orvane::IVideoPresenter::EncodedFrame numberedFrame(uint64_t number, int64_t timestamp, int64_t sendTime) {
    // One byte per thread backs the frames made on it, so the next call changes what an earlier
    // frame's data points to; a frame must be consumed first. Numbers wrap at 256.
    static thread_local uint8_t bytes[1];
    bytes[0] = static_cast<uint8_t>(number);
    orvane::IVideoPresenter::EncodedFrame frame;
    frame.frameNumber = number;
    frame.timestamp = timestamp;
    frame.sendTime = sendTime;
    frame.data = bytes;
    frame.size = 1;
    return frame;
}

}  // namespace orvane_test

/*
 * Stands in for controllers in gamepad tests, with no hardware or system library behind it. Tests
 * script pads, HID devices and input reports; the code under test reaches them through the XInput
 * function table and the HID interface, and what it does there is recorded for the test to read
 * back. Each fake guards its state with one mutex, because the test and the code it drives may run
 * on different threads, and the getters return copies. The fixture installs the fakes before a
 * test and removes them afterwards, and nextPass steps a gamepad manager by the manual clock.
 */
#include "gamepad_fakes.h"

#include <algorithm>
#include <cstring>

#include "audio/render.h"
#include "gamepad/win/haptic_feedback_ps5.h"
#include "gamepad/win/xinput_gamepad_collection.h"

namespace lumora::test {

// ---- FakeXInput ----

std::shared_ptr<const gamepad::XInputTable> FakeXInput::table(bool loadable) {
    // With loadable false, the table is returned with no function set. Otherwise its functions
    // capture this, so the fake must outlive the table and anything holding it.
    auto table = std::make_shared<gamepad::XInputTable>();
    if (!loadable) {
        return table;
    }
    table->enable = [this](int on) {
        std::lock_guard<std::mutex> lock(mutex_);
        enables_.push_back(on);
    };
    table->getCapabilities = [this](uint32_t index, uint32_t, gamepad::XInputCapabilities* caps) {
        std::lock_guard<std::mutex> lock(mutex_);
        // An index past the end is answered like an empty slot, so callers can probe any index.
        if (index >= pads_.size() || !pads_[index].connected) {
            return gamepad::kErrorDeviceNotConnected;
        }
        caps->type = pads_[index].type;
        caps->subType = pads_[index].subType;
        return gamepad::kErrorSuccess;
    };
    table->getState = [this](uint32_t index, gamepad::XInputState* state) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index >= pads_.size() || !pads_[index].connected) {
            return gamepad::kErrorDeviceNotConnected;
        }
        // A scripted error applies only to a connected pad, and leaves the caller's state
        // untouched.
        if (pads_[index].getStateResult != gamepad::kErrorSuccess) {
            return pads_[index].getStateResult;
        }
        // One counter serves all pads and goes up on every successful read, so a reader that
        // compares packet numbers sees a change each time, even if the pad's state is the same.
        state->packetNumber = ++packet_;
        state->gamepad = pads_[index].state;
        return gamepad::kErrorSuccess;
    };
    table->setState = [this](uint32_t index, gamepad::XInputVibration* vibration) {
        std::function<void(const Vibration&)> hook;
        // Recorded without looking at pads_, so a vibration sent to a disconnected index is kept
        // too and still reports success.
        Vibration made{index, vibration->leftMotorSpeed, vibration->rightMotorSpeed};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            vibrations_.push_back(made);
            // The hook is copied under the lock and called after it is released. A hook that calls
            // back into this fake, for instance vibrations(), would otherwise lock the same mutex
            // twice and hang.
            hook = hook_;
        }
        if (hook) {
            hook(made);
        }
        return gamepad::kErrorSuccess;
    };
    return table;
}

void FakeXInput::setPad(uint32_t index, Pad pad) {
    std::lock_guard<std::mutex> lock(mutex_);
    // at() throws for an index outside the fixed set of slots instead of growing it.
    pads_.at(index) = pad;
}

void FakeXInput::setState(uint32_t index, gamepad::XInputGamepad state) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces the input only; whether the pad is connected and its scripted result stay as setPad
    // left them.
    pads_.at(index).state = state;
}

std::vector<FakeXInput::Vibration> FakeXInput::vibrations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return vibrations_;
}

std::vector<int> FakeXInput::enables() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return enables_;
}

void FakeXInput::onVibrate(std::function<void(const Vibration&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

// ---- FakeHid ----

void FakeHid::plug(const std::string& path, uint16_t vendorId, uint16_t productId) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Finds or creates the entry. Plugging in a known path again keeps its counters, queued
    // reports and any failOpen setting.
    Device& device = devices_[path];
    device.vendorId = vendorId;
    device.productId = productId;
    device.plugged = true;
    // Removed first so that a path is listed once. With A and B plugged in, plugging A again gives
    // the order B, A.
    plugOrder_.erase(std::remove(plugOrder_.begin(), plugOrder_.end(), path), plugOrder_.end());
    plugOrder_.push_back(path);
}

void FakeHid::unplug(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The entry stays in devices_, so handles already open can still be matched to it; their reads
    // now return -1.
    devices_[path].plugged = false;
    plugOrder_.erase(std::remove(plugOrder_.begin(), plugOrder_.end(), path), plugOrder_.end());
}

void FakeHid::failOpen(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    devices_[path].openFails = true;
}

void FakeHid::queueReport(const std::string& path, std::vector<uint8_t> report) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reports wait in a queue, and each successful read takes one from the front.
    devices_[path].reports.push_back(std::move(report));
}

void FakeHid::setWriteResult(int result) {
    std::lock_guard<std::mutex> lock(mutex_);
    writeResult_ = result;
}

std::vector<FakeHid::Written> FakeHid::written() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

int FakeHid::opens(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = devices_.find(path);
    // Looked up with find, since operator[] would add an entry for a path that was merely asked
    // about.
    return it == devices_.end() ? 0 : it->second.opens;
}

int FakeHid::closes(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = devices_.find(path);
    return it == devices_.end() ? 0 : it->second.closes;
}

bool FakeHid::isOpen(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = devices_.find(path);
    // Counts handles rather than keeping a flag: a path opened twice stays open until both handles
    // are closed.
    return it != devices_.end() && it->second.openHandles > 0;
}

int FakeHid::enumerations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return enumerations_;
}

int FakeHid::inits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inits_;
}

int FakeHid::exits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exits_;
}

std::vector<int> FakeHid::readTimeouts(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = devices_.find(path);
    return it == devices_.end() ? std::vector<int>() : it->second.timeouts;
}

bool FakeHid::readBuffersWereZeroed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return zeroed_;
}

int FakeHid::init() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++inits_;
    return 0;
}

int FakeHid::exit() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++exits_;
    return 0;
}

// Ignores the vendor and product filter and lists whatever is plugged in, in plug order. The nodes
// are new allocations that the caller hands back to freeEnumeration.
gamepad::HidDeviceInfo* FakeHid::enumerate(uint16_t, uint16_t) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++enumerations_;
    gamepad::HidDeviceInfo* head = nullptr;
    // Points at the link to fill next, so the first node needs no special case and an empty list
    // returns null.
    gamepad::HidDeviceInfo** tail = &head;
    for (const std::string& path : plugOrder_) {
        const Device& device = devices_[path];
        auto* info = new gamepad::HidDeviceInfo;
        info->path = path;
        info->vendorId = device.vendorId;
        info->productId = device.productId;
        *tail = info;
        tail = &info->next;
    }
    return head;
}

void FakeHid::freeEnumeration(gamepad::HidDeviceInfo* devices) {
    while (devices) {
        // Read before the delete, as the node is gone afterwards. A null list skips the loop.
        gamepad::HidDeviceInfo* next = devices->next;
        delete devices;
        devices = next;
    }
}

gamepad::HidDevice* FakeHid::openPath(const char* path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = devices_.find(path);
    // Fails for a path that is unknown, unplugged or set to fail. The counters below go up only on
    // success, so opens() doesn't include failed attempts.
    if (it == devices_.end() || !it->second.plugged || it->second.openFails) {
        return nullptr;
    }
    ++it->second.opens;
    ++it->second.openHandles;
    auto* handle = new Handle;
    handle->path = path;
    return handle;
}

int FakeHid::setNonblocking(gamepad::HidDevice* device, int) {
    return device ? 0 : -1;
}

// Never waits, whatever the timeout: it returns the bytes copied, 0 if nothing is queued, or -1
// for a bad handle or an unplugged device.
int FakeHid::readTimeout(gamepad::HidDevice* device, uint8_t* data, size_t length, int milliseconds) {
    auto* handle = dynamic_cast<Handle*>(device);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!handle) {
        return -1;
    }
    // Checks the whole buffer before anything is written to it. One dirty buffer turns zeroed_
    // off, and later clean ones don't turn it back on.
    if (std::any_of(data, data + length, [](uint8_t byte) { return byte != 0; })) {
        zeroed_ = false;
    }
    Device& found = devices_[handle->path];
    // Noted before the plugged check, so failed reads show up in readTimeouts too.
    found.timeouts.push_back(milliseconds);
    if (!found.plugged) {
        return -1;
    }
    if (found.reports.empty()) {
        return 0;
    }
    std::vector<uint8_t> report = std::move(found.reports.front());
    found.reports.pop_front();
    // A report longer than the buffer is cut and the rest is lost, as it has already left the
    // queue: 64 bytes read into 10 return 10.
    const size_t n = std::min(report.size(), length);
    std::memcpy(data, report.data(), n);
    return int(n);
}

int FakeHid::write(gamepad::HidDevice* device, const uint8_t* data, size_t length) {
    auto* handle = dynamic_cast<Handle*>(device);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!handle) {
        return -1;
    }
    // Recorded before the result is chosen, so a write scripted to fail still appears in
    // written().
    written_.push_back({handle->path, std::vector<uint8_t>(data, data + length)});
    // -2 stands for full success and returns the length; any other value is returned as it is.
    return writeResult_ == -2 ? int(length) : writeResult_;
}

void FakeHid::close(gamepad::HidDevice* device) {
    auto* handle = dynamic_cast<Handle*>(device);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handle) {
            Device& found = devices_[handle->path];
            ++found.closes;
            --found.openHandles;
        }
    }
    // Outside the lock, which guards only the counters. Deleting a null handle does nothing.
    delete device;
}

const wchar_t* FakeHid::error(gamepad::HidDevice*) {
    return L"pipe broken";
}

// ---- RecordingGamepadCallback ----

void RecordingGamepadCallback::onGamepadPressed(uint16_t vendorId, uint16_t productId, uint16_t buttons,
                                                uint8_t leftTrigger, uint8_t rightTrigger, int16_t leftThumbX,
                                                int16_t leftThumbY, int16_t rightThumbX,
                                                int16_t rightThumbY) {
    std::lock_guard<std::mutex> lock(mutex_);
    presses_.push_back({vendorId, productId, buttons, leftTrigger, rightTrigger, leftThumbX, leftThumbY,
                        rightThumbX, rightThumbY});
}

void RecordingGamepadCallback::onGamepadDevices(std::vector<corvell::GamepadId> devices) {
    std::lock_guard<std::mutex> lock(mutex_);
    lists_.push_back(std::move(devices));
}

std::vector<RecordingGamepadCallback::Press> RecordingGamepadCallback::presses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return presses_;
}

std::vector<std::vector<corvell::GamepadId>> RecordingGamepadCallback::deviceLists() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lists_;
}

// ---- GamepadTest ----

void GamepadTest::SetUp() {
    common::setTimeSource(clock_);
    log_ = std::make_unique<LogCapture>();
    corvell::XinputGamepadCollection::unloadForTest();
    gamepad::setXInputTable(xinput_.table());
    gamepad::setHidApi(hid_);
    audio::setEndpointsForTest({});
}

void GamepadTest::TearDown() {
    // Goes first, while the HID fake and the audio endpoints it may use are still installed.
    corvell::HapticFeedbackPS5::destroyCurrentForTest();
    audio::setEndpointsForTest({});
    gamepad::setHidApi(nullptr);
    gamepad::setXInputTable(nullptr);
    corvell::XinputGamepadCollection::unloadForTest();
    log_.reset();
    common::setTimeSource(nullptr);
}

// Lets the manager make one more pass. The count is read before the clock moves, so at 5 passes
// the final wait needs the 6th and cannot be met by an earlier one.
void GamepadTest::nextPass(corvell::GamepadManagerWin& manager) {
    const uint64_t passes = manager.passesForTest();
    ASSERT_TRUE(manager.waitForPassesForTest(passes));
    advanceMs(2);
    ASSERT_TRUE(manager.waitForPassesForTest(passes + 1));
}

std::vector<uint8_t> ps4UsbReport() {
    std::vector<uint8_t> report(64, 0);
    // Sets the bytes whose resting value isn't zero. Byte 5 is one of them, as the zero fill alone
    // would not mean a released hat.
    report[0] = 0x01;
    report[1] = report[2] = report[3] = report[4] = 0x80;
    report[5] = 0x08;  // hat released
    return report;
}

gamepad::XInputGamepad padState(uint16_t buttons, int16_t leftThumbX, uint8_t leftTrigger) {
    // Fields not set here keep what default construction gives them.
    gamepad::XInputGamepad state;
    state.buttons = buttons;
    state.thumbLX = leftThumbX;
    state.leftTrigger = leftTrigger;
    return state;
}

}  // namespace lumora::test

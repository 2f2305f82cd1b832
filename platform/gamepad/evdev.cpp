/*
 * Reads Linux event devices only when a caller asks, keeps one XInput-style state per user index,
 * and sends rumble back to the device. A state, rumble or capabilities request takes the back
 * end's mutex, rescans the directory if that is due, drains the pad's queued events into its
 * PadMapper and then answers. The mapper collects raw axis values and button bits, and publishes
 * them as one state when a SYN_REPORT arrives, so callers see no half-applied report. The table
 * handed out at the end is a thin layer of lambdas over the single back end.
 */
#include "gamepad/evdev.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/time.h"

namespace gamepad::evdev {

// ---- PadMapper ----

void PadMapper::setRange(uint16_t absCode, int32_t minimum, int32_t maximum) {
    // A range is accepted only with maximum above minimum, which keeps the divisor in scaled()
    // above zero. A refused axis stays unknown, and compose() then reads it as centred or
    // released.
    if (absCode >= sizeof ranges_ / sizeof ranges_[0] || maximum <= minimum) {
        return;
    }
    Range& range = ranges_[absCode];
    range.minimum = minimum;
    range.maximum = maximum;
    range.known = true;
    // Hats are read by sign, so their rest value is 0; other axes start at the midpoint, for
    // example 127 for 0..255.
    range.value = absCode == kAbsHat0X || absCode == kAbsHat0Y ? 0 : minimum + (maximum - minimum) / 2;
    if (absCode == kAbsZ || absCode == kAbsRz || absCode == kAbsGas || absCode == kAbsBrake) {
        range.value = minimum;  // triggers rest at their low end
    }
}

uint32_t PadMapper::scaled(const Range& range) {
    // Device values are stored unchecked, so they are clamped here, and the product is formed in
    // 64 bits because a wide range times 65535 overflows 32. With 0..255, the value 128 gives 128
    // * 65535 / 255 = 32896. Callers check range.known first.
    const int64_t clamped = std::clamp<int64_t>(range.value, range.minimum, range.maximum);
    return uint32_t((clamped - range.minimum) * 65535 / (int64_t(range.maximum) - range.minimum));
}

// Key and axis events change only the pending state; state() shows nothing of them until a
// SYN_REPORT has composed it.
void PadMapper::apply(uint16_t type, uint16_t code, int32_t value) {
    if (type == EV_KEY) {
        uint16_t bit = 0;
        uint16_t dpad = 0;
        switch (code) {
            case BTN_SOUTH:
                bit = 0x1000;
                break;  // A
            case BTN_EAST:
                bit = 0x2000;
                break;  // B
            case BTN_WEST:
                bit = 0x4000;
                break;  // X
            case BTN_NORTH:
                bit = 0x8000;
                break;  // Y
            case BTN_TL:
                bit = 0x0100;
                break;
            case BTN_TR:
                bit = 0x0200;
                break;
            case BTN_SELECT:
                bit = 0x0020;
                break;  // back
            case BTN_START:
                bit = 0x0010;
                break;
            case BTN_THUMBL:
                bit = 0x0040;
                break;
            case BTN_THUMBR:
                bit = 0x0080;
                break;
            case BTN_DPAD_UP:
                dpad = 0x0001;
                break;
            case BTN_DPAD_DOWN:
                dpad = 0x0002;
                break;
            case BTN_DPAD_LEFT:
                dpad = 0x0004;
                break;
            case BTN_DPAD_RIGHT:
                dpad = 0x0008;
                break;
            // XInput has no button bit for the triggers, so these keys are kept as flags, which
            // compose() uses only for pads without a trigger axis.
            case BTN_TL2:
                digitalLeftTrigger_ = value != 0;
                return;
            case BTN_TR2:
                digitalRightTrigger_ = value != 0;
                return;
            default:
                return;
        }
        // Exactly one of bit and dpad is nonzero here, as the other codes have returned. A hat is
        // merged only in compose(), so its return to centre cannot clear a D-pad key still held.
        // Key repeat (value 2) counts as pressed.
        uint16_t& bits = bit ? buttonBits_ : dpadButtonBits_;
        const uint16_t mask = bit ? bit : dpad;
        bits = value ? uint16_t(bits | mask) : uint16_t(bits & ~mask);
    } else if (type == EV_ABS) {
        if (code < sizeof ranges_ / sizeof ranges_[0]) {
            ranges_[code].value = value;
        }
    } else if (type == EV_SYN && code == SYN_REPORT) {
        const XInputGamepad now = compose();
        // The struct's fields fill its 12 bytes without padding, so comparing bytes equals
        // comparing fields. A report that changes nothing visible leaves the packet number alone.
        if (std::memcmp(&now, &reported_, sizeof now) != 0) {
            reported_ = now;
            ++packetNumber_;
        }
    }
}

XInputGamepad PadMapper::compose() const {
    XInputGamepad pad;
    pad.buttons = uint16_t(buttonBits_ | dpadButtonBits_);
    const Range& hatX = ranges_[kAbsHat0X];
    const Range& hatY = ranges_[kAbsHat0Y];
    if (hatX.known) {
        // A hat at -1 sets 0x0004, the same bit as BTN_DPAD_LEFT, so both kinds of D-pad look
        // alike to the caller.
        pad.buttons |= hatX.value < 0 ? 0x0004 : (hatX.value > 0 ? 0x0008 : 0);
    }
    if (hatY.known) {
        pad.buttons |= hatY.value < 0 ? 0x0001 : (hatY.value > 0 ? 0x0002 : 0);
    }
    const auto stick = [](const Range& range, bool upIsNegative) -> int16_t {
        if (!range.known) {
            return 0;
        }
        // n runs from 0 to 65535, so both formulas stay within int16_t. On a 0..255 axis the value
        // 0 gives -32768 for X and 32767 for Y; 127 gives n = 32639, hence -129 for X and 128 for
        // Y.
        const int32_t n = int32_t(scaled(range));
        // evdev's Y axes grow downwards, XInput's upwards.
        return int16_t(upIsNegative ? 32767 - n : n - 32768);
    };
    pad.thumbLX = stick(ranges_[kAbsX], false);
    pad.thumbLY = stick(ranges_[kAbsY], true);
    pad.thumbRX = stick(ranges_[kAbsRx], false);
    pad.thumbRY = stick(ranges_[kAbsRy], true);
    // The first known axis decides, even at rest; the digital flag counts only when neither axis
    // has a range. For 0..1023, the value 512 scales to 32799 and then to 127.
    const auto trigger = [this](uint16_t primary, uint16_t secondary, bool digital) -> uint8_t {
        const Range& a = ranges_[primary];
        const Range& b = ranges_[secondary];
        if (a.known) {
            return uint8_t(scaled(a) * 255 / 65535);
        }
        if (b.known) {
            return uint8_t(scaled(b) * 255 / 65535);
        }
        return digital ? 255 : 0;
    };
    pad.leftTrigger = trigger(kAbsZ, kAbsBrake, digitalLeftTrigger_);
    pad.rightTrigger = trigger(kAbsRz, kAbsGas, digitalRightTrigger_);
    return pad;
}

XInputState PadMapper::state() const {
    XInputState state;
    state.packetNumber = packetNumber_;
    state.gamepad = reported_;
    return state;
}

// ---- the back end ----

namespace {

constexpr int64_t kRescanUs = 500000;

// The kernel fills these masks as arrays of unsigned long. With 64-bit longs, bit 304 is bit 48 of
// word 4. The caller's array must be long enough for the bit.
bool testBit(const unsigned long* bits, unsigned bit) {
    constexpr unsigned kPerLong = sizeof(unsigned long) * 8;
    return (bits[bit / kPerLong] >> (bit % kPerLong)) & 1UL;
}

// There is no destructor to release fd, so an open pad has to go through Backend::close(); merely
// resetting the pointer would leak the descriptor. The path identifies the device in later scans.
struct Pad {
    std::string path;
    int fd = -1;
    bool canRumble = false;
    // -1 until the first rumble upload succeeds, then the id the kernel assigned.
    int effectId = -1;
    PadMapper mapper;
};

// The public operations lock mutex_ and the private helpers expect it to be held already. The
// mutex is not recursive, so a helper must not call a public operation.
class Backend {
public:
    static Backend& instance() {
        static Backend* backend = new Backend;  // lives as long as the process
        return *backend;
    }

    // The filter is consulted only while a device is being opened, so pads already held stay. It
    // runs under mutex_ and must not call back into this back end.
    void setExcluded(std::function<bool(uint16_t, uint16_t)> excluded) {
        std::lock_guard<std::mutex> lock(mutex_);
        excluded_ = std::move(excluded);
    }

    void setDirectory(const std::string& directory) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& pad : pads_) {
            close(pad);
        }
        directory_ = directory;
        lastScanUs_ = 0;
        // Clearing this lets the next request scan the new directory at once instead of waiting
        // out the interval.
        scanned_ = false;
    }

    void enable(int on) {
        std::lock_guard<std::mutex> lock(mutex_);
        enabled_ = on != 0;
        // Disabling stops the motors but keeps the devices open; enabling again does not restart
        // an earlier rumble.
        if (!enabled_) {
            for (auto& pad : pads_) {
                if (pad) {
                    rumble(*pad, 0, 0);
                }
            }
        }
    }

    uint32_t getCapabilities(uint32_t index, uint32_t, XInputCapabilities* caps) {
        std::lock_guard<std::mutex> lock(mutex_);
        Pad* pad = padAt(index);
        if (!pad || !caps) {
            return kErrorDeviceNotConnected;
        }
        *caps = XInputCapabilities();
        caps->type = kXInputDevTypeGamepad;
        caps->subType = kXInputDevSubtypeGamepad;
        // The union of the button bits PadMapper can set, reported alike for each pad whatever
        // keys it really has.
        caps->gamepad.buttons = 0xF3FF;
        caps->gamepad.leftTrigger = caps->gamepad.rightTrigger = 0xFF;
        if (pad->canRumble) {
            caps->vibration.leftMotorSpeed = caps->vibration.rightMotorSpeed = 0xFFFF;
        }
        return kErrorSuccess;
    }

    // While disabled, a connected pad still answers success, with a zeroed state and packet number
    // 0. padAt() goes on draining its events, so the mapper is current when input is enabled
    // again.
    uint32_t getState(uint32_t index, XInputState* state) {
        std::lock_guard<std::mutex> lock(mutex_);
        Pad* pad = padAt(index);
        if (!pad || !state) {
            return kErrorDeviceNotConnected;
        }
        *state = enabled_ ? pad->mapper.state() : XInputState();
        return kErrorSuccess;
    }

    uint32_t setState(uint32_t index, XInputVibration* vibration) {
        std::lock_guard<std::mutex> lock(mutex_);
        Pad* pad = padAt(index);
        if (!pad || !vibration) {
            return kErrorDeviceNotConnected;
        }
        // While disabled the request is dropped, not remembered, yet the caller still gets
        // success.
        if (enabled_) {
            rumble(*pad, vibration->leftMotorSpeed, vibration->rightMotorSpeed);
        }
        return kErrorSuccess;
    }

private:
    // The pad on a user index after its pending events were read; null when none is there.
    Pad* padAt(uint32_t index) {
        if (index >= kXUserMaxCount) {
            return nullptr;
        }
        // The scan comes before the slot is read because it may fill that very slot.
        rescanIfDue();
        std::unique_ptr<Pad>& pad = pads_[index];
        // A vanished device is closed here, so the same call already reports it as disconnected
        // and a later scan can reuse the index.
        if (pad && !drain(*pad)) {
            close(pad);
        }
        return pad.get();
    }

    // False when the device has gone.
    static bool drain(Pad& pad) {
        input_event events[64];
        for (;;) {
            const ssize_t n = ::read(pad.fd, events, sizeof events);
            if (n < 0) {
                // The descriptor is non-blocking, so EAGAIN just means the queue is empty. After
                // EINTR the remaining events wait for the next request. Other errors, such as
                // ENODEV after unplugging, count as a lost device.
                return errno == EAGAIN || errno == EINTR;
            }
            if (n == 0) {
                return false;
            }
            for (size_t i = 0; i < size_t(n) / sizeof(input_event); ++i) {
                pad.mapper.apply(events[i].type, events[i].code, events[i].value);
            }
            // A partly filled buffer means the queue was emptied; a full one may have more behind
            // it, so the loop reads again.
            if (size_t(n) < sizeof events) {
                return true;
            }
        }
    }

    void rescanIfDue() {
        const int64_t now = common::Timestamp::now(common::Timestamp::kMicroseconds);
        // scanned_ forces the first scan whatever the clock says; later ones are at least half a
        // second apart.
        if (scanned_ && now - lastScanUs_ < kRescanUs) {
            return;
        }
        scanned_ = true;
        lastScanUs_ = now;
        // With no free slot there is nothing to assign, so the directory is not read.
        if (std::none_of(pads_.begin(), pads_.end(), [](const auto& pad) { return !pad; })) {
            return;
        }
        std::vector<std::pair<long, std::string>> found;
        if (DIR* dir = ::opendir(directory_.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                if (std::strncmp(entry->d_name, "event", 5) == 0) {
                    char* end = nullptr;
                    const long number = std::strtol(entry->d_name + 5, &end, 10);
                    // The name must be "event" followed by a number and nothing else. Keeping the
                    // number makes the sort numeric: event2 comes before event10, which text order
                    // would reverse.
                    if (end && *end == '\0' && end != entry->d_name + 5) {
                        found.emplace_back(number, directory_ + "/" + entry->d_name);
                    }
                }
            }
            ::closedir(dir);
        }
        std::sort(found.begin(), found.end());
        for (const auto& [number, path] : found) {
            const std::string& wanted = path;  // a lambda may not capture a structured binding before C++20
            const bool held = std::any_of(pads_.begin(), pads_.end(),
                                          [&](const auto& pad) { return pad && pad->path == wanted; });
            // Opening a held path again would put one device on two indexes.
            if (held) {
                continue;
            }
            auto slot = std::find_if(pads_.begin(), pads_.end(), [](const auto& pad) { return !pad; });
            // open() may return null for a path, which leaves the slot empty, so the search finds
            // it again for the next candidate.
            if (slot == pads_.end()) {
                return;
            }
            *slot = open(path);
        }
    }

    std::unique_ptr<Pad> open(const std::string& path) {
        bool writable = true;
        int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // Rumble needs write access; without it the pad is still opened for input alone.
        // O_NONBLOCK keeps drain() from blocking while the mutex is held.
        if (fd < 0) {
            writable = false;
            fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        if (fd < 0) {
            return nullptr;
        }
        constexpr unsigned kPerLong = sizeof(unsigned long) * 8;
        // The sizes round up to hold bits 0 to the maximum: KEY_MAX is 767, so 64-bit longs need
        // (767 + 64) / 64 = 12 words.
        unsigned long types[(EV_MAX + kPerLong) / kPerLong] = {};
        unsigned long keys[(KEY_MAX + kPerLong) / kPerLong] = {};
        unsigned long axes[(ABS_MAX + kPerLong) / kPerLong] = {};
        unsigned long effects[(FF_MAX + kPerLong) / kPerLong] = {};
        input_id id{};
        const bool gamepad =
            ::ioctl(fd, EVIOCGBIT(0, sizeof types), types) >= 0 && testBit(types, EV_KEY) &&
            testBit(types, EV_ABS) && ::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) >= 0 &&
            testBit(keys, BTN_GAMEPAD) && ::ioctl(fd, EVIOCGBIT(EV_ABS, sizeof axes), axes) >= 0 &&
            testBit(axes, ABS_X) && ::ioctl(fd, EVIOCGID, &id) >= 0;
        // id is filled by the last test above, so the filter is asked only once the ids are valid.
        if (!gamepad || (excluded_ && excluded_(id.vendor, id.product))) {
            ::close(fd);
            return nullptr;
        }
        auto pad = std::make_unique<Pad>();
        pad->path = path;
        pad->fd = fd;
        for (uint16_t code = 0; code <= PadMapper::kAbsHat0Y; ++code) {
            input_absinfo info{};
            if (testBit(axes, code) && ::ioctl(fd, EVIOCGABS(code), &info) >= 0) {
                // The range must be set first, because setRange() resets the value to rest and
                // would overwrite the position applied next.
                pad->mapper.setRange(code, info.minimum, info.maximum);
                pad->mapper.apply(EV_ABS, code, info.value);
            }
        }
        // Publishes the starting position, so the first state is right even if no event has
        // arrived yet.
        pad->mapper.apply(EV_SYN, SYN_REPORT, 0);
        pad->canRumble = writable && testBit(types, EV_FF) &&
                         ::ioctl(fd, EVIOCGBIT(EV_FF, sizeof effects), effects) >= 0 &&
                         testBit(effects, FF_RUMBLE);
        return pad;
    }

    static void rumble(Pad& pad, uint16_t strong, uint16_t weak) {
        if (!pad.canRumble) {
            return;
        }
        if (strong == 0 && weak == 0) {
            // Without an uploaded effect there is nothing to stop.
            if (pad.effectId >= 0) {
                play(pad, 0);
            }
            return;
        }
        ff_effect effect{};
        effect.type = FF_RUMBLE;
        // An id of -1 asks the kernel for a new effect; a later call passes the known id and
        // updates that effect in place, so a pad uses only one.
        effect.id = int16_t(pad.effectId);
        effect.u.rumble.strong_magnitude = strong;
        effect.u.rumble.weak_magnitude = weak;
        effect.replay.length = 0;  // until replaced or stopped, as XInput's motors run
        if (::ioctl(pad.fd, EVIOCSFF, &effect) < 0) {
            return;
        }
        // The kernel writes the assigned id back into the struct; play() and close() need it.
        pad.effectId = effect.id;
        play(pad, 1);
    }

    static void play(Pad& pad, int32_t value) {
        input_event event{};
        event.type = EV_FF;
        // For EV_FF events the code names the effect, and the value starts it (1) or stops it (0).
        event.code = uint16_t(pad.effectId);
        event.value = value;
        [[maybe_unused]] const ssize_t written = ::write(pad.fd, &event, sizeof event);
    }

    static void close(std::unique_ptr<Pad>& pad) {
        if (!pad) {
            return;
        }
        if (pad->effectId >= 0) {
            ::ioctl(pad->fd, EVIOCRMFF, pad->effectId);
        }
        ::close(pad->fd);
        pad.reset();
    }

    std::mutex mutex_;
    std::array<std::unique_ptr<Pad>, kXUserMaxCount> pads_;
    std::string directory_ = "/dev/input";
    std::function<bool(uint16_t, uint16_t)> excluded_;
    bool enabled_ = true;
    bool scanned_ = false;
    int64_t lastScanUs_ = 0;
};

}  // namespace

std::shared_ptr<const XInputTable> table() {
    // Built once and shared by all callers. The lambdas look the back end up when called, so
    // fetching the table opens no device.
    static const std::shared_ptr<const XInputTable> evdevTable = [] {
        auto t = std::make_shared<XInputTable>();
        t->enable = [](int on) { Backend::instance().enable(on); };
        t->getState = [](uint32_t index, XInputState* state) {
            return Backend::instance().getState(index, state);
        };
        t->setState = [](uint32_t index, XInputVibration* vibration) {
            return Backend::instance().setState(index, vibration);
        };
        t->getCapabilities = [](uint32_t index, uint32_t flags, XInputCapabilities* caps) {
            return Backend::instance().getCapabilities(index, flags, caps);
        };
        return std::shared_ptr<const XInputTable>(std::move(t));
    }();
    return evdevTable;
}

void setExcludedDevices(std::function<bool(uint16_t, uint16_t)> excluded) {
    Backend::instance().setExcluded(std::move(excluded));
}

void setDeviceDirectory(const std::string& directory) {
    Backend::instance().setDirectory(directory);
}

}  // namespace gamepad::evdev

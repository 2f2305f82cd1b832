/*
 * Recognises pads by vendor and product id and translates their HID input reports into
 * XInput-style state. Each readState picks a layout from the report id and length, and shares one
 * mapping routine that fills a fresh state and hands it to updateState. For PS4 pads the incoming
 * reports also decide whether rumble is possible and in which output format. PS5 pads share one
 * process-wide haptic renderer, created on demand and rebuilt when a pad goes away; code that
 * touches it locks the pad's own mutex first and the renderer's mutex second.
 */
#include "gamepad/win/ps_gamepad.h"

#include <zlib.h>

#include <cstring>

#include "common/locale.h"
#include "gamepad/win/haptic_feedback_ps5.h"
#include "log.h"

namespace corvell {

// Takes bare hex digits and adds the 0x itself: PAD(054c, 0ce6) becomes 0x054C0CE6, the same key
// that controllerType builds from the two ids.
#define PAD(vendor, product) ((uint32_t(0x##vendor) << 16) | uint32_t(0x##product))

// Searched from the top with the first match winning, so a pair that appears twice must carry the
// same type in both rows.
const ControllerTypeEntry controllerTypeTable[] = {
    // XInput-class pads; only 045e:028e is relied on.
    {PAD(045e, 028e), kGamepadXinput},
    {PAD(045e, 02a1), kGamepadXinput},
    {PAD(046d, c21d), kGamepadXinput},
    {PAD(0e6f, 0105), kGamepadXinput},
    // PS4-class pads.
    {PAD(0079, 181b), kGamepadPs4},
    {PAD(054c, 05c4), kGamepadPs4},
    {PAD(054c, 05c5), kGamepadPs4},
    {PAD(054c, 09cc), kGamepadPs4},
    {PAD(054c, 0ba0), kGamepadPs4},
    {PAD(0738, 8250), kGamepadPs4},
    {PAD(0738, 8384), kGamepadPs4},
    {PAD(0738, 8480), kGamepadPs4},
    {PAD(0738, 8481), kGamepadPs4},
    {PAD(0c12, 0e10), kGamepadPs4},
    {PAD(0c12, 1cf6), kGamepadPs4},
    {PAD(0c12, 0e15), kGamepadPs4},
    {PAD(0c12, 0ef6), kGamepadPs4},
    {PAD(0f0d, 0055), kGamepadPs4},
    {PAD(0f0d, 0066), kGamepadPs4},
    {PAD(0f0d, 0084), kGamepadPs4},
    {PAD(0f0d, 008a), kGamepadPs4},
    {PAD(0f0d, 009c), kGamepadPs4},
    {PAD(0f0d, 00a0), kGamepadPs4},
    {PAD(0f0d, 00ee), kGamepadPs4},
    {PAD(11c0, 4001), kGamepadPs4},
    {PAD(146b, 0d01), kGamepadPs4},
    {PAD(146b, 0d02), kGamepadPs4},
    {PAD(146b, 0d10), kGamepadPs4},
    {PAD(1532, 0401), kGamepadPs4},
    {PAD(1532, 1000), kGamepadPs4},
    {PAD(1532, 1004), kGamepadPs4},
    {PAD(1532, 1007), kGamepadPs4},
    {PAD(1532, 1008), kGamepadPs4},
    {PAD(1532, 1009), kGamepadPs4},
    {PAD(1532, 100a), kGamepadPs4},
    {PAD(1532, 1100), kGamepadPs4},
    {PAD(20d6, 792a), kGamepadPs4},
    {PAD(7545, 0104), kGamepadPs4},
    {PAD(9886, 0025), kGamepadPs4},
    {PAD(0e6f, 0207), kGamepadPs4},
    {PAD(7545, 1122), kGamepadPs4},
    {PAD(044f, d00e), kGamepadPs4},
    {PAD(0c12, 1e10), kGamepadPs4},
    {PAD(146b, 0d09), kGamepadPs4},
    {PAD(146b, 0d10), kGamepadPs4},
    {PAD(146b, 0d08), kGamepadPs4},
    {PAD(146b, 0d06), kGamepadPs4},
    {PAD(146b, 1103), kGamepadPs4},
    {PAD(0f0d, 0123), kGamepadPs4},
    {PAD(146b, 0d13), kGamepadPs4},
    // PS5-class pads.
    {PAD(054c, 0ce6), kGamepadPs5},
    {PAD(054c, 0df2), kGamepadPs5},
};
const size_t controllerTypeTableSize = sizeof controllerTypeTable / sizeof controllerTypeTable[0];

#undef PAD

uint8_t controllerType(uint16_t vendorId, uint16_t productId) {
    const uint32_t key = (uint32_t(vendorId) << 16) | productId;
    for (size_t i = 0; i < controllerTypeTableSize; ++i) {
        if (controllerTypeTable[i].key == key) {
            return uint8_t(controllerTypeTable[i].type);
        }
    }
    // An id pair without a row is unknown, and isPsGamepad then rejects it, so supporting another
    // pad starts with a row in the table.
    return kGamepadUnknown;
}

bool isPsGamepad(uint16_t vendorId, uint16_t productId) {
    const uint8_t type = controllerType(vendorId, productId);
    return type == kGamepadPs4 || type == kGamepadPs5;
}

// ---- PsGamepadInstance ----

namespace {

// Where the fields of one input report sit, from the parse start.
struct ReportLayout {
    int hat;       // bits 0-3 hat switch, 4 square, 5 cross, 6 circle, 7 triangle
    int shoulder;  // bit 0 L1, 1 R1, 5 options, 6 L3, 7 R3
    int touchpad;  // bit 1 click
    int leftTrigger;
    int rightTrigger;
    int length;  // bytes from the start the layout needs
};
constexpr ReportLayout kPs4Layout = {4, 5, 6, 7, 8, 9};
constexpr ReportLayout kPs5FullLayout = {7, 8, 9, 4, 5, 10};

// Indexed by the hat value, which runs clockwise from up. The bits are XInput's: 1 up, 2 down, 4
// left, 8 right, with diagonals combining two.
constexpr uint16_t kHatBits[8] = {
    0x0001,           // up
    0x0001 | 0x0008,  // up-right
    0x0008,           // right
    0x0002 | 0x0008,  // down-right
    0x0002,           // down
    0x0002 | 0x0004,  // down-left
    0x0004,           // left
    0x0001 | 0x0004,  // up-left
};

}  // namespace

PsGamepadInstance::PsGamepadInstance(uint16_t vendorId, uint16_t productId,
                                     std::shared_ptr<gamepad::HidApi> hid)
    : GamepadInstance(vendorId, productId, controllerType(vendorId, productId)), hid_(std::move(hid)) {}

// Runs after the derived destructor, so a PS5 pad has already dealt with the haptic renderer when
// its HID device is closed.
PsGamepadInstance::~PsGamepadInstance() {
    if (device_ && hid_) {
        hid_->close(device_);
    }
    device_ = nullptr;
}

bool PsGamepadInstance::init(const std::string& path) {
    device_ = hid_ ? hid_->openPath(path.c_str()) : nullptr;
    if (!device_) {
        LUMORA_ERROR("corvell::PsGamepadInstance::init", "Couldn't open device:%s", path.c_str());
        return false;
    }
    hid_->setNonblocking(device_, 1);
    nonblocking_ = true;
    return true;
}

int PsGamepadInstance::readReport(uint8_t* buffer, size_t size, int timeoutMs) {
    // Cleared first so that bytes beyond a short report read as zero rather than leftovers; the
    // PS4 reader looks at byte 1 before it checks the length.
    std::memset(buffer, 0, size);
    if (!device_) {
        return -1;
    }
    return hid_->readTimeout(device_, buffer, size, timeoutMs);
}

bool PsGamepadInstance::parseReport(const uint8_t* report, int length, int start, bool ps5Full) {
    gamepad::XInputState state;
    // A report too short for its layout stops here and leaves the stored state as it was.
    return mapReport(report, length, start, ps5Full, &state) && updateState(state);
}

bool PsGamepadInstance::mapReport(const uint8_t* report, int length, int start, bool ps5Full,
                                  gamepad::XInputState* state) {
    const ReportLayout& layout = ps5Full ? kPs5FullLayout : kPs4Layout;
    // The length counts from the start of the report, header included: a PS4 layout starting at
    // byte 1 needs 10 bytes.
    if (length < start + layout.length) {
        return false;
    }
    const uint8_t* p = report + start;
    *state = gamepad::XInputState();
    gamepad::XInputGamepad& pad = state->gamepad;
    // Multiplying by 257 stretches 0..255 over the full 16 bits: 0 gives -32768, 128 gives 128 and
    // 255 gives 32767. The Y axes are flipped because the pad counts downwards while XInput has up
    // as positive, so 0 gives 32767 and 255 gives -32768.
    pad.thumbLX = int16_t(uint16_t(p[0] * 257 - 32768));
    pad.thumbLY = int16_t(uint16_t(32767 - p[1] * 257));
    pad.thumbRX = int16_t(uint16_t(p[2] * 257 - 32768));
    pad.thumbRY = int16_t(uint16_t(32767 - p[3] * 257));
    pad.leftTrigger = p[layout.leftTrigger];
    pad.rightTrigger = p[layout.rightTrigger];
    const uint8_t hat = p[layout.hat];
    // Values from 8 up mean the hat is released; the test also keeps the index inside the table.
    uint16_t buttons = (hat & 0x0F) < 8 ? kHatBits[hat & 0x0F] : 0;
    if (hat & 0x10)
        buttons |= 0x4000;  // square: X
    if (hat & 0x20)
        buttons |= 0x1000;  // cross: A
    if (hat & 0x40)
        buttons |= 0x2000;  // circle: B
    if (hat & 0x80)
        buttons |= 0x8000;  // triangle: Y
    const uint8_t shoulder = p[layout.shoulder];
    if (shoulder & 0x01)
        buttons |= 0x0100;
    if (shoulder & 0x02)
        buttons |= 0x0200;
    if (shoulder & 0x20)
        buttons |= 0x0010;  // options: start
    if (shoulder & 0x40)
        buttons |= 0x0040;
    if (shoulder & 0x80)
        buttons |= 0x0080;
    if (p[layout.touchpad] & 0x02)
        buttons |= 0x0020;  // touchpad click: back
    pad.buttons = buttons;
    return true;
}

// ---- HidGamepadPS4 ----

bool HidGamepadPS4::readState() {
    uint8_t report[128];
    const int length = readReport(report, sizeof report, readTimeout());
    if (length < 1) {
        return false;
    }
    // Byte 0 is the report id, so the fields start at byte 1. A short report with this id is still
    // parsed but does not enable rumble.
    if (report[0] == 0x01) {
        if (length < 1 + kPs4Layout.length) {
            return false;
        }
        // A full-size input report only comes over USB.
        if (length == 64) {
            canVibrate_ = true;
        }
        return parseReport(report, length, 1, false);
    }
    if (report[0] >= 0x11 && report[0] <= 0x19) {
        // Here the fields start at byte 3, so at least 12 bytes are needed. Reports without the
        // top bit of byte 1 are skipped.
        if ((report[1] & 0x80) == 0 || length < 3 + kPs4Layout.length) {
            return false;
        }
        // Seeing this report switches vibrate to the Bluetooth output format, even if the pad
        // state did not change.
        if (report[0] == 0x11) {
            canVibrate_ = true;
            bluetooth_ = true;
        }
        return parseReport(report, length, 3, false);
    }
    return false;
}

void HidGamepadPS4::vibrate(uint16_t left, uint16_t right) {
    constexpr const char* fn = "corvell::HidGamepadPS4::vibrate";
    // Stays false until readState has seen a report that proves the connection type, so rumble
    // requested before that is dropped.
    if (!canVibrate_) {
        LUMORA_DETAIL(fn, "device:%04hx %04hx not support vibrate.", vendorId(), productId());
        return;
    }
    uint8_t report[78] = {};
    size_t length = 0;
    if (bluetooth_) {
        length = 78;
        report[0] = 0x11;
        report[1] = 0xC4;
        report[3] = 0x03;
        // Only the high byte of each strength is sent: 0x8000 becomes 0x80, and anything below
        // 0x100 becomes 0. The right motor comes first in both formats.
        report[6] = uint8_t(right >> 8);
        report[7] = uint8_t(left >> 8);
        const uint8_t header = 0xA2;  // the Bluetooth HID output header the pad checks the CRC over
        // The checksum covers the header byte, which is not part of the written buffer, followed
        // by the first 74 bytes of the report. It fills the last four bytes, lowest first, so it
        // has to be computed after the other fields are set.
        uLong crc = crc32(0L, &header, 1);
        crc = crc32(crc, report, 74);
        report[74] = uint8_t(crc);
        report[75] = uint8_t(crc >> 8);
        report[76] = uint8_t(crc >> 16);
        report[77] = uint8_t(crc >> 24);
    } else {
        length = 32;
        report[0] = 0x05;
        report[1] = 0x07;
        report[4] = uint8_t(right >> 8);
        report[5] = uint8_t(left >> 8);
    }
    const int written = device_ ? hid_->write(device_, report, length) : -1;
    // A failed or partial write is only logged; there is no retry.
    if (written != int(length)) {
        const std::string error = common::locale::wideCharToUtf8(hid_->error(device_));
        LUMORA_DETAIL(fn, "write PS4 error %d:%s", written, error.c_str());
    }
}

// ---- HidGamepadPS5 ----

HidGamepadPS5::~HidGamepadPS5() {
    // The shared renderer may be playing through the departing pad's endpoint, so it is rebuilt to
    // look for one again.
    reinitHapticFeedback();
}

bool HidGamepadPS5::init(const std::string& path) {
    constexpr const char* fn = "corvell::HidGamepadPS5::init";
    if (!PsGamepadInstance::init(path)) {
        return false;
    }
    uint8_t report[256];
    // One read of up to 16 ms tells the connection apart: 64 bytes means USB and id 0x31 enhanced
    // Bluetooth reports. Anything else, a timeout included, is taken as Bluetooth without rumble
    // until readState meets a 0x31 report. The report read here is not parsed for input.
    const int length = readReport(report, sizeof report, 16);
    if (length == 64) {
        LUMORA_DETAIL(fn, "PS5 Connected over USB ");
        canVibrate_ = true;
    } else if (length >= 1 && report[0] == 0x31) {
        LUMORA_DETAIL(fn, "PS5 Connected over Bluetooth, using enhanced reports ");
        canVibrate_ = true;
        bluetooth_ = true;
    } else {
        LUMORA_DETAIL(fn, "PS5 Connected over Bluetooth, we'll try enable BT effect ");
        bluetooth_ = true;
    }
    LUMORA_DETAIL(fn, "open PS5 gamepad[0x%04x,0x%04x] , %s conn, can vibrate:%s", unsigned(vendorId()),
                  unsigned(productId()), bluetooth_ ? "BT" : "USB", canVibrate_ ? "yes" : "no");
    std::lock_guard<std::mutex> lock(mutex_);
    std::lock_guard<std::mutex> current(HapticFeedbackPS5::currentMutex());
    // The result is ignored on purpose of the return value: a pad without a haptic endpoint still
    // opens, and playHaptics tries again later.
    getHapticFeedback();
    return true;
}

bool HidGamepadPS5::readState() {
    uint8_t report[128];
    const int length = readReport(report, sizeof report, readTimeout());
    if (length < 1) {
        return false;
    }
    if (report[0] == 0x01) {
        // These two lengths carry the simple report, whose fields sit at the PS4 offsets; other
        // lengths with this id use the full layout.
        if (length == 10 || length == 78) {
            return parseReport(report, length, 1, false);
        }
        return parseReport(report, length, 1, true);
    }
    if (report[0] == 0x31) {
        canVibrate_ = true;
        // One more byte follows the id in this report, so the fields start at 2 and at least 12
        // bytes are needed.
        return parseReport(report, length, 2, true);
    }
    return false;
}

// The caller must hold currentMutex. The object is published only after init succeeds; otherwise
// the unique_ptr destroys it, null is returned and the next call makes a fresh attempt.
HapticFeedbackPS5* HidGamepadPS5::getHapticFeedback() {
    HapticFeedbackPS5*& current = HapticFeedbackPS5::current();
    if (!current) {
        auto made = std::make_unique<HapticFeedbackPS5>();
        if (made->init()) {
            made->start();
            current = made.release();
        }
    }
    return current;
}

void HidGamepadPS5::playHaptics(const std::vector<uint16_t>& packet) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Held through the vibrate call, so another pad's destructor cannot delete the renderer while
    // it is in use.
    std::lock_guard<std::mutex> current(HapticFeedbackPS5::currentMutex());
    if (HapticFeedbackPS5* feedback = getHapticFeedback()) {
        feedback->vibrate(packet);
    }
}

void HidGamepadPS5::reinitHapticFeedback() {
    constexpr const char* fn = "corvell::HidGamepadPS5::reinitHapticFeedback";
    std::lock_guard<std::mutex> lock(mutex_);
    std::lock_guard<std::mutex> currentLock(HapticFeedbackPS5::currentMutex());
    LUMORA_INFO(fn, "Re-init haptic feedback");
    HapticFeedbackPS5*& current = HapticFeedbackPS5::current();
    if (current) {
        // Deleting joins the old render thread and releases its audio client before the
        // replacement opens one. The pointer is cleared at once, so if the new init fails, later
        // callers find null rather than a dead object.
        delete current;
        current = nullptr;
        auto made = std::make_unique<HapticFeedbackPS5>();
        if (made->init()) {
            made->start();
            current = made.release();
            return;
        }
    }
    // Also reached when there was no renderer to replace; in that case none is created here.
    LUMORA_INFO(fn, "Re-init haptic feedback failed");
}

}  // namespace corvell

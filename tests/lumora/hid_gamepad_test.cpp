// The Sony pads over scripted HID devices on the manual clock: enumeration, input reports and
// rumble reports.
#include <gtest/gtest.h>

#include "gamepad/win/hid_ps_gamepad_collection.h"
#include "gamepad/win/ps_gamepad.h"
#include "gamepad_fakes.h"

namespace lumora::test {
namespace {

using corvell::HidGamepadPS4;
using corvell::HidGamepadPS5;
using corvell::HidPsGamepadCollection;

// The reflected CRC-32 written out bit by bit, to check the report against something other
// than the library the code calls.
uint32_t crc32Bitwise(const std::vector<uint8_t>& bytes) {
    // CRC-32 starts with all bits set and inverts the result at the end. Without both steps the
    // known check value asserted in the rumble test would not come out.
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction gives 0xFFFFFFFF when the low bit of crc is 1 and 0 when it is 0, so
            // the polynomial is mixed in exactly when a 1 is shifted out. Both uses of crc read
            // the value from before the shift.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Keeps the order of the list, so comparing the result checks the order of the pads as well as
// which ones are there. Two pads of the same product cannot be told apart this way; such tests
// look at the device path instead.
std::vector<uint16_t> idsOf(const corvell::GamepadList& pads) {
    std::vector<uint16_t> ids;
    for (const auto& pad : pads) {
        ids.push_back(pad->productId());
    }
    return ids;
}

class HidGamepadTest : public GamepadTest {};

// The cases include Sony's vendor id with product 0, which must give type 0: the vendor alone does
// not make a pad known. Other vendors' products appear with type 2, so the lookup has to use both
// ids.
TEST_F(HidGamepadTest, TheTypeTableKnowsSonyPadsAndTheXinputPad) {
    struct Case {
        uint16_t vendor, product;
        uint8_t type;
    } cases[] = {
        {0x054C, 0x0CE6, 3}, {0x054C, 0x0DF2, 3}, {0x054C, 0x05C4, 2},
        {0x146B, 0x0D10, 2}, {0x0079, 0x181B, 2}, {0x146B, 0x0D13, 2},
        {0x045E, 0x028E, 1}, {0x1234, 0x5678, 0}, {0x054C, 0x0000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.product);
        EXPECT_EQ(corvell::controllerType(c.vendor, c.product), c.type);
        // The PlayStation check must agree with the table: true for types 2 and 3, false for the
        // XInput pad (1) and for an unknown device (0).
        EXPECT_EQ(corvell::isPsGamepad(c.vendor, c.product), c.type == 2 || c.type == 3);
    }
    // Each comparison adds 0 or 1, so these are row counts over the whole table. Adding or
    // removing a row of type 2 or 3 means changing the totals below.
    size_t ps4 = 0;
    size_t ps5 = 0;
    for (size_t i = 0; i < corvell::controllerTypeTableSize; ++i) {
        ps4 += corvell::controllerTypeTable[i].type == 2;
        ps5 += corvell::controllerTypeTable[i].type == 3;
    }
    EXPECT_EQ(ps4, 46u);
    EXPECT_EQ(ps5, 2u);
}

// The devices are plugged in out of path order, so the expected lists hold only if the collection
// sorts by path or is given sorted entries. The product ids differ, which lets idsOf tell the pads
// apart.
TEST_F(HidGamepadTest, TwoPadsOpenByPathOrderOnePerEnumerationHalfASecondApart) {
    hid_->plug("/dev/hidraw2", 0x054C, 0x09CC);
    hid_->plug("/dev/hidraw0", 0x054C, 0x05C4);
    hid_->plug("/dev/hidraw3", 0x1234, 0x5678);  // no Sony pad
    hid_->plug("/dev/hidraw1", 0x054C, 0x05C5);
    HidPsGamepadCollection collection;
    EXPECT_EQ(log_->count("hid_init:0"), 1u);

    EXPECT_EQ(idsOf(collection.getValidDeviceList()), (std::vector<uint16_t>{0x05C4}));
    // 499 ms and then 1 ms more test the limit from both sides: at 499 the old list comes back, at
    // exactly 500 a new enumeration runs and opens the second pad.
    advanceMs(499);
    EXPECT_EQ(idsOf(collection.getValidDeviceList()), (std::vector<uint16_t>{0x05C4}));
    EXPECT_EQ(hid_->enumerations(), 1) << "within half a second the pads are only copied";
    advanceMs(1);
    EXPECT_EQ(idsOf(collection.getValidDeviceList()), (std::vector<uint16_t>{0x05C4, 0x05C5}));
    // Another enumeration is due here, yet the list stays at two pads although hidraw2 is a Sony
    // pad that is still waiting.
    advanceMs(500);
    EXPECT_EQ(idsOf(collection.getValidDeviceList()), (std::vector<uint16_t>{0x05C4, 0x05C5}));
    EXPECT_EQ(hid_->opens("/dev/hidraw2"), 0) << "at most two pads are open";
    EXPECT_EQ(hid_->opens("/dev/hidraw3"), 0);
    EXPECT_EQ(log_->count("new PS gamepad:[0x054c-0x05c4]"), 1u);
    EXPECT_EQ(log_->count("new PS gamepad:[0x054c-0x05c5]"), 1u);

    // Unplugging the first removes it and opens the third in the same pass.
    hid_->unplug("/dev/hidraw0");
    advanceMs(500);
    // The remaining pad moves to the front and the newly opened one goes behind it, so the
    // position of a pad in the list can change when another is unplugged.
    EXPECT_EQ(idsOf(collection.getValidDeviceList()), (std::vector<uint16_t>{0x05C5, 0x09CC}));
    EXPECT_EQ(log_->count("remove PS gamepad:[0x054c-0x05c4]"), 1u);
    EXPECT_FALSE(hid_->isOpen("/dev/hidraw0"));
    EXPECT_EQ(hid_->closes("/dev/hidraw0"), 1);
    EXPECT_TRUE(hid_->isOpen("/dev/hidraw2"));
    // Opening a PS4 pad and listing it read no report. A PS5 pad differs, since its init reads
    // once to probe the link.
    EXPECT_EQ(hid_->readTimeouts("/dev/hidraw2").size(), 0u);
}

TEST_F(HidGamepadTest, APadThatCannotBeOpenedIsTriedAgainAtTheNextEnumeration) {
    hid_->plug("/dev/hidraw0", 0x054C, 0x05C4);
    hid_->plug("/dev/hidraw1", 0x054C, 0x05C4);
    // Both devices share one product id, so the list cannot show which of them opened. The log
    // line and isOpen, which go by path, settle that.
    hid_->failOpen("/dev/hidraw0");
    {
        HidPsGamepadCollection collection;
        // A failed open does not use up the single open allowed per pass: hidraw0 fails and
        // hidraw1 still gets its turn.
        EXPECT_EQ(idsOf(collection.getValidDeviceList()), (std::vector<uint16_t>{0x05C4}));
        EXPECT_EQ(log_->count("Couldn't open device:/dev/hidraw0"), 1u);
        EXPECT_TRUE(hid_->isOpen("/dev/hidraw1")) << "the next entry is opened in the same pass";
        // After the full 500 ms the next call enumerates again, and the second log line proves the
        // retry. One failure does not put a path on a permanent skip list.
        advanceMs(500);
        collection.getValidDeviceList();
        EXPECT_EQ(log_->count("Couldn't open device:/dev/hidraw0"), 2u);
    }
    // The collection closes its pads, then shuts hidapi down.
    EXPECT_FALSE(hid_->isOpen("/dev/hidraw1"));
    EXPECT_EQ(hid_->exits(), 1);
}

TEST_F(HidGamepadTest, Ps4InputReportsMapOntoTheXinputState) {
    // Stick bytes 0x80 are not the middle: they give 128 and -129, which the dead zone removes.
    std::vector<uint8_t> report = ps4UsbReport();
    gamepad::XInputState mapped;
    // mapReport is called without a pad, which shows the mapped values before the dead zone. The
    // numbers fit byte * 257 - 32768 for X, so 128 * 257 - 32768 = 128, and -1 minus that result
    // for Y, so -129.
    ASSERT_TRUE(corvell::PsGamepadInstance::mapReport(report.data(), int(report.size()), 1, false, &mapped));
    EXPECT_EQ(mapped.gamepad.thumbLX, 128);
    EXPECT_EQ(mapped.gamepad.thumbLY, -129);
    EXPECT_EQ(mapped.gamepad.thumbRX, 128);
    EXPECT_EQ(mapped.gamepad.thumbRY, -129);

    hid_->plug("/dev/hidraw0", 0x054C, 0x05C4);
    HidGamepadPS4 pad(0x054C, 0x05C4, hid_);
    ASSERT_TRUE(pad.init("/dev/hidraw0"));
    // The same resting report now goes through a pad, where readState applies the dead zone and
    // the small offsets of 128 and -129 become 0.
    hid_->queueReport("/dev/hidraw0", report);
    EXPECT_FALSE(pad.readState()) << "at rest after the dead zone";
    EXPECT_EQ(pad.lastState().gamepad.thumbLX, 0);
    EXPECT_EQ(pad.lastState().gamepad.thumbLY, 0);

    // Each case replaces one whole byte of a resting report. In byte 5 the low four bits are the
    // hat and the high four the face buttons. Hat value 8 means released, so square alone is 0x18,
    // while 0x10 would also press up. Diagonals combine two directions: up-right is 0x0001 |
    // 0x0008 = 0x0009.
    struct Case {
        const char* what;
        int at;
        uint8_t value;
        uint16_t buttons;
    } cases[] = {
        {"hat up", 5, 0x00, 0x0001},
        {"hat up-right", 5, 0x01, 0x0009},
        {"hat right", 5, 0x02, 0x0008},
        {"hat down-right", 5, 0x03, 0x000A},
        {"hat down", 5, 0x04, 0x0002},
        {"hat down-left", 5, 0x05, 0x0006},
        {"hat left", 5, 0x06, 0x0004},
        {"hat up-left", 5, 0x07, 0x0005},
        {"square", 5, 0x18, 0x4000},
        {"cross", 5, 0x28, 0x1000},
        {"circle", 5, 0x48, 0x2000},
        {"triangle", 5, 0x88, 0x8000},
        {"L1 and R1", 6, 0x03, 0x0300},
        {"options", 6, 0x20, 0x0010},
        {"L3 and R3", 6, 0xC0, 0x00C0},
        {"touchpad click", 7, 0x02, 0x0020},
        {"share, PS and digital triggers are not mapped", 6, 0x1C, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh resting report per case keeps one case's byte out of the next. The output struct
        // is shared, however, so mapReport must overwrite the buttons; the last case expects 0
        // right after one that set 0x0020.
        std::vector<uint8_t> pressed = ps4UsbReport();
        pressed[size_t(c.at)] = c.value;
        ASSERT_TRUE(corvell::PsGamepadInstance::mapReport(pressed.data(), 64, 1, false, &mapped));
        EXPECT_EQ(mapped.gamepad.buttons, c.buttons);
    }

    // Sticks at their ends, the triggers through their dead zone.
    report[1] = 0xFF;
    report[2] = 0x00;
    report[8] = 0x25;
    report[9] = 0xFF;
    hid_->queueReport("/dev/hidraw0", report);
    EXPECT_TRUE(pad.readState());
    const gamepad::XInputGamepad& state = pad.lastState().gamepad;
    EXPECT_EQ(state.thumbLX, 32767);
    EXPECT_EQ(state.thumbLY, 32767);
    // 0x25 is 37 and falls inside the dead zone. The PS5 test keeps 0x40, which is 64, so the
    // limit these tests allow lies between the two.
    EXPECT_EQ(state.leftTrigger, 0);
    EXPECT_EQ(state.rightTrigger, 255);
    for (int timeout : hid_->readTimeouts("/dev/hidraw0")) {
        EXPECT_EQ(timeout, 0) << "reads never block after init";
    }
}

TEST_F(HidGamepadTest, ShortReportsAndUnflaggedBluetoothReportsAreIgnored) {
    hid_->plug("/dev/hidraw0", 0x054C, 0x05C4);
    hid_->plug("/dev/hidraw1", 0x054C, 0x0CE6);
    HidGamepadPS4 ps4(0x054C, 0x05C4, hid_);
    HidGamepadPS5 ps5(0x054C, 0x0CE6, hid_);
    ASSERT_TRUE(ps4.init("/dev/hidraw0"));
    ASSERT_TRUE(ps5.init("/dev/hidraw1"));
    std::vector<uint8_t> pressed = ps4UsbReport();
    // A pressed button makes a wrongly accepted report visible: it would set 0x1000 and make
    // readState return true.
    pressed[5] = 0x28;  // cross

    // The short cases are one byte below the lengths accepted elsewhere in these tests: 9 against
    // 10 for report 0x01, and 11 against 12 for the PS4 report 0x11. The unflagged 0x11 report has
    // 14 bytes, so its length cannot be the reason it is ignored.
    struct Case {
        const char* what;
        bool ps5;
        std::vector<uint8_t> report;
    } cases[] = {
        {"a PS4 0x01 report of 9 bytes", false, std::vector<uint8_t>(pressed.begin(), pressed.begin() + 9)},
        {"a PS4 0x11 report of 11 bytes", false, {0x11, 0x80, 0x00, 0x80, 0x80, 0x80, 0x80, 0x28, 0, 0, 0}},
        {"a PS4 0x11 report with bit 7 of byte 1 clear",
         false,
         {0x11, 0x40, 0x00, 0x80, 0x80, 0x80, 0x80, 0x28, 0, 0, 0, 0, 0, 0}},
        {"a PS4 report of another id", false, {0x05, 0x80, 0x80, 0x80, 0x80, 0x28, 0, 0, 0, 0}},
        {"a PS5 0x01 report of 9 bytes", true, std::vector<uint8_t>(pressed.begin(), pressed.begin() + 9)},
        {"a PS5 0x31 report of 11 bytes", true, {0x31, 0x00, 0x80, 0x80, 0x80, 0x80, 0, 0, 0, 0x28, 0}},
        {"an empty read", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.ps5 ? "/dev/hidraw1" : "/dev/hidraw0";
        // For the empty case nothing is queued, so the pad's read finds no data at all.
        if (!c.report.empty()) {
            hid_->queueReport(path, c.report);
        }
        EXPECT_FALSE(c.ps5 ? ps5.readState() : ps4.readState());
        // The two pad classes are siblings, so one side is cast to their common base to give the
        // conditional operator a single type.
        EXPECT_EQ((c.ps5 ? ps5 : static_cast<corvell::PsGamepadInstance&>(ps4)).lastState().gamepad.buttons,
                  0);
    }
    // Ignored reports must not settle the link either. If one did, the pad would start writing
    // rumble reports in a format chosen from bad data.
    EXPECT_FALSE(ps4.canVibrate());
    EXPECT_FALSE(ps4.bluetooth());

    // The same bytes in a report of full length do count; each read starts from a zeroed buffer.
    std::vector<uint8_t> bluetooth = {0x11, 0xC0, 0x00, 0x80, 0x80, 0x80, 0x80, 0x28, 0, 0, 0, 0};
    // Twelve bytes with bit 7 of byte 1 set. The layout sits two bytes later than over USB, so the
    // cross in byte 7 is what byte 5 holds there.
    hid_->queueReport("/dev/hidraw0", bluetooth);
    EXPECT_TRUE(ps4.readState());
    EXPECT_EQ(ps4.lastState().gamepad.buttons, 0x1000);
    EXPECT_TRUE(hid_->readBuffersWereZeroed());
}

TEST_F(HidGamepadTest, Ps5ReportsUseTheShortOrTheFullLayout) {
    hid_->plug("/dev/hidraw0", 0x054C, 0x0CE6);
    HidGamepadPS5 pad(0x054C, 0x0CE6, hid_);
    ASSERT_TRUE(pad.init("/dev/hidraw0"));

    // Full layout from byte 1: sticks, L2, R2, a counter, then hat and face buttons.
    std::vector<uint8_t> full(64, 0);
    full[0] = 0x01;
    full[1] = full[2] = full[3] = full[4] = 0x80;
    full[5] = 0xC8;   // L2
    full[6] = 0x10;   // R2, inside the dead zone
    full[8] = 0x28;   // cross, hat released
    full[9] = 0x02;   // R1
    full[10] = 0x02;  // touchpad click
    hid_->queueReport("/dev/hidraw0", full);
    ASSERT_TRUE(pad.readState());
    // One bit from each button byte: cross from byte 8, R1 from byte 9, the touchpad from byte 10.
    // A layout shifted by one byte would lose or change them.
    EXPECT_EQ(pad.lastState().gamepad.buttons, 0x1000 | 0x0200 | 0x0020);
    EXPECT_EQ(pad.lastState().gamepad.leftTrigger, 0xC8);
    EXPECT_EQ(pad.lastState().gamepad.rightTrigger, 0);

    // A 10-byte 0x01 report has the PS4 layout.
    std::vector<uint8_t> shortReport = {0x01, 0x80, 0x80, 0x80, 0x80, 0x48, 0x01, 0x00, 0x40, 0x00};
    // The bytes tell the two layouts apart. Byte 5 is 0x48, circle with the hat released; read as
    // the full layout it would be L2 at 72. L1 is in byte 6 and L2, at 0x40, in byte 8.
    hid_->queueReport("/dev/hidraw0", shortReport);
    ASSERT_TRUE(pad.readState());
    EXPECT_EQ(pad.lastState().gamepad.buttons, 0x2000 | 0x0100);
    EXPECT_EQ(pad.lastState().gamepad.leftTrigger, 0x40);

    // Report 0x31 parses the full layout from byte 2 and shows the pad can vibrate.
    EXPECT_FALSE(pad.canVibrate());
    std::vector<uint8_t> enhanced(78, 0);
    enhanced[0] = 0x31;
    enhanced[2] = 0xFF;
    enhanced[3] = enhanced[4] = enhanced[5] = 0x80;
    // Byte 9 is the hat byte here, one later than in report 0x01. It needs the value 8 because 0
    // would read as hat up and set a button.
    enhanced[9] = 0x08;
    hid_->queueReport("/dev/hidraw0", enhanced);
    ASSERT_TRUE(pad.readState());
    EXPECT_EQ(pad.lastState().gamepad.thumbLX, 32767);
    EXPECT_EQ(pad.lastState().gamepad.buttons, 0);
    EXPECT_TRUE(pad.canVibrate());
}

TEST_F(HidGamepadTest, APs5PadProbesItsLinkWithItsFirstRead) {
    struct Case {
        const char* what;
        std::vector<uint8_t> first;
        const char* link;
        const char* summary;
    } cases[] = {
        {"64 bytes", std::vector<uint8_t>(64, 0x01), "PS5 Connected over USB ",
         "open PS5 gamepad[0x054c,0x0ce6] , USB conn, can vibrate:yes"},
        {"an enhanced report", std::vector<uint8_t>(78, 0x31),
         "PS5 Connected over Bluetooth, using enhanced reports ",
         "open PS5 gamepad[0x054c,0x0ce6] , BT conn, can vibrate:yes"},
        {"nothing",
         {},
         "PS5 Connected over Bluetooth, we'll try enable BT effect ",
         "open PS5 gamepad[0x054c,0x0ce6] , BT conn, can vibrate:no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is emptied for each case, so the counts below cover a single init.
        log_->clear();
        hid_->plug("/dev/hidraw0", 0x054C, 0x0CE6);
        if (!c.first.empty()) {
            // The report has to be queued before init, which does the probing read itself.
            hid_->queueReport("/dev/hidraw0", c.first);
        }
        HidGamepadPS5 pad(0x054C, 0x0CE6, hid_);
        ASSERT_TRUE(pad.init("/dev/hidraw0"));
        const std::vector<std::string> lines = log_->messagesOf("corvell::HidGamepadPS5::init");
        // Stops the test before the indexing below if init logged fewer than two lines. The order
        // matters too: first the link, then the summary.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.link);
        EXPECT_EQ(lines[1], c.summary);
        // The last recorded read is init's probe. It may wait up to 16 ms for a report, unlike the
        // later reads, which use a timeout of 0.
        EXPECT_EQ(hid_->readTimeouts("/dev/hidraw0").back(), 16);
        EXPECT_EQ(log_->count("[PS5 Haptic Feedback] PS5 Audio Device not found"), 1u)
            << "without an endpoint the pad has no haptics, but opens";
    }
}

TEST_F(HidGamepadTest, Ps4RumbleFollowsTheLinkItsReportsShowed) {
    hid_->plug("/dev/hidraw0", 0x054C, 0x05C4);
    HidGamepadPS4 pad(0x054C, 0x05C4, hid_);
    ASSERT_TRUE(pad.init("/dev/hidraw0"));

    // Before any report the link is unknown: nothing is written.
    pad.vibrate(0x1234, 0xABCD);
    EXPECT_TRUE(hid_->written().empty());
    EXPECT_EQ(log_->count("device:054c 05c4 not support vibrate."), 1u);

    // A full-size 0x01 report shows USB.
    hid_->queueReport("/dev/hidraw0", ps4UsbReport());
    pad.readState();
    ASSERT_TRUE(pad.canVibrate());
    EXPECT_FALSE(pad.bluetooth());
    pad.vibrate(0x1234, 0xABCD);
    ASSERT_EQ(hid_->written().size(), 1u);
    std::vector<uint8_t> usb(32, 0);
    usb[0] = 0x05;
    usb[1] = 0x07;
    // Only the high byte of each 16-bit strength is sent: 0xABCD gives 0xAB in byte 4 and 0x1234
    // gives 0x12 in byte 5. The whole 32-byte report is compared, so all other bytes must be 0.
    usb[4] = 0xAB;
    usb[5] = 0x12;
    EXPECT_EQ(hid_->written()[0].bytes, usb);

    // A 0x11 report shows Bluetooth: 78 bytes with the CRC over 0xA2 and bytes 0 to 73.
    hid_->queueReport("/dev/hidraw0", {0x11, 0xC0, 0x00, 0x80, 0x80, 0x80, 0x80, 0x08, 0, 0, 0, 0});
    pad.readState();
    ASSERT_TRUE(pad.bluetooth());
    pad.vibrate(0x1234, 0xABCD);
    ASSERT_EQ(hid_->written().size(), 2u);
    const std::vector<uint8_t> bt = hid_->written()[1].bytes;
    ASSERT_EQ(bt.size(), 78u);
    EXPECT_EQ(bt[0], 0x11);
    EXPECT_EQ(bt[1], 0xC4);
    EXPECT_EQ(bt[3], 0x03);
    // The motor bytes keep their order but sit two places later than in the USB report.
    EXPECT_EQ(bt[6], 0xAB);
    EXPECT_EQ(bt[7], 0x12);
    for (size_t i : {2u, 4u, 5u, 8u, 40u, 73u}) {
        EXPECT_EQ(bt[i], 0) << i;
    }
    // Proves the helper on the standard CRC-32 check string first, so a mismatch below points to
    // the report and not to the helper.
    ASSERT_EQ(crc32Bitwise({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xCBF43926u);
    // The 0xA2 byte is counted in the CRC but is not among the 78 bytes written. With bytes 0 to
    // 73 the sum covers 75 bytes.
    std::vector<uint8_t> covered = {0xA2};
    covered.insert(covered.end(), bt.begin(), bt.begin() + 74);
    const uint32_t crc = crc32Bitwise(covered);
    // The CRC is stored low byte first: 0xCBF43926 would be written as 26 39 F4 CB.
    EXPECT_EQ(bt[74], uint8_t(crc));
    EXPECT_EQ(bt[75], uint8_t(crc >> 8));
    EXPECT_EQ(bt[76], uint8_t(crc >> 16));
    EXPECT_EQ(bt[77], uint8_t(crc >> 24));

    // A short write is logged with the device's error.
    hid_->setWriteResult(5);
    pad.vibrate(0, 0);
    EXPECT_EQ(log_->count("write PS4 error 5:pipe broken"), 1u);
}

TEST_F(HidGamepadTest, TheCollectionPassesRumbleToEveryPadAndReadsEachOnce) {
    hid_->plug("/dev/hidraw0", 0x054C, 0x05C4);
    hid_->plug("/dev/hidraw1", 0x054C, 0x09CC);
    HidPsGamepadCollection collection;
    collection.getValidDeviceList();
    // One pad is opened per enumeration, so the second needs another pass half a second later.
    advanceMs(500);
    ASSERT_EQ(collection.getValidDeviceList().size(), 2u);
    std::vector<uint8_t> pressed = ps4UsbReport();
    pressed[5] = 0x28;
    hid_->queueReport("/dev/hidraw0", ps4UsbReport());
    hid_->queueReport("/dev/hidraw1", pressed);
    // Both pads are read here but only the one with a pressed button is returned. The reads also
    // show each pad its USB link; without them the vibrate call below would write nothing.
    const corvell::GamepadList changed = collection.getNewKeyList();
    EXPECT_EQ(idsOf(changed), (std::vector<uint16_t>{0x09CC}));
    collection.vibrate(0x0100, 0x0200);
    const auto written = hid_->written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].path, "/dev/hidraw0");
    EXPECT_EQ(written[1].path, "/dev/hidraw1");
}

}  // namespace
}  // namespace lumora::test

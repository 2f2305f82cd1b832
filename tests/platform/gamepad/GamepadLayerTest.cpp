// The input-device XInput back end and the hidapi seam.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "gamepad/evdev.h"
#include "gamepad/hid_api.h"
#include "gamepad/xinput.h"
#include "temp_dir.h"

namespace {

// Feeds raw input events to the mapper one report at a time and compares the resulting XInput
// state. The cases build on each other: buttons, sticks and triggers keep their values from case
// to case, so their order matters.
TEST(EvdevMapperTest, EventsMapOntoTheXinputLayout) {
    using M = gamepad::evdev::PadMapper;
    constexpr uint16_t kEvSyn = 0, kEvKey = 1, kEvAbs = 3;
    M mapper;
    // The axes get different ranges so that scaling is really tested. The middle of 0 to 255 is
    // 127, which scales to 127 * 257 - 32768 = -129, the resting thumbRX expected below.
    mapper.setRange(M::kAbsX, -32768, 32767);
    mapper.setRange(M::kAbsY, -32768, 32767);
    mapper.setRange(M::kAbsRx, 0, 255);
    mapper.setRange(M::kAbsZ, 0, 1023);
    mapper.setRange(M::kAbsHat0X, -1, 1);
    mapper.setRange(M::kAbsHat0Y, -1, 1);
    mapper.apply(kEvSyn, 0, 0);
    // Later packet numbers are compared with this one, so the test does not depend on where the
    // count starts.
    const uint32_t rest = mapper.state().packetNumber;
    EXPECT_EQ(mapper.state().gamepad.thumbLX, -1) << "the middle of an even range";
    EXPECT_EQ(mapper.state().gamepad.leftTrigger, 0);

    // Each row expects the whole button mask, not just what changed. A and Y give 0x1000 | 0x8000
    // = 0x9000. Releasing A and adding X, B and both shoulders gives 0x8000 | 0x4000 | 0x2000 |
    // 0x0300 = 0xE300. Up, left, start and back then add 0x01 | 0x04 | 0x10 | 0x20 = 0x35. The
    // vertical axis is turned round, because input devices count downwards and XInput upwards:
    // -32768 becomes 32767.
    struct Case {
        const char* what;
        std::vector<std::array<int32_t, 3>> events;  // type, code, value
        uint16_t buttons;
        int16_t thumbLX, thumbLY, thumbRX;
        uint8_t leftTrigger;
    } cases[] = {
        {"A and Y", {{kEvKey, 0x130, 1}, {kEvKey, 0x133, 1}}, 0x9000, -1, 0, -129, 0},
        {"A released, X, B, shoulders",
         {{kEvKey, 0x130, 0}, {kEvKey, 0x134, 1}, {kEvKey, 0x131, 1}, {kEvKey, 0x136, 1}, {kEvKey, 0x137, 1}},
         0xE300,
         -1,
         0,
         -129,
         0},
        {"left stick full right and up",
         {{kEvAbs, M::kAbsX, 32767}, {kEvAbs, M::kAbsY, -32768}},
         0xE300,
         32767,
         32767,
         -129,
         0},
        {"right stick at its low end, trigger full",
         {{kEvAbs, M::kAbsRx, 0}, {kEvAbs, M::kAbsZ, 1023}},
         0xE300,
         32767,
         32767,
         -32768,
         255},
        {"hat up-left, start and back",
         {{kEvAbs, M::kAbsHat0X, -1}, {kEvAbs, M::kAbsHat0Y, -1}, {kEvKey, 0x13b, 1}, {kEvKey, 0x13a, 1}},
         0xE335,
         32767,
         32767,
         -32768,
         255},
    };
    uint32_t packet = rest;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& event : c.events) {
            mapper.apply(uint16_t(event[0]), uint16_t(event[1]), event[2]);
        }
        EXPECT_EQ(mapper.state().packetNumber, packet) << "nothing counts before the report closes";
        mapper.apply(kEvSyn, 0, 0);
        // The number rises by one per report that changes something, however many events it held;
        // the second case has five.
        EXPECT_EQ(mapper.state().packetNumber, ++packet);
        const gamepad::XInputGamepad state = mapper.state().gamepad;
        EXPECT_EQ(state.buttons, c.buttons);
        EXPECT_EQ(state.thumbLX, c.thumbLX);
        EXPECT_EQ(state.thumbLY, c.thumbLY);
        EXPECT_EQ(state.thumbRX, c.thumbRX);
        EXPECT_EQ(state.leftTrigger, c.leftTrigger);
    }
    mapper.apply(kEvSyn, 0, 0);
    EXPECT_EQ(mapper.state().packetNumber, packet) << "a report without a change";
}

TEST(XInputLoadTest, BothLibraryNamesLoadTheInstalledTable) {
    // The comparison is between pointers: loading hands out the installed table itself, and a name
    // that is not an XInput library gives null.
    EXPECT_EQ(gamepad::loadXInput("Xinput1_4.dll"), gamepad::evdev::table());
    EXPECT_EQ(gamepad::loadXInput("Xinput9_1_0.dll"), gamepad::evdev::table());
    EXPECT_EQ(gamepad::loadXInput("user32.dll"), nullptr);
    EXPECT_EQ(gamepad::loadXInput(nullptr), nullptr);

    auto scripted = std::make_shared<gamepad::XInputTable>();
    // One entry is enough for a table to load; the empty table further down has none and is
    // refused.
    scripted->getState = [](uint32_t, gamepad::XInputState*) { return gamepad::kErrorSuccess; };
    gamepad::setXInputTable(scripted);
    EXPECT_EQ(gamepad::loadXInput("Xinput1_4.dll"), scripted);
    gamepad::setXInputTable(std::make_shared<gamepad::XInputTable>());
    EXPECT_EQ(gamepad::loadXInput("Xinput1_4.dll"), nullptr) << "a table without entries does not load";
    // Null puts the input-device table back, which the next check confirms and later tests rely
    // on.
    gamepad::setXInputTable(nullptr);
    EXPECT_EQ(gamepad::loadXInput("Xinput1_4.dll"), gamepad::evdev::table());
}

TEST(EvdevBackEndTest, WithoutInputDevicesEveryUserIndexIsDisconnected) {
    CoreTestSupport::TempDir dir;
    // This plain file carries the name of an event device, so the name alone must not make it
    // count as a gamepad. The second directory in the loop does not exist at all.
    CoreTestSupport::writeFile(dir.path() / "event0", "not a device");
    CoreTestSupport::writeFile(dir.path() / "mouse0", "");
    for (const std::string& directory : {dir.path().string(), std::string("/nonexistent/input")}) {
        SCOPED_TRACE(directory);
        gamepad::evdev::setDeviceDirectory(directory);
        const auto table = gamepad::evdev::table();
        table->enable(1);
        // XInput has four user indexes, 0 to 3. Index 4 lies past them and gets the same answer as
        // an empty place.
        for (uint32_t index = 0; index < 5; ++index) {
            gamepad::XInputCapabilities caps;
            gamepad::XInputState state;
            gamepad::XInputVibration vibration{100, 200};
            EXPECT_EQ(table->getCapabilities(index, gamepad::kXInputFlagGamepad, &caps),
                      gamepad::kErrorDeviceNotConnected);
            EXPECT_EQ(table->getState(index, &state), gamepad::kErrorDeviceNotConnected);
            EXPECT_EQ(table->setState(index, &vibration), gamepad::kErrorDeviceNotConnected);
        }
        table->enable(0);
    }
    // The directory is a setting of the whole process, so the usual one is put back for other
    // tests.
    gamepad::evdev::setDeviceDirectory("/dev/input");
}

TEST(HidApiTest, HidapisOwnBackEndStartsEnumeratesAndStops) {
    const std::shared_ptr<gamepad::HidApi> hid = gamepad::hidApi();
    ASSERT_EQ(hid->init(), 0);
    gamepad::HidDeviceInfo* devices = hid->enumerate(0, 0);
    // The machine may have no HID devices. The list is then null, the loop does not run, and
    // freeEnumeration is handed that null.
    for (gamepad::HidDeviceInfo* device = devices; device; device = device->next) {
        EXPECT_FALSE(device->path.empty());
    }
    hid->freeEnumeration(devices);
    EXPECT_EQ(hid->openPath("/nonexistent/hidraw9"), nullptr);
    EXPECT_EQ(hid->readTimeout(nullptr, nullptr, 0, 0), -1);
    EXPECT_STRNE(hid->error(nullptr), L"");
    EXPECT_EQ(hid->exit(), 0);

    // Implements the whole interface only so that an object can be made. The test compares
    // pointers and calls none of these methods.
    struct Other : gamepad::HidApi {
        int init() override { return -1; }
        int exit() override { return 0; }
        gamepad::HidDeviceInfo* enumerate(uint16_t, uint16_t) override { return nullptr; }
        void freeEnumeration(gamepad::HidDeviceInfo*) override {}
        gamepad::HidDevice* openPath(const char*) override { return nullptr; }
        int setNonblocking(gamepad::HidDevice*, int) override { return -1; }
        int readTimeout(gamepad::HidDevice*, uint8_t*, size_t, int) override { return -1; }
        int write(gamepad::HidDevice*, const uint8_t*, size_t) override { return -1; }
        void close(gamepad::HidDevice*) override {}
        const wchar_t* error(gamepad::HidDevice*) override { return L"Success"; }
    };
    auto other = std::make_shared<Other>();
    gamepad::setHidApi(other);
    EXPECT_EQ(gamepad::hidApi(), other);
    gamepad::setHidApi(nullptr);
    // Null brings back the very object seen at the start, not a new one.
    EXPECT_EQ(gamepad::hidApi(), hid);
}

}  // namespace

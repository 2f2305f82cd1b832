// The gamepad manager over scripted XInput and HID pads on the manual clock, the change filter,
// and the XInput family, scripted and over the machine's own input devices.
#include <gtest/gtest.h>

#include "gamepad/evdev.h"
#include "gamepad/win/hid_ps_gamepad_collection.h"
#include "gamepad/win/xinput_gamepad_collection.h"
#include "gamepad_fakes.h"
#include "temp_dir.h"
#include "threads.h"

namespace lumora::test {
namespace {

using corvell::GamepadManagerWin;

// Scripts pads, moves the manager's poll thread on one pass at a time with the manual clock, and
// compares the presses, device lists, rumble and log lines that come out. The filter test feeds
// states straight into one pad instance, and a few tests query an XInput collection on the test's
// own thread, where there is nothing to wait for. With a manager, a pass must have finished before
// the callback's records are read. Id lists are compared in order, so a duplicate or a swapped
// entry counts as a difference.
bool sameIds(const std::vector<corvell::GamepadId>& list,
             std::vector<std::pair<uint16_t, uint16_t>> expected) {
    if (list.size() != expected.size()) {
        return false;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].vendorId != expected[i].first || list[i].productId != expected[i].second) {
            return false;
        }
    }
    return true;
}

// One pad goes through the whole table, so each expected change is measured against what the step
// before stored; moving a row changes the answers after it.
TEST(GamepadFilterTest, DeadZonesAndChangesFollowTheTable) {
    struct Step {
        const char* what;
        int16_t thumb;
        uint8_t trigger;
        bool changed;
        int16_t storedThumb;
        uint8_t storedTrigger;
    } steps[] = {
        {"a stick resting at 8000 is inside the dead zone", 8000, 0, false, 0, 0},
        {"8191 is outside it", 8191, 0, true, 8191, 0},
        {"back to 8190: 0 again, a change from 8191", 8190, 0, true, 0, 0},
        {"-8191 counts by its size", -8191, 0, true, -8191, 0},
        {"-32768 counts as 32768", -32768, 0, true, -32768, 0},
        {"back to rest", 0, 0, true, 0, 0},
        {"a trigger at 37 is inside its dead zone", 0, 37, false, 0, 0},
        {"38 is outside", 0, 38, true, 0, 38},
        {"an equal state is no change", 0, 38, false, 0, 38},
    };
    corvell::GamepadInstance pad(0x045E, 0x028E, corvell::kGamepadXinput);
    uint32_t packet = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        gamepad::XInputState state;
        // The packet number rises at each step, so a result of no change cannot come from an
        // unchanged packet number.
        state.packetNumber = ++packet;
        state.gamepad.thumbRY = step.thumb;  // each axis is filtered on its own
        state.gamepad.rightTrigger = step.trigger;
        EXPECT_EQ(pad.updateState(state), step.changed);
        EXPECT_EQ(pad.lastState().gamepad.thumbRY, step.storedThumb);
        EXPECT_EQ(pad.lastState().gamepad.rightTrigger, step.storedTrigger);
        EXPECT_EQ(pad.lastState().gamepad.thumbLX, 0);
    }
    // The packet number alone is no change, but is stored with one.
    gamepad::XInputState moved;
    moved.packetNumber = 99;
    // 38 equals the trigger stored by the last step, which leaves the packet number as the one
    // difference.
    moved.gamepad.rightTrigger = 38;
    EXPECT_FALSE(pad.updateState(moved));
    EXPECT_NE(pad.lastState().packetNumber, 99u);
    moved.gamepad.buttons = 0x1000;
    EXPECT_TRUE(pad.updateState(moved));
    EXPECT_EQ(pad.lastState().packetNumber, 99u);
}

class GamepadManagerTest : public GamepadTest {};

TEST_F(GamepadManagerTest, StartTwiceMakesOneThreadAndOneCollection) {
    RecordingGamepadCallback callback;
    // Thread counts are compared with this baseline, since the process may have other threads
    // running.
    const size_t threads = CoreTestSupport::threadCount();
    {
        GamepadManagerWin manager(&callback);
        manager.start(1, 0);
        manager.start(1, 0);
        // The second start logs like the first, though it adds neither a thread nor a collection.
        EXPECT_EQ(log_->count("GamepadManagerWin start, enable_xbox[1] enable_ps[0]"), 2u);
        ASSERT_EQ(manager.collectionsForTest().size(), 1u);
        EXPECT_NE(dynamic_cast<corvell::XinputGamepadCollection*>(manager.collectionsForTest()[0].get()),
                  nullptr);
        EXPECT_TRUE(CoreTestSupport::waitForThreadCount(threads + 1));
        ASSERT_TRUE(manager.waitForPassesForTest(1));
        nextPass(manager);
        // Checked again after one more pass, by which time a second poll thread would have shown.
        EXPECT_EQ(CoreTestSupport::threadCount(), threads + 1);
        // stop ends the pause without the clock moving.
        manager.stop();
        EXPECT_FALSE(manager.threadRunningForTest());
        EXPECT_TRUE(manager.collectionsForTest().empty());
        EXPECT_TRUE(CoreTestSupport::waitForThreadCount(threads));

        // A stopped manager starts again with new collections.
        manager.start(1, 1);
        EXPECT_EQ(manager.collectionsForTest().size(), 2u);
        ASSERT_TRUE(manager.waitForPassesForTest(1));
    }  // the destructor stops it
    EXPECT_TRUE(CoreTestSupport::waitForThreadCount(threads));
    // Each life of an XInput collection leaves a 1 and then a 0. Two rounds give four entries; a
    // collection made by the repeated start would have added more.
    EXPECT_EQ(xinput_.enables(), (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(GamepadManagerTest, OnlyTheValueOneEnablesAFamily) {
    RecordingGamepadCallback callback;
    GamepadManagerWin manager(&callback);
    // The flags are numbers, not truth values: 2 leaves the Xbox family off, while 1 turns the PS
    // family on.
    manager.start(2, 1);
    ASSERT_EQ(manager.collectionsForTest().size(), 1u);
    EXPECT_NE(dynamic_cast<corvell::HidPsGamepadCollection*>(manager.collectionsForTest()[0].get()), nullptr);
    EXPECT_TRUE(xinput_.enables().empty()) << "no XInput collection was made";
    manager.stop();
}

TEST_F(GamepadManagerTest, StopOfAManagerNeverStartedOnlyLogs) {
    // A connected pad is there to record a motors-off call, should stop or the destructor make one
    // without a start.
    xinput_.setPad(0, FakeXInput::connected());
    RecordingGamepadCallback callback;
    {
        GamepadManagerWin manager(&callback);
        manager.stop();
        // Counted inside the block, before the destructor stops the manager once more.
        EXPECT_EQ(log_->count("GamepadManagerWin stop"), 1u);
    }
    EXPECT_TRUE(xinput_.vibrations().empty());
    EXPECT_TRUE(callback.deviceLists().empty());
}

TEST_F(GamepadManagerTest, TwoXinputPadsGiveOneListEntryButKeyReportsForBoth) {
    // Index 1 stays empty between the two pads, so the rumble checks below can tell a pad's user
    // index from its place among the connected ones.
    xinput_.setPad(0, FakeXInput::connected(padState(0x1000)));
    xinput_.setPad(2, FakeXInput::connected(padState(0x2000, 20000)));
    xinput_.setPad(
        3, FakeXInput::connected(padState(0x4000), 2));  // a sub-type other than gamepad is no gamepad
    RecordingGamepadCallback callback;
    GamepadManagerWin manager(&callback);
    manager.start(1, 0);
    ASSERT_TRUE(manager.waitForPassesForTest(1));

    ASSERT_EQ(callback.deviceLists().size(), 1u);
    // Both pads carry the same vendor and product id and the list holds that pair once, while key
    // reports are kept per pad.
    EXPECT_TRUE(sameIds(callback.deviceLists()[0], {{0x045E, 0x028E}}));
    const auto presses = callback.presses();
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0].vendorId, 0x045E);
    EXPECT_EQ(presses[0].productId, 0x028E);
    EXPECT_EQ(presses[0].buttons, 0x1000);
    EXPECT_EQ(presses[1].vendorId, 0x045E);
    EXPECT_EQ(presses[1].buttons, 0x2000);
    EXPECT_EQ(presses[1].leftThumbX, 20000);

    // Unchanged pads and an unchanged list report nothing; one change reports that pad only.
    nextPass(manager);
    EXPECT_EQ(callback.presses().size(), 2u);
    // The left trigger goes from 0 to 200, well past its dead zone, while the buttons and the
    // stick stay as they were.
    xinput_.setState(2, padState(0x2000, 20000, 200));
    nextPass(manager);
    ASSERT_EQ(callback.presses().size(), 3u);
    EXPECT_EQ(callback.presses()[2].leftTrigger, 200);
    EXPECT_EQ(callback.deviceLists().size(), 1u);

    // Rumble reaches every connected pad; stop turns the motors off.
    manager.vibrate(0x1234, 0x5678);
    manager.stop();
    const auto vibrations = xinput_.vibrations();
    // Two calls from vibrate, for indexes 0 and 2, and then two with zeros from stop. Index 3,
    // with its other sub-type, gets neither.
    ASSERT_EQ(vibrations.size(), 4u);
    EXPECT_EQ(vibrations[0].index, 0u);
    EXPECT_EQ(vibrations[1].index, 2u);
    EXPECT_EQ(vibrations[1].left, 0x1234);
    EXPECT_EQ(vibrations[1].right, 0x5678);
    EXPECT_EQ(vibrations[3].left, 0);
    EXPECT_EQ(vibrations[3].right, 0);
}

TEST_F(GamepadManagerTest, WithoutPadsARequestedListIsReportedOnceEmpty) {
    RecordingGamepadCallback callback;
    GamepadManagerWin manager(&callback);
    manager.start(1, 1);
    ASSERT_TRUE(manager.waitForPassesForTest(1));
    EXPECT_TRUE(callback.deviceLists().empty()) << "an empty list equal to the last one is no news";

    // A request makes the next pass report the list even though it has not changed.
    manager.requestDeviceList();
    nextPass(manager);
    ASSERT_EQ(callback.deviceLists().size(), 1u);
    EXPECT_TRUE(callback.deviceLists()[0].empty());
    // The request was used up by the pass before, so two more passes over the same empty list stay
    // silent.
    nextPass(manager);
    nextPass(manager);
    EXPECT_EQ(callback.deviceLists().size(), 1u);
    EXPECT_TRUE(callback.presses().empty());

    // A pad that comes and goes changes the list each time.
    xinput_.setPad(1, FakeXInput::connected());
    nextPass(manager);
    xinput_.setPad(1, FakeXInput::Pad());
    nextPass(manager);
    const auto lists = callback.deviceLists();
    // The three lists are the requested empty one, the pad's arrival and its departure.
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_TRUE(sameIds(lists[1], {{0x045E, 0x028E}}));
    EXPECT_TRUE(lists[2].empty());
    manager.stop();
}

TEST_F(GamepadManagerTest, AFailedStateReadIsLoggedAndSkipsThatPad) {
    xinput_.setPad(0, FakeXInput::connected(padState(0x1000)));
    FakeXInput::Pad failing = FakeXInput::connected(padState(0x2000));
    // The pad is still connected, so it is found as a device and fails only when its state is
    // read.
    failing.getStateResult = 0x48F;
    xinput_.setPad(1, failing);
    corvell::XinputGamepadCollection collection;
    const corvell::GamepadList changed = collection.getNewKeyList();
    // Pad 1 has buttons that were never reported, yet it gives no entry, while pad 0 comes through
    // as usual.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0]->lastState().gamepad.buttons, 0x1000);
    const auto warnings = log_->containing("xinput get_state[1] failed, code:0x48f");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].type, corvell::kLogWarning);
}

TEST_F(GamepadManagerTest, WithoutAnXinputLibraryThereAreNoXinputPads) {
    xinput_.setPad(0, FakeXInput::connected(padState(0x1000)));
    // A table without entry points stands for a library that does not load; the connected pad must
    // stay invisible behind it.
    gamepad::setXInputTable(xinput_.table(false));
    corvell::XinputGamepadCollection collection;
    EXPECT_EQ(log_->count("load xinput failed."), 1u);
    // The collection can still be queried and rumbled after the failed load; it answers with empty
    // lists and passes nothing on.
    EXPECT_TRUE(collection.getValidDeviceList().empty());
    EXPECT_TRUE(collection.getNewKeyList().empty());
    collection.vibrate(1, 1);
    EXPECT_TRUE(xinput_.vibrations().empty());

    // The library is loaded once per process: a second collection does not try again.
    gamepad::setXInputTable(xinput_.table());
    corvell::XinputGamepadCollection second;
    // This text is the common start of the failure and the success line, so a count still at 1
    // rules out both a retry and a late success.
    EXPECT_EQ(log_->count("load xinput"), 1u);
    EXPECT_TRUE(second.getValidDeviceList().empty());
}

TEST_F(GamepadManagerTest, TheInputDeviceBackEndStartsAndStopsWithoutDevices) {
    // Taking the fake table out puts the real back end in its place, which reads the input device
    // folder.
    gamepad::setXInputTable(nullptr);
    RecordingGamepadCallback callback;
    {
        // The machine's own /dev/input: whatever is there, the family starts, polls and stops.
        GamepadManagerWin manager(&callback);
        manager.start(1, 0);
        // No pads or presses are checked here, since the test cannot know what is attached to the
        // machine.
        ASSERT_TRUE(manager.waitForPassesForTest(1));
        manager.vibrate(100, 100);
        manager.stop();
    }
    EXPECT_EQ(log_->count("load xinput success."), 1u);

    // A folder without input devices (an event file that is no device) gives no pad.
    CoreTestSupport::TempDir dir;
    // The file is named like an event device but holds plain text, so opening it must not yield a
    // pad.
    CoreTestSupport::writeFile(dir.path() / "event0", "not a device");
    gamepad::evdev::setDeviceDirectory(dir.path().string());
    {
        corvell::XinputGamepadCollection collection;
        EXPECT_TRUE(collection.getValidDeviceList().empty());
        // Without the step the second query could answer from the first scan; now the folder is
        // read again.
        advanceMs(600);  // past the rescan interval
        EXPECT_TRUE(collection.getValidDeviceList().empty());
        EXPECT_TRUE(collection.getNewKeyList().empty());
        collection.vibrate(1, 2);
    }
    // The folder setting outlives the test, so it is put back before the temporary folder is
    // deleted at the end.
    gamepad::evdev::setDeviceDirectory("/dev/input");
}

}  // namespace
}  // namespace lumora::test

// Textures shared between devices and processes: handles, names, the adapter they belong to, and
// the keyed mutex producer and consumer hand them over with.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "common/time.h"
#include "gpu/adapters.h"
#include "gpu/d3d11.h"
#include "gpu/shared_texture.h"

namespace {

using namespace gpu;

// The device is the one reference handed back, and the caller must release it. The context,
// adapter and factory are let go here, so they do not weigh on the live object count. EXPECT is
// used because ASSERT cannot leave a function that returns a value.
Device11* makeDevice(uint32_t adapterIndex = 0) {
    DxgiFactory* factory = nullptr;
    EXPECT_EQ(DxgiFactory::create(&factory), kOk);
    DxgiAdapter* adapter = nullptr;
    EXPECT_EQ(factory->enumAdapters1(adapterIndex, &adapter), kOk);
    Device11* device = nullptr;
    Context11* context = nullptr;
    EXPECT_EQ(createDevice11(adapter, DriverType::unknown, nullptr, 0, nullptr, 0, kD3d11SdkVersion, &device, nullptr,
                             &context),
              kOk);
    safeRelease(context);
    adapter->release();
    factory->release();
    return device;
}

// The defaults make a texture that has a keyed mutex and can be given a name. Tests pass fewer
// flags to take one of these away, or 0 for a texture that is not shared.
Texture2DDesc sharedDesc(uint32_t flags = kResourceMiscSharedKeyedMutex | kResourceMiscSharedNtHandle) {
    Texture2DDesc desc;
    desc.width = 64;
    desc.height = 32;
    desc.format = Format::b8g8r8a8Unorm;
    desc.bindFlags = kBindRenderTarget | kBindShaderResource;
    desc.miscFlags = flags;
    return desc;
}

Texture2D* makeShared(Device11* device, uint32_t flags = kResourceMiscSharedKeyedMutex | kResourceMiscSharedNtHandle) {
    const Texture2DDesc desc = sharedDesc(flags);
    Texture2D* texture = nullptr;
    EXPECT_EQ(device->createTexture2D(&desc, nullptr, &texture), kOk);
    return texture;
}

// Fills whole rows including any padding after the pixels, so every byte of the slice has the
// value and a test may check whichever offset it likes.
void paint(Texture2D* texture, uint8_t value) {
    std::memset(texture->sliceData(0), value, texture->rowPitch() * texture->desc().height);
}

// Counts live objects before and after each test, so a test has to release every reference it was
// given, including those from queries and getters. The count is compared with a baseline because
// other code may already hold objects when the test starts.
class SharedTexture : public ::testing::Test {
protected:
    void SetUp() override { live_ = liveObjectsForTest(); }
    void TearDown() override {
        setAdapterTable(std::nullopt);
        common::setTimeSource(nullptr);
        EXPECT_EQ(liveObjectsForTest(), live_) << "every object released";
    }
    uint64_t live_ = 0;
};

TEST_F(SharedTexture, ASecondDeviceOpensItByHandleAndSeesThePixels) {
    Device11* producer = makeDevice();
    Device11* consumer = makeDevice();
    Texture2D* texture = makeShared(producer);
    ASSERT_NE(texture, nullptr);
    uint64_t handle = 0;
    ASSERT_EQ(texture->getSharedHandle(&handle), kOk);
    EXPECT_NE(handle, 0u);
    paint(texture, 0x5A);

    Texture2D* opened = nullptr;
    ASSERT_EQ(consumer->openSharedResource(handle, &opened), kOk);
    EXPECT_EQ(opened->desc().width, 64u);
    EXPECT_EQ(opened->desc().format, Format::b8g8r8a8Unorm);
    EXPECT_EQ(opened->sliceData(0)[100], 0x5A);
    // Written through the second device's texture and read through the first, which a copy made at
    // opening time would fail.
    opened->sliceData(0)[7] = 0x11;
    EXPECT_EQ(texture->sliceData(0)[7], 0x11) << "one memory";

    // A copy of it on the consumer's device.
    Texture2DDesc plain = sharedDesc(0);
    Texture2D* copy = nullptr;
    ASSERT_EQ(consumer->createTexture2D(&plain, nullptr, &copy), kOk);
    Context11* context = nullptr;
    consumer->getImmediateContext(&context);
    // A copy needs equal size and format on both sides, which is why the target's description
    // comes from the same helper with just the sharing flags removed.
    context->copyResource(copy, opened);
    EXPECT_EQ(copy->sliceData(0)[7], 0x11);
    EXPECT_EQ(copy->sliceData(0)[100], 0x5A);

    Texture2D* none = nullptr;
    EXPECT_EQ(consumer->openSharedResource(handle + 1000, &none), kInvalidArg) << "names no texture";
    EXPECT_EQ(none, nullptr);
    // Both the texture and its opened twin go here. The handle has to stay valid while they live
    // and lead nowhere afterwards, which the new device below checks.
    for (Object* object : std::initializer_list<Object*>{context, copy, opened, texture, producer, consumer}) {
        object->release();
    }
    Texture2D* gone = nullptr;
    Device11* late = makeDevice();
    EXPECT_EQ(late->openSharedResource(handle, &gone), kInvalidArg) << "its maker released it";
    late->release();
}

TEST_F(SharedTexture, TheKeyedMutexHandsThePictureBackAndForth) {
    Device11* device = makeDevice();
    Texture2D* texture = makeShared(device);
    ASSERT_NE(texture, nullptr);
    KeyedMutex* producer = nullptr;
    KeyedMutex* consumer = nullptr;
    // Two mutex objects on one texture stand for the two sides. Holding is tracked for each
    // object: while the producer holds the key, its own second acquire is an invalid call, but the
    // consumer's simply times out.
    ASSERT_EQ(texture->queryKeyedMutex(&producer), kOk);
    ASSERT_EQ(texture->queryKeyedMutex(&consumer), kOk);
    // The counter runs on across tests, so it is compared with its value at this point.
    const uint64_t misuses = keyedMutexMisusesForTest();

    // A time-out of 0 asks once and returns, so these checks never block.
    EXPECT_EQ(consumer->acquireSync(1, 0), kAcquireTimeout) << "a new texture carries key 0";
    ASSERT_EQ(producer->acquireSync(0, 0), kOk);
    EXPECT_EQ(producer->acquireSync(0, 0), kDxgiInvalidCall) << "held already";
    EXPECT_EQ(consumer->acquireSync(0, 0), kAcquireTimeout) << "held by the producer";
    // The key given at release is the one the next acquire must name. Releasing with 1 lets the
    // consumer in, and its release with 0 gives the turn back to the producer.
    ASSERT_EQ(producer->releaseSync(1), kOk);
    ASSERT_EQ(consumer->acquireSync(1, 0), kOk);
    ASSERT_EQ(consumer->releaseSync(0), kOk);
    // Neither the time-outs nor the repeated acquire counts as a misuse; the counter is about
    // releases by a side that does not hold the mutex.
    EXPECT_EQ(keyedMutexMisusesForTest(), misuses);
    EXPECT_EQ(consumer->releaseSync(0), kDxgiInvalidCall) << "not held";
    EXPECT_EQ(producer->releaseSync(1), kDxgiInvalidCall);
    EXPECT_EQ(keyedMutexMisusesForTest(), misuses + 2) << "each release not held is recorded";

    Texture2D* plain = makeShared(device, kResourceMiscShared);
    ASSERT_NE(plain, nullptr);
    KeyedMutex* none = nullptr;
    EXPECT_EQ(plain->queryKeyedMutex(&none), kNoInterface);
    for (Object* object : std::initializer_list<Object*>{producer, consumer, plain, texture, device}) {
        object->release();
    }
}

TEST_F(SharedTexture, AWaitRunsOnTheTimeSourceAndEndsAtARelease) {
    auto clock = std::make_shared<common::ManualClock>();
    common::setTimeSource(clock);
    Device11* device = makeDevice();
    Texture2D* texture = makeShared(device);
    ASSERT_NE(texture, nullptr);
    KeyedMutex* producer = nullptr;
    KeyedMutex* consumer = nullptr;
    ASSERT_EQ(texture->queryKeyedMutex(&producer), kOk);
    ASSERT_EQ(texture->queryKeyedMutex(&consumer), kOk);
    // Spins until exactly this many threads wait on a keyed mutex. Moving the clock before that
    // would let the waiter start its 3000 ms at the later time: begun at 2999 it would run to
    // 5999, and get() would never return.
    auto waitFor = [](uint64_t waiters) {
        while (keyedMutexWaitersForTest() != waiters) {
            std::this_thread::yield();
        }
    };

    // Never released: the time-out after 3000 ms of the clock, not before.
    std::future<HResult> timedOut = std::async(std::launch::async, [&] { return consumer->acquireSync(1, 3000); });
    waitFor(1);
    clock->advance(std::chrono::milliseconds(2999));
    // These 20 ms are real time, while the test clock stands at 2999. They give a wait that ends
    // too early the chance to show itself.
    EXPECT_EQ(timedOut.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(timedOut.get(), kAcquireTimeout);

    // Released meanwhile: acquired at once, the clock standing still.
    ASSERT_EQ(producer->acquireSync(0, 0), kOk);
    std::future<HResult> acquired = std::async(std::launch::async, [&] { return consumer->acquireSync(1, 3000); });
    // Makes sure the consumer is already blocked, so the release has to wake it. Otherwise it
    // might find key 1 free on arrival and the wake-up would go untested.
    waitFor(1);
    ASSERT_EQ(producer->releaseSync(1), kOk);
    EXPECT_EQ(acquired.get(), kOk);
    EXPECT_EQ(consumer->releaseSync(0), kOk);
    for (Object* object : std::initializer_list<Object*>{producer, consumer, texture, device}) {
        object->release();
    }
}

TEST_F(SharedTexture, ANameOpensItOnlyWhenItIsAPlainName) {
    Device11* device = makeDevice();
    Texture2D* texture = makeShared(device);
    ASSERT_NE(texture, nullptr);
    // The process id keeps test runs at the same time from meeting on one name. The hyphen,
    // underscore, dot and digits also show which characters a plain name may hold.
    const std::wstring name = L"nimbra-test_" + std::to_wstring(getpid()) + L".frame";
    uint64_t handle = 0;
    ASSERT_EQ(texture->createSharedHandle(name.c_str(), &handle), kOk);
    uint64_t plain = 0;
    texture->getSharedHandle(&plain);
    EXPECT_EQ(handle, plain);
    EXPECT_EQ(texture->createSharedHandle(L"second", &handle), kInvalidArg) << "one name";

    Texture2D* opened = nullptr;
    ASSERT_EQ(device->openSharedResourceByName(name.c_str(), kSharedResourceRead, &opened), kOk);
    opened->release();

    // One name for each reason to refuse: empty, a path upwards, a slash, a space, letters beyond
    // ASCII, a backslash, and one character over the length limit.
    const std::wstring refused[] = {L"", L"../nimbra-gpu-00", L"a/b", L"a b", L"\u753b\u9762", L"x\\y",
                                    std::wstring(kMaxSharedNameLength + 1, L'a')};
    for (const std::wstring& bad : refused) {
        // A fresh texture for each name, because a texture takes one name. A texture already named
        // would be refused for that and hide whether the bad name was noticed.
        Texture2D* other = makeShared(device);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->createSharedHandle(bad.c_str(), &handle), kInvalidArg) << bad.size();
        EXPECT_EQ(device->openSharedResourceByName(bad.c_str(), kSharedResourceRead, &opened), kInvalidArg);
        other->release();
    }
    // A well-formed name that no texture has gets the same error as a malformed one.
    EXPECT_EQ(device->openSharedResourceByName(L"nimbra-test-never-given", kSharedResourceRead, &opened), kInvalidArg);

    Texture2D* notNt = makeShared(device, kResourceMiscSharedKeyedMutex);
    ASSERT_NE(notNt, nullptr);
    EXPECT_EQ(notNt->createSharedHandle(L"not-nt", &handle), kInvalidArg) << "names need an NT-handle texture";
    notNt->release();

    // The opened reference was released earlier, so this is the last one and the name has to
    // vanish with it.
    texture->release();
    EXPECT_EQ(device->openSharedResourceByName(name.c_str(), kSharedResourceRead, &opened), kInvalidArg)
        << "the name goes with the texture";
    device->release();
}

TEST_F(SharedTexture, ItBelongsToTheAdapterItWasMadeOn) {
    Adapter first;
    Adapter second;
    second.description = "Second Adapter";
    // The identifier is split into 32-bit halves when it is read back: the upper half is 2, the
    // lower 0x4242.
    second.luid = 0x0000000200004242ull;
    // The table must be in place before the devices are made, since makeDevice picks its adapter
    // by index from it.
    setAdapterTable(std::vector<Adapter>{first, second});
    Device11* onFirst = makeDevice(0);
    Device11* onSecond = makeDevice(1);
    Texture2D* texture = makeShared(onSecond);
    ASSERT_NE(texture, nullptr);
    uint64_t handle = 0;
    ASSERT_EQ(texture->getSharedHandle(&handle), kOk);

    DxgiFactory* factory = nullptr;
    ASSERT_EQ(DxgiFactory::create(&factory), kOk);
    Luid luid;
    ASSERT_EQ(factory->getSharedResourceAdapterLuid(handle, &luid), kOk);
    EXPECT_EQ(luid.highPart, 2);
    EXPECT_EQ(luid.lowPart, 0x4242u);
    EXPECT_EQ(factory->getSharedResourceAdapterLuid(handle + 77, &luid), kInvalidArg);

    Texture2D* opened = nullptr;
    EXPECT_EQ(onFirst->openSharedResource(handle, &opened), kInvalidArg) << "another adapter";
    ASSERT_EQ(onSecond->openSharedResource(handle, &opened), kOk);
    DxgiAdapter* adapter = nullptr;
    ASSERT_EQ(onSecond->getAdapter(&adapter), kOk);
    AdapterDesc1 desc;
    adapter->getDesc1(&desc);
    EXPECT_EQ(desc.adapterLuid.lowPart, 0x4242u);
    for (Object* object : std::initializer_list<Object*>{adapter, opened, texture, factory, onFirst, onSecond}) {
        object->release();
    }
}

TEST_F(SharedTexture, OnlyFourChannelSingleTexturesAreShared) {
    Device11* device = makeDevice();
    struct Case {
        Format format;
        uint32_t arraySize;
        bool made;
    };
    // The refused cases each change one thing: two-plane NV12, an array of two, a single channel.
    // The last case shows that four channels in another order are accepted.
    for (const Case c : {Case{Format::nv12, 1, false}, Case{Format::b8g8r8a8Unorm, 2, false},
                         Case{Format::r8Unorm, 1, false}, Case{Format::r8g8b8a8Unorm, 1, true}}) {
        Texture2DDesc desc = sharedDesc();
        desc.format = c.format;
        desc.arraySize = c.arraySize;
        Texture2D* texture = nullptr;
        EXPECT_EQ(device->createTexture2D(&desc, nullptr, &texture), c.made ? kOk : kInvalidArg);
        safeRelease(texture);
    }
    device->release();
}

// The consumer in another process: it opens the texture by name, waits for key 1, reads what the
// producer drew, draws over it and hands it back with key 0.
TEST_F(SharedTexture, AnotherProcessOpensItByNameAndTheMutexSpansBoth) {
    Device11* device = makeDevice();
    Texture2D* texture = makeShared(device);
    ASSERT_NE(texture, nullptr);
    const std::wstring name = L"nimbra-test-process_" + std::to_wstring(getpid());
    uint64_t handle = 0;
    ASSERT_EQ(texture->createSharedHandle(name.c_str(), &handle), kOk);
    KeyedMutex* producer = nullptr;
    ASSERT_EQ(texture->queryKeyedMutex(&producer), kOk);
    // Taken before the fork, so the mutex is held while the producer draws. The child asks for key
    // 1, which does not exist until the producer releases with it.
    ASSERT_EQ(producer->acquireSync(0, 0), kOk);

    // The child inherits a copy of this process's objects but uses none of them for its work: it
    // makes its own device and reaches the texture by name.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Device11* other = makeDevice();
        Texture2D* opened = nullptr;
        if (other->openSharedResourceByName(name.c_str(), kSharedResourceRead | kSharedResourceWrite, &opened) != kOk) {
            // _exit leaves without running the test framework's teardown or flushing output
            // inherited from the parent. The codes tell the steps apart: 2 for opening, 3 for the
            // wait, 4 for wrong pixels.
            _exit(2);
        }
        KeyedMutex* consumer = nullptr;
        opened->queryKeyedMutex(&consumer);
        if (consumer->acquireSync(1, 10000) != kOk) {
            _exit(3);
        }
        // Has to be read before the next line paints over it.
        const bool drawn = opened->sliceData(0)[5] == 0x77;
        paint(opened, 0x33);
        consumer->releaseSync(0);
        _exit(drawn ? 0 : 4);
    }
    // Painted after the fork, so the child can see 0x77 through shared memory alone and not
    // through the memory it inherited.
    paint(texture, 0x77);
    ASSERT_EQ(producer->releaseSync(1), kOk);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child has ended by now and released key 0 before that, so no waiting is needed.
    ASSERT_EQ(producer->acquireSync(0, 0), kOk) << "handed back";
    EXPECT_EQ(texture->sliceData(0)[5], 0x33);
    producer->releaseSync(0);
    producer->release();
    texture->release();
    device->release();
}

}  // namespace

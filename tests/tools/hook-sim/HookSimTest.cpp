// The in-game hook stand-in, driven by the engine's TCP client on the manual clock.
#include "hook_sim.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "common/time.h"
#include "gpu/adapters.h"
#include "gpu/d3d11.h"
#include "gpu/shared_texture.h"
#include "gpu/texture.h"
#include "media.h"
#include "wirefly/net_engine.h"
#include "wirefly/tcp_client.h"
#include "wirefly/proto/game_hook.pb.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kBound = 20s;  // turns a hang into a failure; passing tests never wait this long

// The engine's side of the link: what arrives, kept for the test to take in order.
class Link : public wirefly::ITcpClientCallback {
public:
    void onTcpClientConnected() override { push("connected", nullptr); }
    void onTcpClientDisconnected() override { push("disconnected", nullptr); }
    int onPacketReceived(const char* data, size_t length) override {
        push("packet", wirefly::PacketUtils::createPacket(data, length));
        return 0;
    }
    struct Event {
        std::string kind;
        wirefly::PacketPtr packet;  // null for a packet that does not parse
    };
    // Takes the oldest event, waiting for one if there is none. When the bound passes it returns
    // the kind "timeout" with no packet, so the caller's comparison fails with a readable word.
    Event next() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, kBound, [&] { return !events_.empty(); })) {
            return {"timeout", nullptr};
        }
        Event event = events_.front();
        events_.pop_front();
        return event;
    }
    size_t pending() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_.size();
    }

private:
    // Runs on the engine's thread while the test waits in next(), hence the lock around the queue.
    void push(const char* kind, wirefly::PacketPtr packet) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({kind, std::move(packet)});
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Event> events_;
};

size_t countKind(const std::vector<hooksim::Record>& records, const std::string& kind) {
    return size_t(std::count_if(records.begin(), records.end(), [&](const hooksim::Record& r) { return r.kind == kind; }));
}

class HookSimTest : public ::testing::Test {
protected:
    // The manual clock goes in before the engine and the simulator exist, so time read through it
    // moves only when a test calls advance.
    void SetUp() override {
        common::setTimeSource(clock_);
        engine_ = wirefly::INetEngine::createNetEngine(nullptr);
    }
    // The order matters: clients go back to the engine that made them, then the engine, then the
    // simulator, and the clock is taken out last, when none of them can still ask for the time.
    void TearDown() override {
        for (wirefly::ITcpClient* client : clients_) {
            engine_->releaseTcpClient(client);
        }
        wirefly::INetEngine::releaseNetEngine(engine_);
        sim_.reset();
        common::setTimeSource(nullptr);
    }
    void startSim(hooksim::Options options = {}) {
        std::string error;
        sim_ = hooksim::HookSim::start(options, error);
        ASSERT_NE(sim_, nullptr) << error;
    }
    wirefly::ITcpClient* connect(Link& link) {
        wirefly::ITcpClient* client = engine_->createTcpClient(&link);
        // Remembered before connecting, so TearDown releases the client even when the connection
        // fails.
        clients_.push_back(client);
        EXPECT_EQ(client->connect("127.0.0.1", sim_->port(), 1), 0);
        // Takes the "connected" event off the queue, so the next event a test sees is a packet.
        EXPECT_EQ(link.next().kind, "connected");
        return client;
    }
    void registerAs(wirefly::ITcpClient* client, uint32_t type) {
        msg::ControllerDeviceSync sync;
        sync.mutable_description()->set_type(type);
        sync.set_connect(true);
        ASSERT_EQ(client->send(wirefly::PacketUtils::createPacket(63201, sync)), 0);
        // Returns once the simulator has recorded any device_sync, so it truly waits only for the
        // first registration in a test. A second client needs a wait for a count of 2.
        ASSERT_TRUE(sim_->waitFor([](const auto& r) { return countKind(r, "device_sync") > 0; }, kBound));
    }
    void setFps(wirefly::ITcpClient* client, uint32_t fps) {
        msg::ControllerStateSync state;
        state.mutable_description()->set_type(10);
        state.mutable_video_state()->set_fps(fps);
        ASSERT_EQ(client->send(wirefly::PacketUtils::createPacket(63202, state)), 0);
        // Waiting for the record makes sure the new rate has reached the simulator before the test
        // moves the clock.
        ASSERT_TRUE(sim_->waitFor([](const auto& r) { return countKind(r, "state_sync") > 0; }, kBound));
    }
    // On a timeout or a wrong event the notice comes back with default fields, so the caller's
    // checks fail instead of a null packet being used.
    msg::ControllerFeedbackSync nextNotice(Link& link) {
        msg::ControllerFeedbackSync notice;
        Link::Event event = link.next();
        EXPECT_EQ(event.kind, "packet");
        if (event.packet) {
            EXPECT_EQ(event.packet->cmd(), 63203);
            EXPECT_TRUE(event.packet->getProto(notice));
        }
        return notice;
    }

    std::shared_ptr<common::ManualClock> clock_ = std::make_shared<common::ManualClock>();
    wirefly::INetEngine* engine_ = nullptr;
    std::vector<wirefly::ITcpClient*> clients_;
    std::unique_ptr<hooksim::HookSim> sim_;
    // Outlive the engine, whose thread calls them until it is released.
    Link video_;
    // A second queue keeps the audio connection's events from mixing with the video ones.
    Link audio_;
};

// Frames come at the asked rate into shared textures the consumer opens by handle; a texture not
// given back is never drawn over.
TEST_F(HookSimTest, FramesCarryTheDrawnNumberAndTexturesAreReusedOnlyWhenGivenBack) {
    startSim();
    Link& link = video_;
    wirefly::ITcpClient* client = connect(link);
    registerAs(client, 10);
    // 50 frames a second is one frame each 20 ms, which is why each 20 ms step below brings
    // exactly one notice.
    setFps(client, 50);

    // The test plays the consumer with a device of its own. The driver type is unknown because the
    // adapter is given, as Direct3D 11 asks.
    gpu::DxgiFactory* factory = nullptr;
    gpu::DxgiFactory::create(&factory);
    gpu::DxgiAdapter* adapter = nullptr;
    factory->enumAdapters1(0, &adapter);
    gpu::Device11* device = nullptr;
    ASSERT_EQ(gpu::createDevice11(adapter, gpu::DriverType::unknown, nullptr, 0, nullptr, 0, gpu::kD3d11SdkVersion,
                                  &device, nullptr, nullptr),
              gpu::kOk);
    adapter->release();
    factory->release();

    const std::vector<uint64_t> handles = sim_->textureHandles();
    ASSERT_EQ(handles.size(), 3u);
    for (uint64_t n = 1; n <= 5; ++n) {
        clock_->advance(20ms);
        const msg::ControllerFeedbackSync notice = nextNotice(link);
        EXPECT_EQ(notice.description().type(), 10u);
        EXPECT_FALSE(notice.jank());
        EXPECT_EQ(notice.frame_value1(), n);
        // Textures are used in rotation: frames 1, 2 and 3 use handles 0, 1 and 2, and frame 4 is
        // back at handle 0, which was given back after frame 1.
        EXPECT_EQ(notice.frame_value2(), handles[(n - 1) % 3]);
        EXPECT_EQ(notice.frame_value3(), n + 1000);
        EXPECT_EQ(notice.frame_value4(), n + 2000);

        gpu::Texture2D* texture = nullptr;
        ASSERT_EQ(device->openSharedResource(notice.frame_value2(), &texture), gpu::kOk);
        gpu::KeyedMutex* mutex = nullptr;
        ASSERT_EQ(texture->queryKeyedMutex(&mutex), gpu::kOk);
        // Key 1 with a zero timeout does not wait, so the drawn texture must already be released
        // to the consumer when its notice arrives.
        ASSERT_EQ(mutex->acquireSync(1, 0), gpu::kOk);
        nodesim::media::BgrxView view{texture->sliceData(0), int(texture->rowPitch()), 1280, 720};
        // The number is read from the pixels, which proves that the notice and the picture belong
        // to the same frame.
        EXPECT_EQ(nodesim::media::readFrameNumber(view, 1280, 720), std::optional<uint32_t>(uint32_t(n)));
        // Releasing with key 0 is what gives the texture back; without it the rotation would run
        // dry after three frames.
        EXPECT_EQ(mutex->releaseSync(0), gpu::kOk);
        mutex->release();
        texture->release();
    }
    // Nothing given back from here: three frames use the three textures, then frames are held.
    for (int i = 0; i < 5; ++i) {
        // Frames 6, 7 and 8 use up the three textures, and the last two steps find none free.
        clock_->advance(20ms);
    }
    // The records are waited for here and then read once, so the three counts below describe the
    // same moment.
    ASSERT_TRUE(sim_->waitFor([](const auto& r) { return countKind(r, "texture_held") >= 2; }, kBound));
    const std::vector<hooksim::Record> records = sim_->records();
    // Five frames given back in the loop plus the three kept afterwards; the two held ones are not
    // counted as frames.
    EXPECT_EQ(countKind(records, "frame"), 8u);
    EXPECT_EQ(countKind(records, "texture_returned"), 5u);
    EXPECT_EQ(countKind(records, "texture_held"), 2u);
    device->release();
}

TEST_F(HookSimTest, AnswersKeepAlivesSendsAudioAndJankAndScriptsBadInput) {
    hooksim::Options options;
    // One jank notice is due after each second frame.
    options.jankEvery = 2;
    startSim(options);
    Link& video = video_;
    wirefly::ITcpClient* videoClient = connect(video);
    registerAs(videoClient, 10);

    msg::InternalKeepAlive alive;
    alive.set_counter(7);
    ASSERT_EQ(videoClient->send(wirefly::PacketUtils::createPacket(10010, alive)), 0);
    Link::Event answer = video.next();
    ASSERT_TRUE(answer.packet);
    EXPECT_EQ(answer.packet->cmd(), 10010);

    // No rate is asked for in this test; each 17 ms step is expected to bring one frame, so frames
    // 1 and 2 are queued, followed by the jank notice.
    clock_->advance(17ms);
    clock_->advance(17ms);
    EXPECT_EQ(nextNotice(video).frame_value1(), 1u);
    EXPECT_EQ(nextNotice(video).frame_value1(), 2u);
    const msg::ControllerFeedbackSync jank = nextNotice(video);
    EXPECT_TRUE(jank.jank());
    EXPECT_EQ(std::vector<uint64_t>({jank.jank_value1(), jank.jank_value2(), jank.jank_value3(), jank.jank_value4()}),
              std::vector<uint64_t>({2, 3, 4, 5}));

    // Each bad input as the engine's client sees it.
    ASSERT_TRUE(sim_->sendBadInput(hooksim::BadInput::noPacket));
    // The bytes still reach the callback, but they do not form a packet, so the event carries a
    // null one.
    Link::Event noPacket = video.next();
    EXPECT_EQ(noPacket.kind, "packet");
    EXPECT_EQ(noPacket.packet, nullptr);
    ASSERT_TRUE(sim_->sendBadInput(hooksim::BadInput::unparsableNotice));
    Link::Event unparsable = video.next();
    ASSERT_TRUE(unparsable.packet);
    msg::ControllerFeedbackSync ignored;
    // Here the outer packet parses and only its body fails, the case after the one above.
    EXPECT_FALSE(unparsable.packet->getProto(ignored));
    ASSERT_TRUE(sim_->sendBadInput(hooksim::BadInput::audioNoticeOnVideo));
    // The notice has the audio type 11 although this client registered as 10; the link hands it on
    // without filtering.
    EXPECT_EQ(nextNotice(video).description().type(), 11u);
    // Must come last among the bad inputs, because it ends the video connection.
    ASSERT_TRUE(sim_->sendBadInput(hooksim::BadInput::oversizedLength));
    EXPECT_EQ(video.next().kind, "disconnected");

    Link& audio = audio_;
    wirefly::ITcpClient* audioClient = connect(audio);
    msg::ControllerDeviceSync sync;
    sync.mutable_description()->set_type(11);
    sync.set_connect(true);
    ASSERT_EQ(audioClient->send(wirefly::PacketUtils::createPacket(63201, sync)), 0);
    // The video client's registration is already on record, so registerAs would return at once;
    // two records prove that this one has arrived.
    ASSERT_TRUE(sim_->waitFor([](const auto& r) { return countKind(r, "device_sync") >= 2; }, kBound));
    clock_->advance(10ms);
    const msg::ControllerFeedbackSync pcm = nextNotice(audio);
    EXPECT_EQ(pcm.description().type(), 11u);
    // A frame is two 4-byte floats, so 3840 bytes are 480 frames in 10 ms, or 48000 a second.
    ASSERT_EQ(pcm.pcm_data().size(), 3840u);
    float samples[4];
    // Skips the 8 bytes of frame 0. samples[0] and samples[1] are then the two channels of frame
    // 1, and samples[2] and samples[3] those of frame 2.
    std::memcpy(samples, pcm.pcm_data().data() + 8, sizeof(samples));  // frame 1 and 2
    EXPECT_EQ(samples[0], samples[1]) << "both channels carry the sine";
    EXPECT_GT(samples[2], samples[0]) << "the sine rises at the start";

    const std::vector<hooksim::Record> records = sim_->records();
    EXPECT_EQ(countKind(records, "keep_alive"), 1u);
    EXPECT_EQ(records.front().kind, "device_sync");
    // Compares literal text, so the key order and the lack of spaces in the line are part of what
    // is checked.
    EXPECT_NE(hooksim::jsonLine(records.front()).find("\"cmd\":63201,\"fields\":{"), std::string::npos);
}

// The program as other processes start it.
class HookProcess {
public:
    // Ends a program that a failed check left running and reaps it. After exitCode the pid is -1,
    // so a number the system may have reused is never signalled.
    ~HookProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            close(out_);
        }
    }
    bool start(std::vector<std::string> args) {
        int fds[2];
        // Close-on-exec drops both pipe ends in the new program; the copy dup2 makes on descriptor
        // 1 does not inherit the flag and stays open.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return false;
        }
        args.insert(args.begin(), HOOK_SIM_PATH);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            std::vector<char*> argv;
            for (std::string& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit keeps the child from running the test program's
            // exit handlers, and 127 differs from the 0 and 2 the tests expect.
            _exit(127);
        }
        // While the parent held a write end, reading would never see the end of the output after
        // the program exits.
        close(fds[1]);
        out_ = fds[0];
        return pid_ > 0;
    }
    // Reads one byte at a time so that nothing after the newline is consumed. It also stops at end
    // of output, after 20 seconds without a byte, or at 64 characters, and returns what it has so
    // far.
    std::string firstLine() {
        std::string line;
        char c = 0;
        while (line.size() < 64) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 20000) != 1 || read(out_, &c, 1) != 1 || c == '\n') {
                break;
            }
            line += c;
        }
        return line;
    }
    int exitCode() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        // Death by a signal gives -1, so it cannot be mistaken for a normal exit with 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

TEST(HookSimProgramTest, PrintsItsPortFirstAndExitsAsTold) {
    HookProcess running;
    ASSERT_TRUE(running.start({"--jank-every", "5"}));
    // Having the port line means the program is up before it gets SIGTERM; the exit code 0 then
    // shows that it handled the signal itself.
    const std::string port = running.firstLine();
    EXPECT_GT(std::atoi(port.c_str()), 0) << port;
    kill(running.pid(), SIGTERM);
    EXPECT_EQ(running.exitCode(), 0);

    // In order: an unknown option, a missing value, a port above 65535, a count of zero and a
    // value that is not a number. Each must end the program with code 2.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"}, {"--port"}, {"--port", "70000"}, {"--textures", "0"}, {"--jank-every", "x"}};
    for (const std::vector<std::string>& args : bad) {
        HookProcess process;
        ASSERT_TRUE(process.start(args));
        EXPECT_EQ(process.exitCode(), 2) << args[0];
    }
}

}  // namespace

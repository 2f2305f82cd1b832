// Input latency: a key-down or a mouse-button event from the core's call to its arrival at the
// in-process node, over the real engines on loopback, against a bare TCP and a bare UDP message of
// the same encoded size. The arrival is the node's socket thread reading the frame, before the
// node's own decoding and records. Beside it, how long the input call itself takes on the
// caller's thread (call_p50_us), and for the bare transports how long their send call takes:
// call_ratio_tcp is the input call against the bare TCP send. Mouse moves within 4 ms of the last message wait for the throttle by design:
// reported, not compared; BM_MouseMotion shows the rate of continuous motion at the node.
//
// Run by hand: build/bin/input_latency_bench [--shared_cpus]. The bare benchmarks run first, so the
// input benchmarks report their ratios against the bare medians of the same process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/corvell.h"
#include "display/windows.h"
#include "node_sim.h"
#include "orvane.h"
#include "recording_event_handler.h"
#include "wirefly/proto/datachannel.pb.h"
#include "wirefly/proto/dispatch.pb.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// Each event starts with both ends idle, as a player's keys and clicks do: back to back, an event
// would also meet what the last one left running on either end (the node's records, the
// acknowledgement going back), which is not the path's cost.
void settle() {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
}

// The measuring thread alone on one processor while it measures, every other thread (the node's,
// the bare receivers', the core's own) on the rest. On one machine the woken node thread would
// otherwise be put on the caller's processor and run there before the call returns, which a node
// on another machine never does. `--shared_cpus` leaves every thread on every processor.
struct Processors {
    bool split = false;
    cpu_set_t caller;
    cpu_set_t rest;
};

Processors& processors() {
    static Processors p;
    return p;
}

// Splits the processors the process may use; the calling thread, and each thread it starts from
// now on, goes to the rest.
void splitProcessors() {
    Processors& p = processors();
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof(all), &all) != 0 || CPU_COUNT(&all) < 2) {
        return;
    }
    CPU_ZERO(&p.caller);
    p.rest = all;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &p.caller);
            CPU_CLR(cpu, &p.rest);
            break;
        }
    }
    p.split = pthread_setaffinity_np(pthread_self(), sizeof(p.rest), &p.rest) == 0;
}

// While it lives, the measuring thread runs on its own processor.
class OnCallerProcessor {
public:
    OnCallerProcessor() {
        if (processors().split) {
            pthread_setaffinity_np(pthread_self(), sizeof(cpu_set_t), &processors().caller);
        }
    }
    ~OnCallerProcessor() {
        if (processors().split) {
            pthread_setaffinity_np(pthread_self(), sizeof(cpu_set_t), &processors().rest);
        }
    }
    OnCallerProcessor(const OnCallerProcessor&) = delete;
    OnCallerProcessor& operator=(const OnCallerProcessor&) = delete;
};

// Medians of the bare transports, in microseconds, once measured.
double g_bareTcpP50 = 0;
double g_bareTcpSendP50 = 0;  // the send call alone
double g_bareUdpP50 = 0;

// The encoded size of a key-down message with its trace time.
size_t inputMessageSize() {
    msg::RtcDataChannel message;
    message.set_type(1);
    message.mutable_keyboard()->set_key(0x41);
    message.mutable_keyboard()->set_caps(2);
    message.mutable_keyboard()->set_trace_time(nowUs() / 1000);
    message.mutable_keyboard()->set_keyboard_layout(0x0409);
    return message.ByteSizeLong();
}

void report(benchmark::State& state, const std::vector<double>& us, bool compare,
            const std::vector<double>& callUs = {}) {
    const double p50 = percentile(us, 0.5);
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = percentile(us, 0.99);
    if (!callUs.empty()) {
        state.counters["call_p50_us"] = percentile(callUs, 0.5);
        state.counters["call_p99_us"] = percentile(callUs, 0.99);
    }
    if (compare) {
        state.counters["ratio_tcp"] = g_bareTcpP50 > 0 ? p50 / g_bareTcpP50 : 0;
        state.counters["ratio_udp"] = g_bareUdpP50 > 0 ? p50 / g_bareUdpP50 : 0;
        if (!callUs.empty()) {
            state.counters["call_ratio_tcp"] =
                g_bareTcpSendP50 > 0 ? percentile(callUs, 0.5) / g_bareTcpSendP50 : 0;
        }
    }
}

// A receiving thread that stamps each whole message and signals the sender.
class Receiver {
public:
    explicit Receiver(std::function<bool(std::string&)> read) : read_(std::move(read)) {
        thread_ = std::thread([this] {
            std::string buffer;
            while (read_(buffer)) {
                const int64_t t = nowUs();
                std::lock_guard<std::mutex> lock(mutex_);
                ++count_;
                lastUs_ = t;
                arrived_.notify_all();
            }
        });
    }
    ~Receiver() { thread_.join(); }

    // The stamp of message number `n` (1-based), waiting for it.
    int64_t waitFor(uint64_t n) {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait(lock, [&] { return count_ >= n; });
        return lastUs_;
    }

private:
    std::function<bool(std::string&)> read_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    uint64_t count_ = 0;
    int64_t lastUs_ = 0;
    std::thread thread_;
};

// Reads as the node's socket thread does: waits in poll, then reads the non-blocking socket. At
// most `size` bytes; 0 when the socket ended.
ssize_t readAsTheNode(int fd, char* data, size_t size) {
    for (;;) {
        pollfd polled{fd, POLLIN, 0};
        if (poll(&polled, 1, -1) < 0 && errno != EINTR) {
            return 0;
        }
        const ssize_t n = recv(fd, data, size, 0);
        if (n >= 0) {
            return n;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return 0;
        }
    }
}

void BM_BareTcp(benchmark::State& state) {
    const size_t size = inputMessageSize();
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        state.SkipWithError("no loopback TCP socket");
        return;
    }
    const int sender = socket(AF_INET, SOCK_STREAM, 0);
    connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // Both ends as the path's: the client's socket without Nagle, the node's accepted one the same.
    const int receiving = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
    const int one = 1;
    setsockopt(sender, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    setsockopt(receiving, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    std::vector<double> us;
    std::vector<double> callUs;
    {
        Receiver receiver([receiving, size](std::string& buffer) {
            buffer.resize(size);
            size_t got = 0;
            while (got < size) {
                const ssize_t n = readAsTheNode(receiving, buffer.data() + got, size - got);
                if (n <= 0) {
                    return false;
                }
                got += size_t(n);
            }
            return true;
        });
        const std::string payload(size, 'k');
        uint64_t sent = 0;
        const OnCallerProcessor pinned;
        for (auto _ : state) {
            settle();
            const int64_t t0 = nowUs();
            send(sender, payload.data(), payload.size(), 0);
            callUs.push_back(double(nowUs() - t0));
            const int64_t t1 = receiver.waitFor(++sent);
            state.SetIterationTime(double(t1 - t0) / 1e6);
            us.push_back(double(t1 - t0));
        }
        shutdown(sender, SHUT_RDWR);
        close(sender);
    }
    close(receiving);
    close(listener);
    report(state, us, false, callUs);
    g_bareTcpP50 = percentile(us, 0.5);
    g_bareTcpSendP50 = percentile(callUs, 0.5);
    state.counters["bytes"] = double(size);
}

void BM_BareUdp(benchmark::State& state) {
    const size_t size = inputMessageSize();
    const int receiving = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (receiving < 0 || bind(receiving, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(receiving, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        state.SkipWithError("no loopback UDP socket");
        return;
    }
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<double> us;
    std::vector<double> callUs;
    const std::string stop = "stop";
    {
        Receiver receiver([receiving, size, &stop](std::string& buffer) {
            buffer.resize(size + 16);
            const ssize_t n = readAsTheNode(receiving, buffer.data(), buffer.size());
            return n > 0 && std::string(buffer.data(), size_t(n)) != stop;
        });
        const std::string payload(size, 'k');
        uint64_t sent = 0;
        const OnCallerProcessor pinned;
        for (auto _ : state) {
            settle();
            const int64_t t0 = nowUs();
            sendto(sender, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&address),
                   sizeof(address));
            callUs.push_back(double(nowUs() - t0));
            const int64_t t1 = receiver.waitFor(++sent);
            state.SetIterationTime(double(t1 - t0) / 1e6);
            us.push_back(double(t1 - t0));
        }
        sendto(sender, stop.data(), stop.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }
    close(sender);
    close(receiving);
    report(state, us, false, callUs);
    g_bareUdpP50 = percentile(us, 0.5);
    state.counters["bytes"] = double(size);
}

std::string base64(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) {
            group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        }
        if (i + 2 < bytes.size()) {
            group |= uint32_t(uint8_t(bytes[i + 2]));
        }
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=');
        text.push_back(i + 2 < bytes.size() ? alphabet[group & 63] : '=');
    }
    return text;
}

// The client's log set-up: info, warnings and errors to a logger, here one that drops them.
class DroppingLogger : public corvell::IClientLogger {
public:
    void log(Type, const char*, int) override {}
};

// One node and one connected core for the input benchmarks, made on first use.
struct Play {
    static constexpr uintptr_t kWindowId = 0xbe7c;

    bool start(std::string& error) {
        corvell::IClientLogger::Type types[] = {corvell::IClientLogger::Info, corvell::IClientLogger::Warning,
                                                corvell::IClientLogger::Error};
        corvell::ICorvell::setCallbackLogTypes(types, 3);
        corvell::ICorvell::setCallbackLog(&logger);
        char* version = nullptr;
        if (corvell::ICorvell::loadSdk("", &version, corvell::ICorvell::Configuration{}) != 1) {
            error = "the core did not load";
            return false;
        }
        if (!orvane::initHardwareEnv()) {
            error = "no graphics adapter";
            return false;
        }
        nodesim::Options options;
        options.width = 320;
        options.height = 180;
        options.fps = 25;
        options.codec = nodesim::CodecOption::H264;
        int exitCode = 0;
        node = nodesim::NodeSim::start(options, error, exitCode);
        if (!node) {
            return false;
        }
        window = display::windowHandleFromId(kWindowId);
        display::registerWindow(window, 1280, 720);
        core = corvell::ICorvell::createCorvell(&handler, corvell::ICorvell::Configuration{});
        if (!core) {
            error = "no core object";
            return false;
        }
        msg::DispatchItemRsp item;
        common::GameSessionInfo* session = item.mutable_cur_session();
        session->set_game_svr_addr("127.0.0.1:" + std::to_string(node->port()));
        session->set_rtc_udp_port(node->udpPort());
        session->set_game_token("bench-token");
        session->set_resolution("320x180");
        session->set_target_fps(25);
        session->set_big_isp(1);
        if (core->startGame(window, false, base64(item.SerializeAsString()).c_str(), 20000) != 1 ||
            !handler.waitFor("onFirstFrame", 1, std::chrono::seconds(20))) {
            error = "the play did not start";
            return false;
        }
        return true;
    }

    ~Play() {
        if (core) {
            core->stopGame();
            corvell::ICorvell::releaseCorvell(core);
        }
        corvell::ICorvell::setCallbackLog(nullptr);
        node.reset();
        if (window) {
            display::destroyWindow(window);
        }
    }

    // The node's receive time of the next data message of `type` after record number `from`,
    // waiting for it; `from` moves past it. Only the records not read yet are looked at.
    int64_t waitForData(uint32_t type, size_t& from) {
        int64_t at = -1;
        node->waitFor(
            [&](const std::vector<nodesim::Record>& records) {
                for (from = std::min(from, records.size()); from < records.size(); ++from) {
                    const nodesim::Record& record = records[from];
                    if (record.kind == "data" && record.type == int(type)) {
                        at = record.tUs;
                        ++from;
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(10));
        return at;
    }

    CoreTestSupport::RecordingEventHandler handler;
    DroppingLogger logger;
    std::unique_ptr<nodesim::NodeSim> node;
    WindowHandle window = nullptr;
    corvell::ICorvell* core = nullptr;
};

std::unique_ptr<Play>& madePlay() {
    static std::unique_ptr<Play> made;
    return made;
}

Play* play(benchmark::State& state) {
    std::unique_ptr<Play>& made = madePlay();
    static std::string error;
    if (!made && error.empty()) {
        made = std::make_unique<Play>();
        if (!made->start(error)) {
            made.reset();
        }
    }
    if (!made) {
        state.SkipWithError(error.c_str());
    }
    return made.get();
}

void inputToNode(benchmark::State& state, uint32_t type, const std::function<int(corvell::ICorvell*)>& call) {
    Play* p = play(state);
    if (!p) {
        return;
    }
    size_t from = p->node->records().size();
    std::vector<double> us;
    std::vector<double> callUs;
    us.reserve(size_t(state.max_iterations));
    callUs.reserve(size_t(state.max_iterations));
    const OnCallerProcessor pinned;
    for (auto _ : state) {
        settle();
        const int64_t t0 = nowUs();
        const int result = call(p->core);
        callUs.push_back(double(nowUs() - t0));
        if (result != 1) {
            state.SkipWithError("the core refused the input");
            return;
        }
        const int64_t t1 = p->waitForData(type, from);
        if (t1 < 0) {
            state.SkipWithError("the input did not arrive");
            return;
        }
        state.SetIterationTime(double(t1 - t0) / 1e6);
        us.push_back(double(t1 - t0));
    }
    report(state, us, type != 3, callUs);
}

void BM_InputToNode_keyboardDown(benchmark::State& state) {
    inputToNode(state, 1, [](corvell::ICorvell* core) { return core->keyboardDown(0x41); });
}

void BM_InputToNode_mouseLeftDown(benchmark::State& state) {
    inputToNode(state, 4, [](corvell::ICorvell* core) { return core->mouseLeftDown(10, 20); });
}

// Each move follows the last one's arrival, within 4 ms of it: the throttle is in the figure.
void BM_InputToNode_mouseMove(benchmark::State& state) {
    inputToNode(state, 3, [](corvell::ICorvell* core) { return core->mouseMove(10, 20, 1, 1); });
}

// A move every millisecond for a second: the messages per second that reach the node, the largest
// gap between two of them, and whether the deltas add up.
void BM_MouseMotion(benchmark::State& state) {
    Play* p = play(state);
    if (!p) {
        return;
    }
    const OnCallerProcessor pinned;
    for (auto _ : state) {
        size_t before = 0;
        for (const nodesim::Record& record : p->node->records()) {
            before += record.kind == "data" && record.type == 3;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a burst of its own
        const auto start = Clock::now();
        int refused = 0;
        for (int i = 0; i < 1000; ++i) {
            refused += p->core->mouseMove(i, 0, 1, 0) != 1;
            std::this_thread::sleep_until(start + std::chrono::milliseconds(i + 1));
        }
        std::vector<int64_t> at;
        double dx = 0;
        const bool complete = p->node->waitFor(
            [&](const std::vector<nodesim::Record>& records) {
                at.clear();
                dx = 0;
                size_t seen = 0;
                for (const nodesim::Record& record : records) {
                    if (record.kind == "data" && record.type == 3 && ++seen > before) {
                        at.push_back(record.tUs);
                        const size_t key = record.message.find("\"dx\":");
                        if (key != std::string::npos) {
                            dx += std::atof(record.message.c_str() + key + 5);
                        }
                    }
                }
                return dx >= 1000 - refused;
            },
            std::chrono::seconds(10));
        if (!complete || at.size() < 2) {
            state.SkipWithError("the motion did not arrive");
            return;
        }
        int64_t gap = 0;
        std::vector<double> gapsMs;
        for (size_t i = 1; i < at.size(); ++i) {
            gap = std::max(gap, at[i] - at[i - 1]);
            gapsMs.push_back(double(at[i] - at[i - 1]) / 1000);
        }
        const double seconds = double(at.back() - at.front()) / 1e6;
        state.SetIterationTime(seconds);
        state.counters["messages_per_s"] = seconds > 0 ? double(at.size() - 1) / seconds : 0;
        state.counters["largest_gap_ms"] = double(gap) / 1000;
        state.counters["gap_p99_ms"] = percentile(gapsMs, 0.99);
        state.counters["messages"] = double(at.size());
        state.counters["dx_sum"] = dx;
        state.counters["refused"] = refused;
    }
}

}  // namespace

BENCHMARK(BM_BareTcp)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_BareUdp)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_InputToNode_keyboardDown)->UseManualTime()->Iterations(500);
BENCHMARK(BM_InputToNode_mouseLeftDown)->UseManualTime()->Iterations(500);
BENCHMARK(BM_InputToNode_mouseMove)->UseManualTime()->Iterations(200);
BENCHMARK(BM_MouseMotion)->UseManualTime()->Iterations(1);

// The play ends before the libraries' own statics go at exit.
int main(int argc, char** argv) {
    bool shared = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--shared_cpus") {
            shared = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (!shared) {
        splitProcessors();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    madePlay().reset();
    benchmark::Shutdown();
    return 0;
}

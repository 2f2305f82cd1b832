/*
 * Measures a client's link in two stages: bandwidth by one HTTP download on a worker thread, then
 * round-trip time, jitter, loss and reordering to the listed servers over UDP. startTest binds a
 * socket and starts the download, whose report is posted back to the engine; runPasses then walks
 * the servers, with testPing sending and doStatistics turning replies into records, and finishTest
 * hands over the result. Test state belongs to the engine thread. The download thread shares a
 * control block and its socket with it, and must be joined before that socket is closed.
 */
#include "service/network_test.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "common/time.h"
#include "log.h"
#include "service/candidate_address.h"
#include "wirefly/packet.h"
#include "wirefly/proto/ping.pb.h"

namespace corvell {

// Shared by the engine thread and one download thread (and a name look-up it may leave behind).
struct BandwidthDownloadControl {
    // Atomic because the socket loops read it without the mutex.
    std::atomic<bool> stop{false};
    int wakeFd = -1;  // an eventfd, written once on stop
    std::mutex mutex;
    std::condition_variable changed;

    // Left to the last holder, which may be the engine side, the download thread or a look-up that
    // is still running, so no holder sees the descriptor closed under it.
    ~BandwidthDownloadControl() {
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
    }

    void requestStop() {
        {
            // Set under the mutex although it is atomic: otherwise resolveHost could test its
            // condition, miss the notification and then sleep until the look-up ends.
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        if (wakeFd >= 0) {
            // The counter is never read back, so the eventfd stays readable and a later waitIo on
            // the same block returns at once too.
            const uint64_t one = 1;
            ssize_t ignored = ::write(wakeFd, &one, sizeof one);
            (void)ignored;
        }
    }
};

namespace {

// A pass sends 10 requests, or up to 40 while no reply has come. At 10 ms apart the fortieth
// leaves about 390 ms in, before the pass ends at 500 ms.
constexpr uint32_t kBurstRequests = 10;
constexpr uint32_t kSilentRequests = 40;
constexpr uint32_t kSendIntervalMs = 10;
constexpr uint32_t kPassMs = 500;
constexpr uint32_t kCaseParam = 1500;
constexpr int kReceiveBufferBytes = 1048576;
constexpr size_t kChunkBytes = 10240;
constexpr size_t kHeaderWindowBytes = 3072;
constexpr uint32_t kSameMicrosecondBandwidth = 104857600;  // 100 x 1024 x 1024

const char* const kRequestFormat =
    "GET %s HTTP/1.1\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;"
    "q=0.8,application/signed-exchange;v=b3;q=0.9\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "Accept-Language: zh-CN,zh;q=0.9\r\n"
    "Connection: close\r\n"
    "Host: %s\r\n"
    "Upgrade-Insecure-Requests: 1\r\n"
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/102.0.5005.62 Safari/537.36\r\n"
    "\r\n";

// createSocket runs on the engine thread, clockUs on the download thread and resolve on a helper
// thread, so a replacement must not rely on running on the engine thread.
NetworkTest::DownloadHooks defaultHooks() {
    NetworkTest::DownloadHooks hooks;
    hooks.clockUs = [] { return common::Timestamp::now(common::Timestamp::kMicroseconds); };
    hooks.createSocket = [] { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); };
    hooks.resolve = [](const std::string& host, std::string& ip) {
        addrinfo hints{};
        // IPv4 only, to match the AF_INET socket made above; the first address found is used.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
            return false;
        }
        char text[INET_ADDRSTRLEN] = {0};
        const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        const bool ok = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
        ::freeaddrinfo(found);
        ip = text;
        return ok;
    };
    return hooks;
}

enum class Wait { Ready, Stopped, Failed };

// Waits until the socket is ready for `events` or the download is stopped.
Wait waitIo(int fd, short events, BandwidthDownloadControl& control) {
    for (;;) {
        if (control.stop) {
            return Wait::Stopped;
        }
        // poll has no timeout, so a silent peer holds the thread here until requestStop writes the
        // eventfd.
        pollfd fds[2] = {{fd, events, 0}, {control.wakeFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Wait::Failed;
        }
        // A stop wins over a socket that became ready at the same moment, because the shutdown in
        // stopDownload makes the socket ready as well.
        if (control.stop || fds[1].revents != 0) {
            return Wait::Stopped;
        }
        if (fds[0].revents != 0) {
            return Wait::Ready;  // errors and hang-ups too: the next call reports them
        }
    }
}

// An interrupted call is sent through waitIo like a full buffer; that costs one poll and gives a
// stop the chance to be noticed.
bool isRetry(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// The host's IPv4 address as text. A name is looked up on a helper thread, so that a stop does
// not wait for the look-up: the helper keeps only shared state and ends on its own.
bool resolveHost(const std::string& host, const NetworkTest::DownloadHooks& hooks,
                 const std::shared_ptr<BandwidthDownloadControl>& control, std::string& ip) {
    in_addr probe{};
    // A literal address needs no look-up and no helper thread.
    if (::inet_pton(AF_INET, host.c_str(), &probe) == 1) {
        ip = host;
        return true;
    }
    struct Lookup {
        bool done = false;
        bool ok = false;
        std::string ip;
    };
    // Shared, not on the stack: after a stop this function returns while the helper may still be
    // about to write its answer.
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([control, lookup, resolve = hooks.resolve, host] {
            std::string found;
            const bool ok = resolve && resolve(host, found);
            {
                std::lock_guard<std::mutex> lock(control->mutex);
                lookup->done = true;
                lookup->ok = ok;
                lookup->ip = found;
            }
            control->changed.notify_all();
        }).detach();
    } catch (const std::exception&) {
        return false;
    }
    std::unique_lock<std::mutex> lock(control->mutex);
    control->changed.wait(lock, [&] { return lookup->done || control->stop; });
    // A stop before the answer ends here too, so false does not by itself mean that the look-up
    // failed; the caller tells the two apart by control->stop.
    if (!lookup->done || !lookup->ok || ::inet_pton(AF_INET, lookup->ip.c_str(), &probe) != 1) {
        return false;
    }
    ip = lookup->ip;
    return true;
}

// The download thread: nothing is reported once the download is stopped.
void httpDownloadThread(int fd, std::shared_ptr<BandwidthDownloadControl> control, std::string setting,
                        NetworkTest::DownloadHooks hooks, std::function<void(bool, uint32_t)> report) {
    // Runs in order: parse the setting, resolve, connect, send one GET, receive, compute. The
    // thread does not close fd; stopDownload does that after joining it.
    constexpr const char* fn = "corvell::NetworkTest::httpDownloadThread";
    std::string host;
    uint16_t port = 80;
    if (!NetworkTest::parseBandwidthHost(setting, host, port)) {
        LUMORA_ERROR(fn, "invalid bandwidth test host:[%s]", setting.c_str());
        report(false, 0);
        return;
    }
    std::string ip;
    if (!resolveHost(host, hooks, control, ip)) {
        if (control->stop) {
            return;
        }
        LUMORA_ERROR(fn, "gethostbyname error");
        report(false, 0);
        return;
    }
    LUMORA_INFO(fn, "Bandwidth detect: download http IP is %s", ip.c_str());

    const int64_t t0 = hooks.clockUs();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    // Without O_NONBLOCK, connect, send and recv would block inside the call, out of reach of the
    // eventfd that waitIo watches.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    bool connected = flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    if (connected && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        connected = false;
        // The connection goes on in the background. POLLOUT tells that the attempt has ended,
        // successfully or not, and SO_ERROR tells which.
        if (errno == EINPROGRESS || errno == EINTR) {
            const Wait wait = waitIo(fd, POLLOUT, *control);
            if (wait == Wait::Stopped) {
                return;
            }
            int error = 0;
            socklen_t length = sizeof error;
            connected = wait == Wait::Ready && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                        error == 0;
        }
    }
    if (control->stop) {
        return;
    }
    if (!connected) {
        LUMORA_ERROR(fn, "Connect error");
        report(false, 0);
        return;
    }
    LUMORA_DETAIL(fn, "Connected to http server");
    const int64_t t1 = hooks.clockUs();

    // The default port is left out: "host" for 80, but "host:8080" for 8080.
    const std::string hostHeader = port == 80 ? host : host + ":" + std::to_string(port);
    char request[1024];
    const int requestLength =
        std::snprintf(request, sizeof request, kRequestFormat, "/test_bandwidth", hostHeader.c_str());
    // snprintf returns the length the full text needs, so a value of 1024 or more means that the
    // request was cut; a long host name can cause it.
    if (requestLength <= 0 || size_t(requestLength) >= sizeof request) {
        LUMORA_ERROR(fn, "http request does not fit, host:[%s]", host.c_str());
        report(false, 0);
        return;
    }
    size_t sent = 0;
    while (sent < size_t(requestLength)) {
        // send may take part of the request, so the loop continues from what was accepted.
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
        // process.
        const ssize_t n = ::send(fd, request + sent, size_t(requestLength) - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && isRetry(errno)) {
            const Wait wait = waitIo(fd, POLLOUT, *control);
            if (wait == Wait::Stopped) {
                return;
            }
            if (wait == Wait::Ready) {
                continue;
            }
        }
        if (control->stop) {
            return;
        }
        LUMORA_WARN(fn, "send response error");
        report(false, 0);
        return;
    }
    LUMORA_DETAIL(fn, "Send http request success!");
    // The measured interval starts here, after the connection and the request, but it includes the
    // server's time to its first byte.
    const int64_t t2 = hooks.clockUs();

    std::vector<char> chunk(kChunkBytes);
    char window[kHeaderWindowBytes];
    size_t windowUsed = 0;
    bool parsed = false;
    int64_t headerLength = 0;
    int64_t contentLength = 0;
    int64_t total = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (control->stop) {
            return;  // a shutdown by stopTest looks like the end of the stream
        }
        if (n < 0 && isRetry(errno)) {
            const Wait wait = waitIo(fd, POLLIN, *control);
            if (wait == Wait::Stopped) {
                return;
            }
            if (wait == Wait::Ready) {
                continue;
            }
        }
        // The end of the stream or a hard error is not reported as a failure: whatever arrived
        // until then is measured.
        if (n <= 0) {
            LUMORA_DETAIL(fn, "Recv error. len:%d Get total bytes:%lld", int(n),
                          static_cast<long long>(total));
            break;
        }
        total += n;
        if (!parsed) {
            // The header is looked for in the first 3072 bytes only, collected over as many reads
            // as needed. Once the window is full without a usable header, parsing stops and the
            // download runs until the server closes.
            const size_t take = std::min(sizeof window - windowUsed, size_t(n));
            if (take > 0) {
                std::memcpy(window + windowUsed, chunk.data(), take);
                windowUsed += take;
                const int64_t before = hooks.clockUs();
                parsed = NetworkTest::parseHttpHeader(window, windowUsed, headerLength, contentLength);
                LUMORA_DETAIL(fn, "Parse http header elapse time:%lld",
                              static_cast<long long>(hooks.clockUs() - before));
            }
        }
        // With a 200-byte header and a Content-Length of 1000 the loop ends at 1200 bytes, without
        // waiting for the server to close.
        if (parsed && total - headerLength >= contentLength) {
            LUMORA_DETAIL(fn,
                          "header_actual_length bytes:%lld content_length bytes:%lld Get total bytes:%lld",
                          static_cast<long long>(headerLength), static_cast<long long>(contentLength),
                          static_cast<long long>(total));
            break;
        }
    }

    const int64_t d = hooks.clockUs() - t2;
    uint32_t bandwidth = kSameMicrosecondBandwidth;
    if (d != 0) {
        // The header bytes count too. Clamped into 32 bits, so a fast link never wraps to a small value.
        const double bits = double(total) / double(d) * 1000000.0 * 8.0;
        // Bytes per microsecond become bits per second: 1,250,000 bytes in 1,000,000 microseconds
        // give 10,000,000. An empty stream, or a clock that went backwards, gives 0 here.
        bandwidth = bits >= 4294967295.0 ? UINT32_MAX : bits > 0 ? uint32_t(bits) : 0;
        if (bandwidth == 0) {
            LUMORA_INFO(fn, "onHttpClientGetResponse: bandwidth is less than 1 bps");
            // Zero is the bandwidth passed on for a failed test, so a finished download is raised
            // to at least 1.
            bandwidth = 1;
        }
    } else {
        LUMORA_INFO(fn, "onHttpClientGetResponse: download_interval = 0 . So set bandwidth 100Mbps");
    }
    LUMORA_INFO(fn, "connect_interval:%lld Bandwidth:%u  download_interval:%lld",
                static_cast<long long>(t1 - t0), bandwidth, static_cast<long long>(d));
    report(true, bandwidth);
}

std::string newTestId() {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
    static std::once_flag seeded;
    // rand keeps one state for the whole process, so it is seeded once; seeding for each id would
    // repeat the same id within one second.
    std::call_once(seeded, [] { std::srand(unsigned(std::time(nullptr))); });
    std::string id(16, 'a');
    for (char& c : id) {
        // The alphabet has 26 + 26 + 10 = 62 characters; taking the remainder by 62 never picks
        // the terminating zero behind them.
        c = kAlphabet[std::rand() % 62];
    }
    return id;
}

// Cuts the text to fit and always terminates it: an array of 8 keeps at most 7 characters.
template <size_t N>
void copyText(char (&target)[N], const std::string& text) {
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

// Compares the parsed addresses rather than their text. A null or unparsable address on either
// side never matches, so a server given by name instead of by IPv4 address has its replies
// ignored.
bool sameAddress(const char* ip, uint16_t port, const std::string& expectedIp, uint16_t expectedPort) {
    in_addr a{};
    in_addr b{};
    return ip && port == expectedPort && ::inet_pton(AF_INET, ip, &a) == 1 &&
           ::inet_pton(AF_INET, expectedIp.c_str(), &b) == 1 && a.s_addr == b.s_addr;
}

}  // namespace

NetworkTest::NetworkTest(wirefly::INetEngine* engine, INetworkTestEventHandler* handler,
                         std::string bandwidthHost)
    : engine_(engine), handler_(handler), bandwidthHost_(std::move(bandwidthHost)), hooks_(defaultHooks()) {}

NetworkTest::~NetworkTest() {
    stopTest();
    // Called again because stopTest returns early without an engine. It does nothing when no
    // download is left.
    stopDownload();
    // Reports already posted to the engine check this token before they touch the object.
    life_.reset();
}

// Both ends belong to the range. With first above last no port is tried, and startTest returns -5.
void NetworkTest::setUdpPortRange(uint16_t first, uint16_t last) {
    firstUdpPort_ = first;
    lastUdpPort_ = last;
}

// Replaces just the hooks that are set; empty ones keep the current function. A running download
// has its own copy, so a change reaches the next one.
void NetworkTest::setDownloadHooks(DownloadHooks hooks) {
    if (hooks.clockUs) {
        hooks_.clockUs = std::move(hooks.clockUs);
    }
    if (hooks.createSocket) {
        hooks_.createSocket = std::move(hooks.createSocket);
    }
    if (hooks.resolve) {
        hooks_.resolve = std::move(hooks.resolve);
    }
}

// Splits at the first colon: "host:8080" gives "host" and 8080, and a bare "host" gets port 80. An
// empty host or a port refused by parsePort returns false and leaves both outputs untouched.
bool NetworkTest::parseBandwidthHost(const std::string& text, std::string& host, uint16_t& port) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        if (text.empty()) {
            return false;
        }
        host = text;
        port = 80;
        return true;
    }
    uint16_t parsed = 0;
    if (colon == 0 || !parsePort(text.substr(colon + 1), parsed)) {
        return false;
    }
    host = text.substr(0, colon);
    port = parsed;
    return true;
}

// Called again each time the window grows, so false can simply mean "not complete yet". True needs
// both the blank line and a valid Content-Length.
bool NetworkTest::parseHttpHeader(const char* bytes, size_t length, int64_t& headerLength,
                                  int64_t& contentLength) {
    constexpr const char* fn = "corvell::NetworkTest::parseHttpHeader";
    if (!bytes || length < 1) {
        LUMORA_ERROR(fn, "Invalid buffer");
        return false;
    }
    const std::string text(bytes, length);
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) {
        return false;
    }
    // Counts the four bytes of the blank line. It is set even if the function later returns false,
    // so callers must go by the return value.
    headerLength = int64_t(end + 4);

    std::map<std::string, std::string> fields;
    size_t at = 0;
    bool first = true;
    while (at < size_t(headerLength)) {
        const size_t newline = text.find('\n', at);
        const size_t stop = newline == std::string::npos ? text.size() : newline;
        std::string line = text.substr(at, stop - at);
        at = stop + 1;
        const bool endsWithCr = !line.empty() && line.back() == '\r';
        if (first) {
            // Version, code and reason: none of them is used.
            if (!endsWithCr) {
                LUMORA_ERROR(fn, "Parse HTTP header error!");
                return false;
            }
            first = false;
            continue;
        }
        if (line == "\r") {
            break;
        }
        // A line that ends without a carriage return is skipped, not treated as an error; only the
        // status line must have one.
        if (!endsWithCr) {
            continue;
        }
        line.pop_back();
        if (line.size() < 2) {
            continue;
        }
        const size_t separator = line.find(": ");
        if (separator == std::string::npos) {
            continue;
        }
        // When a field is repeated, the last line wins.
        fields[line.substr(0, separator)] = line.substr(separator + 2);
    }

    const auto found = fields.find("Content-Length");
    // Without a length the caller cannot tell where the body ends, so it reads on until the
    // connection closes, which the request's "Connection: close" asks for.
    if (found == fields.end()) {
        return false;
    }
    // Plain decimal only, with optional blanks around it: no sign, nothing after the digits, and
    // nothing that passes 63 bits.
    const std::string& value = found->second;
    const size_t begin = value.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return false;
    }
    const size_t last = value.find_last_not_of(" \t");
    int64_t parsed = 0;
    for (size_t i = begin; i <= last; ++i) {
        const char c = value[i];
        if (c < '0' || c > '9') {
            return false;
        }
        const int digit = c - '0';
        // Checked before multiplying, since signed overflow is undefined. After 922337203685477580
        // a 7 is accepted, giving exactly INT64_MAX, while an 8 is refused.
        if (parsed > (INT64_MAX - digit) / 10) {
            return false;
        }
        parsed = parsed * 10 + digit;
    }
    contentLength = parsed;
    return true;
}

// Returns 1 once the test is running; any other value means that it did not start and the handler
// will not be called for it. A timeout outside 1 to kMaxTimeoutMs is replaced by the default.
int NetworkTest::startTest(const std::vector<common::PingSvrInfo>& servers, int timeoutMs) {
    constexpr const char* fn = "corvell::NetworkTest::startTest";
    if (testing_) {
        LUMORA_INFO(fn, "It's testing!");
        return -5;
    }
    timeoutMs_ = timeoutMs >= 1 && timeoutMs <= kMaxTimeoutMs ? timeoutMs : kDefaultTimeoutMs;
    if (servers.empty()) {
        return -1013;
    }
    if (!engine_) {
        LUMORA_ERROR(fn, "net_engine_ is nullptr");
        return -5;
    }
    releaseUdpSocket();
    // The counter is wider than the port: a 16-bit one would wrap from 65535 to 0 and never pass a
    // last port of 65535.
    for (uint32_t port = firstUdpPort_; port <= lastUdpPort_; ++port) {
        wirefly::IUdpSocket* socket = engine_->createUdpSocket(this);
        if (!socket) {
            LUMORA_ERROR(fn, "createUdpSocket fail");
            return -1;
        }
        if (socket->init("0.0.0.0", uint16_t(port)) == 0) {
            udpSocket_ = socket;
            break;
        }
        // A socket that could not bind goes back to the engine before the next port is tried.
        engine_->releaseUdpSocket(socket);
        LUMORA_DETAIL(fn, "udp port[%d] init failed!", int(port));
    }
    if (!udpSocket_) {
        LUMORA_ERROR(fn, "UdpSocket init fail");
        return -5;
    }
    servers_ = servers;
    records_.clear();
    serverIndex_ = 0;
    passes_ = 0;
    testing_ = true;
    const int result = testBandwidth();
    if (result != 1) {
        // Nothing will end this test later, so it ends here, without a result.
        testing_ = false;
        cancelTimers();
        releaseUdpSocket();
    }
    return result;
}

// Starts the timeout and the download thread and returns 1. On a failure it can leave the timer
// behind, which startTest then cancels.
int NetworkTest::testBandwidth() {
    constexpr const char* fn = "corvell::NetworkTest::testBandwidth";
    if (!engine_) {
        LUMORA_ERROR(fn, "net_engine_ is nullptr");
        return -5;
    }
    // An earlier test that timed out may have left its thread running; it is joined here, before
    // the members that hold it are replaced.
    stopDownload();
    bandwidth_ = 0;
    bandwidthTimer_ = wirefly::ITimerBase::Create(
        engine_, [this] { onTestBandwidthTimeout(); }, uint32_t(timeoutMs_), true);
    if (!bandwidthTimer_) {
        LUMORA_ERROR(fn, "SetTimer fail!");
        return -1;
    }
    // Cleared so that the log does not show an old error when the hook fails without setting one.
    errno = 0;
    const int fd = hooks_.createSocket ? hooks_.createSocket() : -1;
    if (fd < 0) {
        LUMORA_ERROR(fn, "Create socket failed! error:%lu", static_cast<unsigned long>(errno));
        return 0;
    }
    // Set before connecting, because TCP settles its window scaling during the handshake; a larger
    // buffer set later would not be fully used.
    const int receiveBuffer = kReceiveBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);

    auto control = std::make_shared<BandwidthDownloadControl>();
    control->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without the eventfd a thread waiting in poll might never learn of a stop, so the download is
    // not started.
    if (control->wakeFd < 0) {
        LUMORA_ERROR(fn, "eventfd failed! error:%d", errno);
        ::close(fd);
        return 0;
    }
    // Gives each download its own number, so a report posted by an earlier one is recognised and
    // dropped even while a new test is running.
    const uint64_t generation = ++generation_;
    const std::weak_ptr<int> life = life_;
    wirefly::INetEngine* engine = engine_;
    // Called on the download thread, so it only posts. The object is touched inside the task, on
    // the engine thread, and only while life_ still exists.
    auto report = [this, engine, life, generation](bool ok, uint32_t bandwidth) {
        engine->postTask([this, life, generation, ok, bandwidth] {
            if (life.lock()) {
                onHttpDownloadResult(generation, ok, bandwidth);
            }
        });
    };
    try {
        downloadThread_ = std::make_shared<std::thread>(httpDownloadThread, fd, control, bandwidthHost_,
                                                        hooks_, std::move(report));
    } catch (const std::exception&) {
        LUMORA_ERROR(fn, "fail to start the download thread");
        ::close(fd);
        return 0;
    }
    // Stored after the thread has started: until then the failure paths above close the descriptor
    // themselves, and stopDownload must not close it again. From here on stopDownload owns it.
    tcpSocket_ = fd;
    downloadControl_ = std::move(control);
    return 1;
}

// Blocks until the thread has ended. Each place where the thread waits has its own wake-up: the
// condition variable for the look-up, the eventfd for poll. Calling it with no download does
// nothing.
void NetworkTest::stopDownload() {
    if (downloadControl_) {
        downloadControl_->requestStop();
    }
    // Shut down before closing: a recv or connect blocked in the thread returns, and the
    // descriptor cannot be reused while the thread still holds it.
    if (tcpSocket_ >= 0) {
        ::shutdown(tcpSocket_, SHUT_RDWR);
    }
    if (downloadThread_) {
        if (downloadThread_->joinable()) {
            downloadThread_->join();
        }
        downloadThread_.reset();
    }
    if (tcpSocket_ >= 0) {
        ::close(tcpSocket_);
        tcpSocket_ = -1;
    }
    downloadControl_.reset();
}

void NetworkTest::onHttpDownloadResult(uint64_t generation, bool ok, uint32_t bandwidth) {
    constexpr const char* fn = "corvell::NetworkTest::onHttpDownloadResult";
    // Drops the report of an older download, and one that arrives after a timeout or a stop has
    // already ended the test.
    if (generation != generation_ || !testing_) {
        LUMORA_INFO(fn, "network testing is stopped!");
        return;
    }
    // Cancelled before the ping stage: the timeout covers the download only, and firing later
    // would end the test with a bandwidth of 0.
    bandwidthTimer_.reset();
    if (!ok) {
        LUMORA_ERROR(fn, "The bandwidth test failed before http response.");
        finishTest(0, nullptr, 0);
        common::SlsLogger::addSlsLogTag("region_id", "");
        return;
    }
    bandwidth_ = bandwidth;
    serverIndex_ = 0;
    passes_ = 0;
    runPasses();
}

void NetworkTest::onTestBandwidthTimeout() {
    constexpr const char* fn = "corvell::NetworkTest::onTestBandwidthTimeout";
    LUMORA_ERROR(fn, "The bandwidth test failed before http response.");
    LUMORA_ACTION(kActionFailure, "The bandwidth test failed before http response.");
    // The thread is not stopped here. Its late report finds testing_ false or a newer generation,
    // and the next stopDownload joins it.
    finishTest(0, nullptr, 0);
    common::SlsLogger::addSlsLogTag("region_id", "");
}

// Moves the test forward after the download and after each pass. It returns as soon as a pass is
// under way; doStatistics calls it again when that pass ends.
void NetworkTest::runPasses() {
    while (testing_ && serverIndex_ < servers_.size()) {
        if (testPing(servers_[serverIndex_]) == 1) {
            return;
        }
        // A server whose pass cannot start gets a failure record at once. This also advances
        // serverIndex_, without which the loop would not end.
        appendUnanswered(servers_[serverIndex_]);
    }
    if (testing_) {
        finishTest(bandwidth_, records_.data(), unsigned(records_.size()));
        common::SlsLogger::addSlsLogTag("region_id", "");
    }
}

// Starts one pass against a server and returns 1, or returns a negative value if the address is
// not "ip:port" or a timer cannot be made.
int NetworkTest::testPing(const common::PingSvrInfo& server) {
    constexpr const char* fn = "corvell::NetworkTest::testPing";
    const std::string& address = server.addr();
    const size_t colon = address.find(':');
    if (colon == std::string::npos || colon == 0) {
        LUMORA_ERROR(fn, "Invalid game svr!");
        return -1013;
    }
    uint16_t port = 0;
    if (!parsePort(address.substr(colon + 1), port)) {
        LUMORA_ERROR(fn, "Invalid ping svr!");
        return -1013;
    }
    serverIp_ = address.substr(0, colon);
    serverPort_ = port;
    // New for each pass, so that late replies to an earlier pass against the same server fail the
    // id check instead of being counted in this one.
    testId_ = newTestId();
    LUMORA_INFO(fn, "Test ping from server:%s:%u  test_id:%s", serverIp_.c_str(), unsigned(serverPort_),
                testId_.c_str());
    // Counted at the start, so doStatistics compares passes_ with kMaxPasses with the current pass
    // included.
    passes_ += 1;
    common::SlsLogger::addSlsLogTag("region_id", server.region_id());

    sendTimer_ = wirefly::ITimerBase::Create(
        engine_, [this] { onSendTimer(); }, kSendIntervalMs, false);
    statsTimer_ = wirefly::ITimerBase::Create(
        engine_,
        [this] {
            // The timer is dropped before doStatistics runs, because that may start the next pass,
            // which stores a new timer in the same member.
            statsTimer_.reset();
            doStatistics();
        },
        kPassMs, true);
    if (!sendTimer_ || !statsTimer_) {
        LUMORA_ERROR(fn, "SetTimer fail!");
        sendTimer_.reset();
        statsTimer_.reset();
        return -1;
    }
    requestsSent_ = 0;
    nextFirstPacketId_ = 0;
    // Starts below the lowest id, so that packet 0 arriving first is not counted as out of order.
    lastPacketId_ = -1;
    outOfOrder_ = 0;
    received_ = 0;
    slots_.fill(Slot{});
    // Set before the first request goes out, as replies are ignored while it is false.
    passRunning_ = true;
    sendPingReq();
    return 1;
}

int NetworkTest::sendPingReq() {
    constexpr const char* fn = "corvell::NetworkTest::sendPingReq";
    if (!testing_) {
        LUMORA_DETAIL(fn, "ping test is stopped.");
        return -5;
    }
    msg::StartPingTestReq request;
    msg::PingCase* testCase = request.mutable_test_case();
    testCase->set_test_id(testId_);
    testCase->set_case_param(kCaseParam);
    // Each request claims the next block of ids, so the request with index k covers the ids from k
    // * kPacketsPerRequest on. doStatistics relies on this to group slots by request.
    testCase->set_first_packet_id(nextFirstPacketId_);
    testCase->set_packet_count(kPacketsPerRequest);
    // Called for its effect alone: it marks the empty device_info message as present in the
    // request.
    request.mutable_device_info();
    nextFirstPacketId_ += kPacketsPerRequest;
    if (wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(kPingCommand, request)) {
        // The round-trip time is the receive time minus the send timestamp in the reply's head, so
        // the stamp is taken as late as possible, just before serializing.
        packet->mutable_head()->set_send_timestamp(
            uint64_t(common::Timestamp::now(common::Timestamp::kNanoseconds)));
        const std::string frame = packet->serialize();
        if (!frame.empty() && udpSocket_) {
            udpSocket_->sendTo(serverIp_.c_str(), serverPort_, frame.data(), int(frame.size()));
        }
    }
    // Counted even if the packet could not be built or sent; otherwise the send timer would not
    // reach its limit.
    requestsSent_ += 1;
    return 1;
}

void NetworkTest::onSendTimer() {
    // testPing has sent the first request already, so the timer adds nine, or up to thirty-nine
    // while the server stays silent. Once a reply has arrived and ten are out, the next firing
    // ends the sending.
    if (requestsSent_ < kBurstRequests || (received_ == 0 && requestsSent_ < kSilentRequests)) {
        sendPingReq();
        return;
    }
    sendTimer_.reset();
}

void NetworkTest::onUdpSocketReceivedData(const char* fromIp, uint16_t fromPort, const char* data,
                                          int length) {
    constexpr const char* fn = "corvell::NetworkTest::onUdpSocketReceivedData";
    // Counts each datagram that arrives, including those ignored below.
    ++datagrams_;
    if (!passRunning_) {
        return;
    }
    if (!sameAddress(fromIp, fromPort, serverIp_, serverPort_)) {
        LUMORA_WARN(fn, "response from %s:%u, not from the server under test, ignore", fromIp ? fromIp : "",
                    unsigned(fromPort));
        return;
    }
    const uint64_t now = uint64_t(common::Timestamp::now(common::Timestamp::kNanoseconds));
    // A negative length becomes 0 instead of a huge size_t.
    wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(data, size_t(length > 0 ? length : 0));
    if (!packet) {
        LUMORA_ERROR(fn, "createPacket fail");
        return;
    }
    msg::StartPingTestRsp response;
    packet->getProto(response);  // logs a failure; the defaults then fail the id check
    if (response.test_case().test_id() != testId_) {
        LUMORA_ERROR(fn, "test_id is invalid");
        return;
    }
    const int64_t packetId = response.packet_id();
    // Only ids of the table that this pass asked for are kept.
    if (packetId < 0 || packetId >= int64_t(kSlots) || packetId >= int64_t(nextFirstPacketId_)) {
        LUMORA_WARN(fn, "packet_id %lld was not asked for, ignore", static_cast<long long>(packetId));
        return;
    }
    // A duplicate overwrites its slot, yet it still raises received_ below, which is why the loss
    // is clamped later.
    Slot& slot = slots_[size_t(packetId)];
    slot.sendTime = packet->head().send_timestamp();
    slot.receiveTime = now;
    LUMORA_DETAIL(fn,
                  "onUdpSocketReceivedData:packet_id = %lld send_timestamp(%lld) vs recv_timestamp(%lld)\n",
                  static_cast<long long>(packetId), static_cast<long long>(slot.sendTime),
                  static_cast<long long>(slot.receiveTime));
    // Compared with the previous arrival, not with the highest id. For the order 0, 3, 1, 2 only
    // the 1 counts: after it the last id is 1, so 2 is in order again. A repeated id counts as
    // well.
    if (packetId <= lastPacketId_) {
        ++outOfOrder_;
    }
    lastPacketId_ = packetId;
    ++received_;
    // Enough replies for the whole table end the pass early, without waiting for the stats timer.
    if (received_ >= kSlots) {
        doStatistics();
    }
}

void NetworkTest::onUdpSocketClosed() {
    LUMORA_INFO("corvell::NetworkTest::onUdpSocketClosed", "onUdpSocketClosed stop test");
    // Reports the servers finished so far, with a bandwidth of 0 even if the download had
    // succeeded. If the test has already ended, finishTest ignores the call.
    finishTest(0, records_.data(), unsigned(records_.size()));
}

// Closes the current pass: turns the slots into one record, or leaves a silent server for another
// pass, and then lets runPasses go on.
void NetworkTest::doStatistics() {
    constexpr const char* fn = "corvell::NetworkTest::doStatistics";
    if (serverIndex_ >= servers_.size()) {
        LUMORA_ERROR(fn, "All ping server has been tested.");
        return;
    }
    // The pass is over, whichever way it ended.
    passRunning_ = false;
    // Both timers go now, since a pass ended early by a full table would otherwise have its
    // statistics run a second time.
    sendTimer_.reset();
    statsTimer_.reset();

    int32_t minRtt = -1;
    int32_t jitter = 0;
    int32_t previous = 0;
    uint32_t groups = 0;
    for (uint32_t group = 0; group < kSlots / kPacketsPerRequest; ++group) {
        bool answered = false;
        for (uint32_t i = 0; i < kPacketsPerRequest; ++i) {
            const Slot& slot = slots_[group * kPacketsPerRequest + i];
            // A receive time of zero marks a slot that no reply has filled.
            if (slot.receiveTime == 0) {
                continue;
            }
            answered = true;
            // Nanoseconds in 32 bits: the unsigned difference survives a wrap, so low words of
            // 4294967290 and 10 give 16. It holds below 2^31 ns, about 2.1 s, well above the 500
            // ms of a pass.
            const int32_t rtt = int32_t(uint32_t(slot.receiveTime) - uint32_t(slot.sendTime));
            // A negative time, as from a clock set back, is left out of the figures, but its group
            // still counts as answered.
            if (rtt < 0) {
                continue;
            }
            if (minRtt < 0 || rtt < minRtt) {
                minRtt = rtt;
            }
            // The running estimator of RFC 3550 over successive round-trip times, in integers.
            const int32_t reference = previous == 0 ? rtt : previous;
            // With times of 20,000,000 and 23,200,000 ns the first difference is 0, as there is no
            // earlier value, and the second is 3,200,000, which moves the jitter from 0 to 200,000
            // ns.
            const int32_t difference = reference > rtt ? reference - rtt : rtt - reference;
            jitter = jitter + (difference - jitter) / 16;
            previous = rtt;
        }
        groups += answered ? 1 : 0;
    }

    const common::PingSvrInfo& server = servers_[serverIndex_];
    PingTestResult record{};
    record.ping_server_id = server.ping_server_id();
    copyText(record.display_name, server.display_name());
    copyText(record.region_id, server.region_id());
    copyText(record.node_id, server.node_id());
    record.province_id = server.province_id();
    record.isp_type = server.isp_type();
    if (groups > 0) {
        // Only requests with at least one reply count as expected. If a request asked for 10
        // packets and four requests were answered with 36 packets in all, the loss would be 1 -
        // 36/40 = 0.1.
        const double expected = double(kPacketsPerRequest) * groups;
        record.rtt = float(double(minRtt) / 1000000.0);
        record.jitter = float(double(jitter) / 1000000.0);
        const double loss = 1.0 - double(received_) / expected;
        // Duplicates can lift received_ above the expected count, so a negative loss is raised to
        // 0.
        record.loss_rate = float(loss < 0 ? 0.0 : loss);
        record.out_of_order = float(double(outOfOrder_) / expected);
        records_.push_back(record);
        serverIndex_ += 1;
        // The next server begins with its full number of passes.
        passes_ = 0;
        LUMORA_INFO(fn, "Testing bandwidth result, rtt:%.1fms jitter:%.1f loss:%.2f out_of_order:%.2f",
                    double(record.rtt), double(record.jitter), double(record.loss_rate),
                    double(record.out_of_order));
    } else if (passes_ >= kMaxPasses) {
        appendUnanswered(server);
    }
    // A silent server short of its passes is tried again; otherwise the next one, or the result.
    runPasses();
}

// Adds a record that carries the server's identity and a round-trip time of -1 as the mark of
// failure, then moves to the next server. The other figures stay 0.
void NetworkTest::appendUnanswered(const common::PingSvrInfo& server) {
    constexpr const char* fn = "corvell::NetworkTest::doStatistics";
    PingTestResult record{};
    record.ping_server_id = server.ping_server_id();
    copyText(record.display_name, server.display_name());
    copyText(record.region_id, server.region_id());
    copyText(record.node_id, server.node_id());
    record.province_id = server.province_id();
    record.isp_type = server.isp_type();
    record.rtt = -1.0f;
    records_.push_back(record);
    serverIndex_ += 1;
    passes_ = 0;
    passRunning_ = false;
    LUMORA_ERROR(fn, "The bandwidth test of this region failed.");
    LUMORA_ACTION(kActionFailure, "Testing bandwidth failed, region_id:%s", server.region_id().c_str());
}

// Ends a running test and delivers its result. The check of testing_ means that of several
// endings, such as a timeout and a closed socket, only the first reaches the handler.
void NetworkTest::finishTest(unsigned bandwidth, const PingTestResult* records, unsigned count) {
    if (!testing_) {
        return;
    }
    cancelTimers();
    // Cleared before the socket is released and the handler is called: a close notice raised by
    // the release is then ignored, and the handler may call startTest at once.
    testing_ = false;
    passRunning_ = false;
    releaseUdpSocket();
    // A copy: the handler may start the next test, which clears the records.
    const std::vector<PingTestResult> result(records, records + count);
    if (handler_) {
        // An empty result is passed as null with a count of 0. The array is local to this call, so
        // a handler that needs the records later has to copy them.
        handler_->onNetworkTestResult(bandwidth, result.empty() ? nullptr : result.data(),
                                      unsigned(result.size()));
    }
}

// Ends the test without calling the handler, and waits for the download thread to finish. testing_
// goes first, so that nothing raised by the clean-up below counts as a result.
void NetworkTest::stopTest() {
    if (!engine_) {
        return;
    }
    testing_ = false;
    passRunning_ = false;
    releaseUdpSocket();
    cancelTimers();
    records_.clear();
    stopDownload();
}

// engine_ needs no check here, because udpSocket_ is set only by startTest after it has found an
// engine.
void NetworkTest::releaseUdpSocket() {
    if (udpSocket_) {
        engine_->releaseUdpSocket(udpSocket_);
        udpSocket_ = nullptr;
    }
}

void NetworkTest::cancelTimers() {
    bandwidthTimer_.reset();
    sendTimer_.reset();
    statsTimer_.reset();
}

}  // namespace corvell

// The node-sim program as the demo and other processes use it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "wirefly/packet.h"
#include "wirefly/proto/ping.pb.h"

namespace {

// The bound applies to each single wait, such as one byte of output or one answer, and not to a
// whole test. It only limits how long a failure takes.
constexpr int kBoundMs = 20000;

// The program as a child process with its standard output on a pipe.
class NodeProcess {
public:
    // Ends and reaps the child even when a failed ASSERT left the test early. The check on pid_ is
    // essential: after wait() it is -1, and kill with -1 would signal every process it is allowed
    // to.
    ~NodeProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            close(out_);
        }
    }

    // May be called once per object, as a second call would lose the first child and its pipe.
    // True means only that the fork succeeded; a program that cannot be run shows up later as exit
    // code 127.
    bool start(const std::vector<std::string>& arguments) {
        int pipeFds[2];
        // With O_CLOEXEC both pipe ends close in the child at execv. The copy that dup2 makes as
        // descriptor 1 does not inherit the flag, so standard output alone stays connected.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            return false;
        }
        std::vector<std::string> args = {NODE_SIM_PATH};
        args.insert(args.end(), arguments.begin(), arguments.end());
        pid_ = fork();
        if (pid_ == 0) {
            dup2(pipeFds[1], 1);
            std::vector<char*> argv;
            // The pointers lead into args, which therefore must not change before execv. The list
            // has to end with a null pointer.
            for (std::string& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit leaves at once, without running the exit
            // handlers and flushing the buffers copied from the test process.
            _exit(127);
        }
        // The parent must give up its writing end, or reading would never see the end of the
        // output after the child is gone.
        close(pipeFds[1]);
        out_ = pipeFds[0];
        return pid_ > 0;
    }

    // The first line of its output; empty when it ended or said nothing in time.
    std::string firstLine() {
        std::string line;
        char c;
        while (line.find('\n') == std::string::npos) {
            pollfd fd{out_, POLLIN, 0};
            // Reading byte by byte leaves whatever follows the first line in the pipe. At the end
            // of the output read gives 0, and an unfinished line is dropped.
            if (poll(&fd, 1, kBoundMs) <= 0 || read(out_, &c, 1) != 1) {
                return std::string();
            }
            line += c;
        }
        line.pop_back();
        return line;
    }

    // Its exit code, waiting at most the bound; -1 when it did not end.
    int wait() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                // The child is reaped and its id may be given to another process, so it is
                // forgotten here and the destructor leaves it alone.
                pid_ = -1;
                // Death by a signal is reported as 128 plus its number, so a child killed by
                // SIGTERM gives 143 and cannot be mistaken for a clean exit with 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(1000);  // polling a child's end; no time-out depends on it
        }
        return -1;
    }

    // Belongs before wait(), which forgets the process id once the child has ended.
    void signal(int number) { kill(pid_, number); }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

struct Ports {
    int tcp = 0, udp = 0, http = 0;
};

// Accepts exactly three positive numbers: "5001 5002 5003" passes, while a missing number, a 0 or
// any further word makes it fail. The ports may be partly filled in on failure.
bool parsePorts(const std::string& line, Ports& ports) {
    std::istringstream in(line);
    std::string rest;
    return bool(in >> ports.tcp >> ports.udp >> ports.http) && !(in >> rest) && ports.tcp > 0 && ports.udp > 0 &&
           ports.http > 0;
}

// Connects over loopback. The caller owns the descriptor and closes it; -1 means that nobody
// accepted the connection.
int connectTcp(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The whole answer to one HTTP request, up to the server's end.
std::string httpGet(int port, const std::string& path) {
    const int fd = connectTcp(port);
    if (fd < 0) {
        return std::string();
    }
    // The request to close the connection matters, because the loop below takes the server's end
    // as the end of the answer. On a connection kept open it would wait until the bound.
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the server into an error. Otherwise SIGPIPE would
    // end the test process.
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kBoundMs) <= 0) {
            break;
        }
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            break;
        }
        answer.append(buffer, size_t(n));
    }
    close(fd);
    return answer;
}

// Sends one command-1100 request and collects the answers until `count` are in.
std::vector<wirefly::PacketPtr> ping(int port, uint64_t sendTimestamp, size_t count) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    msg::StartPingTestReq request;
    request.mutable_test_case()->set_test_id("0123456789abcdef");
    request.mutable_test_case()->set_case_param(1500);
    request.mutable_test_case()->set_packet_count(10);
    // Called for its effect alone: it marks the empty device_info as present in the message.
    request.mutable_device_info();
    wirefly::PacketPtr packet = wirefly::PacketUtils::createPacket(1100, request);
    // Has to be set before serialize(), as the answers are expected to carry this value back.
    packet->mutable_head()->set_send_timestamp(sendTimestamp);
    const std::string bytes = packet->serialize();
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    std::vector<wirefly::PacketPtr> answers;
    char buffer[2048];
    while (answers.size() < count) {
        pollfd p{fd, POLLIN, 0};
        // A lost answer ends the collection after the bound, and fewer than count are returned.
        // Callers therefore check the size first.
        if (poll(&p, 1, kBoundMs) <= 0) {
            break;
        }
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        // A failed receive is passed on as zero bytes and still counts as an answer, so callers
        // also check each packet before using it.
        answers.push_back(wirefly::PacketUtils::createPacket(buffer, size_t(n > 0 ? n : 0)));
    }
    close(fd);
    return answers;
}

std::string tempPath(const char* name) {
    return std::string(testing::TempDir()) + "node-sim-" + std::to_string(getpid()) + "-" + name;
}

TEST(NodeSimProgram, FirstLineIsThePortsAndSigtermEndsWith0) {
    NodeProcess node;
    ASSERT_TRUE(node.start({"--exit-with-parent"}));
    Ports ports;
    const std::string line = node.firstLine();
    ASSERT_TRUE(parsePorts(line, ports)) << "\"" << line << "\"";
    // Sent only after the line with the ports has arrived, when the program is known to be up. The
    // exit code 0 then shows that it handled the signal itself, since dying from it would give
    // 143.
    node.signal(SIGTERM);
    EXPECT_EQ(node.wait(), 0);
}

TEST(NodeSimProgram, BadOptionsEndWith2BeforeBinding) {
    // A port in use: a bind would fail with 1, so a 2 shows the option was refused first.
    const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, and getsockname reads back which one it was.
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t length = sizeof(address);
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string held = std::to_string(ntohs(address.sin_port));

    // The held port comes first in each list, and each list has one fault after it. In the last
    // one the option lacks its value.
    const std::vector<std::vector<std::string>> refused = {
        {"--port", held, "--no-such-option"},
        {"--port", held, "--codec", "vp9"},
        {"--port", held, "--fps", "0"},
        {"--port", held, "--pattern", "bars"},
        {"--port", held, "--host", "0.0.0.0"},
        {"--port", held, "--scenario", "/nonexistent/scenario.json"},
        {"--port", held, "--size"},
    };
    for (const auto& arguments : refused) {
        NodeProcess node;
        ASSERT_TRUE(node.start(arguments));
        EXPECT_EQ(node.wait(), 2) << arguments.back();
    }
    // The counterpart: the same port with otherwise good options must end with 1. Without it the
    // codes above would not prove that the port was really taken. The holder stays open until
    // then.
    NodeProcess bound;
    ASSERT_TRUE(bound.start({"--port", held}));
    EXPECT_EQ(bound.wait(), 1);
    close(holder);
}

// The stream closes when the function returns, so the file is complete before a child process
// reads it.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

TEST(NodeSimProgram, InGameSdkStepsNeedAWellFormedMessageAndTheChannelKey) {
    const std::string withKey = tempPath("deployment-key.ini");
    const std::string withoutKey = tempPath("deployment-nokey.ini");
    writeFile(withKey, "[secrets]\nGAME_DATA_CHANNEL_KEY=Tk3vWq9ZpL2mXc7RbN5sHd8JyF4aGe6U\n");
    writeFile(withoutKey, "[secrets]\nOTHER=1\n");
    const std::string valid = tempPath("sdk-valid.json");
    const std::string noFunction = tempPath("sdk-no-f.json");
    // Holds both kinds of step, one started by time through at_ms and one tied to an event through
    // on_sdk.
    writeFile(valid, R"({"steps": [{"at_ms": 0, "action": "send_sdk", "message": {"f": "invoke", "i": 1, "p": "{}"}},
                                   {"on_sdk": "on_init_response", "action": "send_sdk",
                                    "message": {"f": "invoke", "i": 2, "p": "{}"}}]})");
    writeFile(noFunction, R"({"steps": [{"at_ms": 0, "action": "send_sdk", "message": {"i": 1, "p": "{}"}}]})");

    struct Case {
        std::string scenario, deployment;
    };
    // Each case pairs one faulty file with a good one, so the refusal can come only from the
    // fault. The good pair is started afterwards and must run.
    for (const Case& c : {Case{noFunction, withKey}, Case{valid, withoutKey}}) {
        NodeProcess node;
        ASSERT_TRUE(node.start({"--scenario", c.scenario, "--deployment", c.deployment}));
        // An empty line here means that the output ended without the ports being printed, so the
        // refusal comes before the program reports itself ready.
        EXPECT_EQ(node.firstLine(), "");
        EXPECT_EQ(node.wait(), 2) << c.scenario << " " << c.deployment;
    }
    NodeProcess node;
    ASSERT_TRUE(node.start({"--scenario", valid, "--deployment", withKey, "--exit-with-parent"}));
    Ports ports;
    const std::string line = node.firstLine();
    ASSERT_TRUE(parsePorts(line, ports)) << "\"" << line << "\"";
    node.signal(SIGTERM);
    EXPECT_EQ(node.wait(), 0);
    for (const std::string& path : {withKey, withoutKey, valid, noFunction}) {
        std::remove(path.c_str());
    }
}

TEST(NodeSimProgram, APingRequestGetsTenAnswersThatEchoItsSendTime) {
    NodeProcess node;
    ASSERT_TRUE(node.start({"--exit-with-parent"}));
    Ports ports;
    ASSERT_TRUE(parsePorts(node.firstLine(), ports));
    // The timestamp needs more than 32 bits, so an echo cut down on the way would be noticed.
    const std::vector<wirefly::PacketPtr> answers = ping(ports.udp, 987654321012345ull, 10);
    ASSERT_EQ(answers.size(), 10u);
    for (size_t i = 0; i < answers.size(); ++i) {
        ASSERT_TRUE(answers[i]);
        EXPECT_EQ(answers[i]->cmd(), 1100);
        EXPECT_EQ(answers[i]->head().send_timestamp(), 987654321012345ull);
        msg::StartPingTestRsp response;
        ASSERT_TRUE(answers[i]->getProto(response));
        // The answers are numbered from 0 and must arrive in that order, without gaps or repeats.
        EXPECT_EQ(response.packet_id(), int64_t(i));
        EXPECT_EQ(response.test_case().test_id(), "0123456789abcdef");
    }
    node.signal(SIGTERM);
    EXPECT_EQ(node.wait(), 0);
}

TEST(NodeSimProgram, TheBandwidthDownloadHasTheConfiguredSize) {
    NodeProcess node;
    // An uneven size, larger than the 65536 bytes httpGet reads at a time, so the body has to
    // arrive whole over several reads.
    ASSERT_TRUE(node.start({"--bandwidth-bytes", "1234567", "--exit-with-parent"}));
    Ports ports;
    ASSERT_TRUE(parsePorts(node.firstLine(), ports));
    const std::string answer = httpGet(ports.http, "/test_bandwidth");
    const size_t end = answer.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    const std::string head = answer.substr(0, end);
    EXPECT_EQ(head.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_NE(head.find("Content-Length: 1234567"), std::string::npos) << head;
    // The 4 is the length of the blank line between head and body, which end points at.
    EXPECT_EQ(answer.size() - end - 4, 1234567u);
    EXPECT_EQ(answer.find_first_not_of('\0', end + 4), std::string::npos);
    // A second request on a new connection also shows that the server goes on after the large
    // download.
    EXPECT_EQ(httpGet(ports.http, "/elsewhere").substr(0, 12), "HTTP/1.1 404");
    node.signal(SIGTERM);
    EXPECT_EQ(node.wait(), 0);
}

TEST(NodeSimProgram, TheRecordFileHoldsOneJsonLinePerMessage) {
    const std::string path = tempPath("record.jsonl");
    // The file must not hold lines left from an earlier run, as the lines are counted below.
    unlink(path.c_str());
    NodeProcess node;
    ASSERT_TRUE(node.start({"--record", path, "--bandwidth-bytes", "10", "--exit-with-parent"}));
    Ports ports;
    ASSERT_TRUE(parsePorts(node.firstLine(), ports));
    ASSERT_EQ(ping(ports.udp, 1, 10).size(), 10u);
    ASSERT_EQ(ping(ports.udp, 2, 10).size(), 10u);
    ASSERT_FALSE(httpGet(ports.http, "/test_bandwidth?size=10").empty());
    node.signal(SIGTERM);
    // The file is read only after the program has ended, when nothing more can be added to it.
    ASSERT_EQ(node.wait(), 0);

    std::ifstream in(path);
    std::vector<Json::Value> lines;
    std::string text;
    while (std::getline(in, text)) {
        // Each line is parsed by itself, so a message spread over two lines would fail.
        Json::Value value;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string error;
        ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &error)) << text;
        lines.push_back(value);
    }
    // Each message is recorded once answered, so a ping's line may follow the download's.
    ASSERT_EQ(lines.size(), 3u);
    std::vector<Json::Value> pings;
    std::vector<Json::Value> downloads;
    // Sorted by kind because the order of the lines is not fixed. Three are expected in all: each
    // ping request gives one line, not one for each of its ten answers, and the download gives the
    // third.
    for (const Json::Value& line : lines) {
        EXPECT_GT(line["t_us"].asInt64(), 0);
        (line["kind"].asString() == "udp_ping" ? pings : downloads).push_back(line);
    }
    ASSERT_EQ(pings.size(), 2u);
    ASSERT_EQ(downloads.size(), 1u);
    for (const Json::Value& ping : pings) {
        EXPECT_EQ(ping["cmd"].asInt(), 1100);
        EXPECT_EQ(ping["message"]["test_case"]["test_id"].asString(), "0123456789abcdef");
    }
    EXPECT_EQ(downloads[0]["kind"].asString(), "bandwidth");
    // The recorded target keeps the query part of the request.
    EXPECT_EQ(downloads[0]["message"]["target"].asString(), "/test_bandwidth?size=10");
    EXPECT_EQ(downloads[0]["message"]["bytes"].asInt(), 10);
    unlink(path.c_str());
}

}  // namespace

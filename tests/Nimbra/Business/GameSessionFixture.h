#pragma once

#include <QSharedPointer>
#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CallLog.h"
#include "FakeCore.h"
#include "NimbraSDK/NimbraEventHandler.h"
#include "NimbraSDK/NimbraSDKWrapper.h"
#include "api/corvell.h"

namespace BusinessTest {

// A session core that accepts everything and records the session, quality and input calls in order.
class SessionCore : public FakeCore {
public:
    explicit SessionCore(CallLog& log) : FakeCore(log), calls(log) {}
    // A start and a bitrate call return these values instead of answer, so a test can refuse
    // either one while the input calls go on being accepted.
    int startResult = 1;
    int bitrateResult = 1;
    WindowHandle window = nullptr;
    std::string session;
    unsigned timeout = 0;

    int startGame(WindowHandle w, bool, const char* reply, unsigned timeoutMs) override {
        window = w;
        // The strings are copied into the object, so tests can read them after the caller's
        // buffers are gone. The log gets only the name of the call, and the values are checked
        // through the fields.
        session = reply;
        timeout = timeoutMs;
        calls.record("startGame");
        return startResult;
    }
    int stopGame() override { return note("stopGame"); }
    int reconnectGameServer(unsigned ms) override { return note(QStringLiteral("reconnect %1").arg(ms)); }
    int keepPlaying() override { return note("keepPlaying"); }
    int setStatsInterval(unsigned s) override { return note(QStringLiteral("stats %1").arg(s)); }
    int setKeepaliveConfig(uint32_t a, uint32_t b) override {
        return note(QStringLiteral("keepalive %1 %2").arg(a).arg(b));
    }
    int setBitrate(unsigned minimum, unsigned maximum) override {
        note(QStringLiteral("bitrate %1 %2").arg(minimum).arg(maximum));
        return bitrateResult;
    }
    int setFps(uint32_t fps) override { return note(QStringLiteral("fps %1").arg(fps)); }
    // Kept whole, not logged: the game-data tests read the messages back.
    int sendGameData(const char* channel, const unsigned char* data, unsigned size) override {
        // A null channel is stored as an empty string, because building a std::string from a null
        // pointer is undefined. The payload is copied by its size, so zero bytes inside it are
        // kept.
        gameData.emplace_back(channel != nullptr ? channel : "",
                              std::string(reinterpret_cast<const char*>(data), size));
        return 1;
    }
    std::vector<std::pair<std::string, std::string>> gameData;  // channel name, payload
    int setQosPolicy(int32_t policy) override { return note(QStringLiteral("qos %1").arg(policy)); }
    int mouseMove(double x, double y, double dx, double dy) override {
        // QString prints doubles in their shortest usual form, so tests can expect plain texts
        // such as "move 0.25 0.5 0 0".
        return note(QStringLiteral("move %1 %2 %3 %4").arg(x).arg(y).arg(dx).arg(dy));
    }
    int mouseLeftDown(double x, double y) override { return note(QStringLiteral("left down %1 %2").arg(x).arg(y)); }
    int mouseLeftUp(double x, double y) override { return note(QStringLiteral("left up %1 %2").arg(x).arg(y)); }
    int mouseRightDown(double x, double y) override {
        return note(QStringLiteral("right down %1 %2").arg(x).arg(y));
    }
    int mouseRightUp(double x, double y) override { return note(QStringLiteral("right up %1 %2").arg(x).arg(y)); }
    int mouseMiddleDown(double x, double y) override {
        return note(QStringLiteral("middle down %1 %2").arg(x).arg(y));
    }
    int mouseMiddleUp(double x, double y) override { return note(QStringLiteral("middle up %1 %2").arg(x).arg(y)); }
    int mouseWheel(int delta) override { return note(QStringLiteral("wheel %1").arg(delta)); }
    // The uint8_t is promoted to int and printed as a number, so W is logged as "down 87" and not
    // as a letter.
    int keyboardDown(uint8_t key) override { return note(QStringLiteral("down %1").arg(key)); }
    int keyboardUp(uint8_t key) override { return note(QStringLiteral("up %1").arg(key)); }
    int sendImeString(const char* text, unsigned length) override {
        return note(QStringLiteral("ime %1").arg(QString::fromUtf8(text, static_cast<int>(length))));
    }
    int sendClipboardString(const char* text, unsigned length) override {
        // The text is decoded by the given length, without relying on a terminator, and the length
        // is logged beside it. It counts UTF-8 bytes, so for text outside ASCII it is larger than
        // the number of characters.
        return note(QStringLiteral("clipboard %1 (%2)")
                        .arg(QString::fromUtf8(text, static_cast<int>(length)))
                        .arg(length));
    }

    // The debug tool's start with explicit server values.
    int startGame(const char* a, const char* b, unsigned w, unsigned h, unsigned number, const char* launch,
                  WindowHandle win, bool, unsigned timeoutMs) override {
        serverA = a;
        serverB = b;
        width = w;
        height = h;
        sessionNumber = number;
        launchArguments = launch;
        window = win;
        timeout = timeoutMs;
        calls.record("startGame with server");
        return startResult;
    }
    std::string serverA, serverB, launchArguments;
    unsigned width = 0, height = 0, sessionNumber = 0;

    // What the core answers for the calls it records; the action log keeps it.
    int answer = 1;
    // Records first and then returns the current answer, so changing answer affects the calls made
    // afterwards and not the texts already logged.
    int note(const QString& text) {
        calls.record(text);
        return answer;
    }
    CallLog& calls;
};

// The core bridge: a fresh session core for every core() after a release, with one event handler
// for the bridge's life, as the real bridge does. Counts the cores it makes.
class SessionBridge : public NimbraSDKWrapperSpace::NimbraSDKWrapper {
public:
    explicit SessionBridge(CallLog& log)
        : log(log), handler(QSharedPointer<NimbraSDKWrapperSpace::NimbraEventHandler>::create()) {}
    // The results are copied only when a core is made, so a later change on the bridge does not
    // reach the live core. made rises once per created core, however often core() is called.
    corvell::ICorvell* core() override {
        if (!live) {
            live = std::make_unique<SessionCore>(log);
            live->startResult = startResult;
            live->bitrateResult = bitrateResult;
            ++made;
            handler->openSession();
        }
        return live.get();
    }
    // Does nothing when no core is live, so released counts real releases and closeSession() is
    // not repeated. Pointers got from core() or current() are invalid afterwards.
    void releaseCore() override {
        if (live) {
            live.reset();
            ++released;
            handler->closeSession();
        }
    }
    QSharedPointer<NimbraSDKWrapperSpace::NimbraEventHandler> eventHandler() const override { return handler; }
    // Unlike core(), this does not create anything. It returns null before the first start and
    // after a release, so a test can look without changing the counters.
    SessionCore* current() const { return live.get(); }

    CallLog& log;
    QSharedPointer<NimbraSDKWrapperSpace::NimbraEventHandler> handler;
    std::unique_ptr<SessionCore> live;
    int startResult = 1;
    int bitrateResult = 1;
    int made = 0;
    int released = 0;
};

}  // namespace BusinessTest

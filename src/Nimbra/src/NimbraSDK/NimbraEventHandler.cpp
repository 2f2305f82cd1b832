/*
 * Receives the core's callbacks, copies their data and turns them into Qt signals. Session events
 * go through deliver, which queues them to the handler's thread and emits them only while the same
 * session is still open; ping results and gamepad input bypass it and are signalled from the
 * calling thread. Ping, statistics and connection records are kept under one mutex, and their
 * signals carry no data, so receivers fetch the latest copy through the getters. A session must be
 * opened before its events arrive, or deliver drops them.
 */
#include "NimbraSDK/NimbraEventHandler.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>

#include <cmath>
#include <cstring>

#include "Config/FunctionSwitchCenter.h"
#include "Debug/RemoteDebuggerServer.h"
#include "Logging/Logging.h"
#include "NimbraApp.h"
#include "NimbraWindow/NimbraWindowManager.h"

namespace NimbraSDKWrapperSpace {

namespace {

constexpr int kGamepadFunction = 11;

QString fromCore(const char* text) { return text != nullptr ? QString::fromUtf8(text) : QString(); }

// Without an application object or a switch center, gamepads count as enabled.
bool gamepadsEnabled() {
    NimbraApp* app = NimbraApp::instance();
    FunctionSwitchCenter* switches = app != nullptr ? app->functionSwitchCenter() : nullptr;
    return switches == nullptr || switches->isFunctionEnabled(kGamepadFunction);
}

QVector<uint32_t> copyList(const uint32_t* values, uint32_t count) {
    QVector<uint32_t> list;
    if (values != nullptr && count > 0) {
        list.resize(static_cast<int>(count));
        std::memcpy(list.data(), values, count * sizeof(uint32_t));
    }
    return list;
}

}  // namespace

StatisticInfoCopy::StatisticInfoCopy() : record{} { repoint(); }

StatisticInfoCopy::StatisticInfoCopy(const corvell::StatisticInfo& info)
    : record(info),
      videoJanks(copyList(info.videoJanks, info.videoJankCount)),
      audioJanks(copyList(info.audioJanks, info.audioJankCount)),
      frameGaps(copyList(info.frameGaps, info.frameGapCount)) {
    repoint();
}

StatisticInfoCopy::StatisticInfoCopy(const StatisticInfoCopy& other)
    : record(other.record), videoJanks(other.videoJanks), audioJanks(other.audioJanks), frameGaps(other.frameGaps) {
    // The copied record still carries the other object's pointers; they are set again from this
    // object's own lists.
    repoint();
}

StatisticInfoCopy& StatisticInfoCopy::operator=(const StatisticInfoCopy& other) {
    if (this != &other) {
        record = other.record;
        videoJanks = other.videoJanks;
        audioJanks = other.audioJanks;
        frameGaps = other.frameGaps;
        repoint();
    }
    return *this;
}

// Must run after every change to the record or the lists. Counts are taken from the lists, so a
// core record with a null pointer and a count of 5 ends up with null and 0. constData does not
// detach, so copies can share a buffer while each keeps it alive.
void StatisticInfoCopy::repoint() {
    record.videoJanks = videoJanks.isEmpty() ? nullptr : videoJanks.constData();
    record.videoJankCount = static_cast<uint32_t>(videoJanks.size());
    record.audioJanks = audioJanks.isEmpty() ? nullptr : audioJanks.constData();
    record.audioJankCount = static_cast<uint32_t>(audioJanks.size());
    record.frameGaps = frameGaps.isEmpty() ? nullptr : frameGaps.constData();
    record.frameGapCount = static_cast<uint32_t>(frameGaps.size());
}

NimbraEventHandler::NimbraEventHandler(QObject* parent) : QObject(parent) {
    Debug::IDebugger* debugger = Debug::RemoteDebuggerServer::instance();
    if (debugger != nullptr) {
        // The debugger keeps the callback until it is removed, so the guarded pointer covers a
        // handler that is already gone. The signal skips deliver, which lets a debug stop through
        // even when no session is open.
        QPointer<NimbraEventHandler> self(this);
        debugCallbackId = debugger->addIntCallback([self](int code) {
            if (self) {
                emit self->triggerGameStopEvent(code, QStringLiteral("This code is from debug tool."));
            }
        });
    }
}

NimbraEventHandler::~NimbraEventHandler() {
    // Zero means that no callback was registered. The debugger is looked up again because it may
    // no longer exist by now.
    if (debugCallbackId != 0) {
        Debug::IDebugger* debugger = Debug::RemoteDebuggerServer::instance();
        if (debugger != nullptr) {
            debugger->removeCallback(debugCallbackId);
        }
        debugCallbackId = 0;
    }
}

void NimbraEventHandler::openSession() {
    // The serial moves before the flag is set, so a thread that sees the session open also reads
    // the new serial. In the other order an event could capture the old serial and be dropped.
    sessionSerial.fetch_add(1);
    sessionOpen.store(true);
}

void NimbraEventHandler::closeSession() {
    sessionOpen.store(false);
    sessionSerial.fetch_add(1);
}

template <typename Emit>
void NimbraEventHandler::deliver(Emit&& emitter) {
    if (!sessionOpen.load()) {
        return;
    }
    // The serial tells sessions apart where the open flag cannot. An event queued in the first
    // session carries 1; closing moves the serial to 2 and reopening to 3, so the event is dropped
    // although a session is open again.
    const uint64_t serial = sessionSerial.load();
    QPointer<NimbraEventHandler> self(this);
    // Queued even when the caller is already on the handler's thread, so receivers of session
    // events do not run inside the core's callback.
    QMetaObject::invokeMethod(
        this,
        [self, serial, emitter = std::forward<Emit>(emitter)]() {
            if (self && self->sessionOpen.load() && self->sessionSerial.load() == serial) {
                emitter(self.data());
            }
        },
        Qt::QueuedConnection);
}

void NimbraEventHandler::onPingResult(unsigned value, const corvell::PingTestResult* results,
                                      unsigned count) {
    {
        // The lock ends with this block, before the signal. The mutex is not recursive, so a
        // directly connected receiver calling pingResults would otherwise deadlock.
        QMutexLocker lock(&recordLock);
        bandwidth = value;
        // Cleared before the null check, so a null array leaves no records from an earlier ping
        // beside the new bandwidth.
        records.clear();
        if (results != nullptr) {
            // The core's array is valid only during this call.
            records.reserve(static_cast<int>(count));
            for (uint32_t i = 0; i < count; ++i) {
                records.append(results[i]);
            }
        }
    }
    emit triggerPingResultEvent();
}

void NimbraEventHandler::onConnectedFailed(int code, const char* msg) {
    // The queued closure runs after this call has returned, so it must own the text instead of
    // holding the core's pointer.
    const QString text = fromCore(msg);
    LOG_ERROR("Connect failed: code: {}, msg: {}.", code, text);
    deliver([code, text](NimbraEventHandler* h) { emit h->triggerConnectFailedEvent(code, text); });
}

void NimbraEventHandler::onConnectSucc(int code, const char* msg) {
    const QString text = fromCore(msg);
    LOG_INFO("Connect succ: code: {}, msg: {}.", code, text);
    deliver([code, text](NimbraEventHandler* h) { emit h->triggerConnectSuccEvent(code, text); });
}

void NimbraEventHandler::onDisconnected(int code, const char* msg) {
    const QString text = fromCore(msg);
    LOG_INFO("Disconnected: code: {}, msg: {}.", code, text);
    deliver([code, text](NimbraEventHandler* h) { emit h->triggerDisconnectedEvent(code, text); });
}

void NimbraEventHandler::onGameStop(int code, const char* msg) {
    const QString text = fromCore(msg);
    LOG_INFO("Game stop: code: {}, msg: {}.", code, text);
    deliver([code, text](NimbraEventHandler* h) { emit h->triggerGameStopEvent(code, text); });
}

void NimbraEventHandler::onGameInfo(int code, const char* text) {
    const QString message = fromCore(text);
    deliver([code, message](NimbraEventHandler* h) { emit h->triggerGameInfoEvent(code, message); });
}

void NimbraEventHandler::onGameData(const char*, const char* data, unsigned size) {
    LOG_TRACE("On game data: {}.", size);
    // The explicit size keeps zero bytes inside the payload. Null data still produces a signal,
    // with an empty array.
    const QByteArray bytes = data != nullptr ? QByteArray(data, static_cast<int>(size)) : QByteArray();
    deliver([bytes](NimbraEventHandler* h) { emit h->triggerGameDataEvent(bytes); });
}

void NimbraEventHandler::onFirstFrame() {
    deliver([](NimbraEventHandler* h) { emit h->triggerReceivedFirstFrame(); });
}

void NimbraEventHandler::onStatisticInfo(const corvell::StatisticInfo& info) {
    // Checked here as well as in deliver, so a late record does not overwrite the stored one. The
    // last record stays readable after the session closes.
    if (!sessionOpen.load()) {
        return;
    }
    {
        QMutexLocker lock(&recordLock);
        // Only the newest record is kept: if two arrive before the first signal is handled, both
        // signals lead the receiver to the second record.
        statistics = StatisticInfoCopy(info);
    }
    deliver([](NimbraEventHandler* h) { emit h->triggerStatisticInfo(); });
}

void NimbraEventHandler::onConnectionInfo(const corvell::ConnectionInfo& info) {
    if (!sessionOpen.load()) {
        return;
    }
    {
        QMutexLocker lock(&recordLock);
        connection = info;
    }
    deliver([](NimbraEventHandler* h) { emit h->triggerConnectionInfo(); });
}

void NimbraEventHandler::onCursorInfo(const corvell::CursorInfo& info) {
    const bool visibilityChanged = info.visibilityChanged;
    const bool visible = info.visible;
    // The server's position message asks for the cursor in the middle of the picture.
    const bool resetPosition = info.positionChanged;
    // Both signals share one delivery, so a visibility change reaches receivers before the
    // position change from the same event.
    deliver([visibilityChanged, visible, resetPosition](NimbraEventHandler* h) {
        if (visibilityChanged) {
            emit h->triggerMouseVisibilityChanged(visible);
        }
        if (resetPosition) {
            emit h->triggerMousePositionChanged(0.5, 0.5);
        }
    });
}

void NimbraEventHandler::onImeStatus(const corvell::ImeStatus& status) {
    LOG_DEBUG("IME status change, x: {}, y: {}, activated: {}.", status.x, status.y,
              status.activated ? "true" : "false");
    // The input position is only logged; receivers learn just whether the IME is active.
    const bool activated = status.activated;
    deliver([activated](NimbraEventHandler* h) { emit h->triggerIMEStatusChanged(activated); });
}

void NimbraEventHandler::onClipboardData(const corvell::ClipboardData& data) {
    LOG_DEBUG("Clipboard changed: %s.");
    if (data.length == 0 || data.text == nullptr) {
        return;
    }
    // The length is an upper limit, and the text ends at the first null before it: a length of 10
    // over "abc" and a null gives 3 bytes. A buffer without a null is not read past its length.
    const QString text = QString::fromUtf8(data.text, static_cast<int>(strnlen(data.text, data.length)));
    deliver([text](NimbraEventHandler* h) { emit h->triggerClipboardDataChanged(text); });
}

bool NimbraEventHandler::onGamepadState(uint16_t vendorId, uint16_t productId, uint16_t buttons,
                                        uint8_t leftTrigger, uint8_t rightTrigger, int16_t leftThumbX,
                                        int16_t leftThumbY, int16_t rightThumbX, int16_t rightThumbY) {
    if (!gamepadsEnabled()) {
        return false;
    }
    // Packed without gaps: vendor, product and buttons in bytes 0 to 5, the triggers in 6 and 7,
    // the four stick axes in 8 to 15. The comparison below relies on the first 8 bytes holding
    // everything except the sticks.
    std::array<uint8_t, 16> state{};
    uint8_t* p = state.data();
    auto put16 = [&p](uint16_t v) {
        std::memcpy(p, &v, 2);
        p += 2;
    };
    put16(vendorId);
    put16(productId);
    put16(buttons);
    *p++ = leftTrigger;
    *p++ = rightTrigger;
    put16(static_cast<uint16_t>(leftThumbX));
    put16(static_cast<uint16_t>(leftThumbY));
    put16(static_cast<uint16_t>(rightThumbX));
    put16(static_cast<uint16_t>(rightThumbY));
    bool emitState = true;
    // The first report has nothing to be compared with, so it is only remembered.
    if (!lastGamepadState) {
        emitState = false;
    } else if (std::memcmp(lastGamepadState->data(), state.data(), 8) == 0) {
        // Distance of a stick from its centre, with full deflection along one axis near 1. An
        // offset of 6000, 5000 gives about 0.24 and counts as resting; 8192, 0 gives exactly 0.25
        // and does not. Both sticks must rest for the state to be held back, and a changed trigger
        // or button lets it through regardless.
        auto deflection = [](int16_t x, int16_t y) {
            const double fx = x / 32768.0;
            const double fy = y / 32768.0;
            return std::sqrt(fx * fx + fy * fy);
        };
        if (deflection(leftThumbX, leftThumbY) < 0.25 && deflection(rightThumbX, rightThumbY) < 0.25) {
            emitState = false;
        }
    }
    // Stored even when no signal is sent, so the next report is compared with the latest one, not
    // with the last one signalled.
    lastGamepadState = state;
    if (emitState) {
        emit triggerGamepadStateChanged(vendorId, productId, buttons, leftTrigger, rightTrigger, leftThumbX,
                                        leftThumbY, rightThumbX, rightThumbY);
    }
    NimbraApp* app = NimbraApp::instance();
    NimbraWindowManager* manager = app != nullptr ? app->windowManager() : nullptr;
    // Independent of the filter above: a state that was not signalled still returns true while the
    // game window is active. Without an application or a window manager the answer is false.
    return manager != nullptr && manager->isGameWindowActive();
}

void NimbraEventHandler::onGamepadDevices(const uint16_t* vendorIds, const uint16_t* productIds, unsigned count) {
    if (!gamepadsEnabled()) {
        return;
    }
    QVector<uint16_t> vendorIdList;
    QVector<uint16_t> productIdList;
    for (unsigned i = 0; i < count; ++i) {
        // A null array yields zeros, so both lists keep count entries and equal indexes describe
        // the same device.
        vendorIdList.append(vendorIds != nullptr ? vendorIds[i] : 0);
        productIdList.append(productIds != nullptr ? productIds[i] : 0);
    }
    emit triggerGamepadDeviceChanged(vendorIdList, productIdList, count);
}

uint32_t NimbraEventHandler::pingValue() const {
    QMutexLocker lock(&recordLock);
    return bandwidth;
}

QVector<corvell::PingTestResult> NimbraEventHandler::pingResults() const {
    QMutexLocker lock(&recordLock);
    return records;
}

void NimbraEventHandler::clearPingResults() {
    QMutexLocker lock(&recordLock);
    records.clear();
    // Reset together with the records, so a reader sees 0 instead of the previous ping's bandwidth
    // until a new result arrives.
    bandwidth = 0;
}

StatisticInfoCopy NimbraEventHandler::statisticInfo() const {
    QMutexLocker lock(&recordLock);
    // The returned copy is built before the lock is released, and its pointers refer to its own
    // lists, so a later record from the core does not change it.
    return statistics;
}

corvell::ConnectionInfo NimbraEventHandler::connectionInfo() const {
    QMutexLocker lock(&recordLock);
    return connection;
}

}  // namespace NimbraSDKWrapperSpace

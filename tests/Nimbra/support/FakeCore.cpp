/*
 * Plays the core for the business layer: calls are written to the log, and an accepted ping is
 * answered from a second thread. startPing starts that thread, which then waits for a flag; an
 * event queued on gate sets the flag, so the handler is not called from inside startPing. The
 * mutex guards the two flags and the stored stats and server texts, while the scripted public
 * fields are read without it.
 */
#include "FakeCore.h"

#include <QMetaObject>

#include <chrono>
#include <cstring>

namespace BusinessTest {

// The delivery thread uses the mutex and the condition variable, and destroying a joinable
// std::thread ends the program, so it is joined before the members go.
FakeCore::~FakeCore() {
    joinDelivery();
}

// Sets the flag before joining: if the event loop never ran the queued release, the thread would
// still be waiting and the join would never return. A pending delivery therefore still reaches its
// handler here.
void FakeCore::joinDelivery() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    if (delivery.joinable()) {
        delivery.join();
    }
}

int FakeCore::unsupported(const char* operation) {
    log.record(QStringLiteral("ICorvell::%1 (not supported)").arg(QString::fromLatin1(operation)));
    return kNotSupported;
}

int FakeCore::setDeviceStatsInfo(const char* json, unsigned length) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stats.assign(json, length);
    }
    log.record("ICorvell::setDeviceStatsInfo", QString::fromUtf8(json, static_cast<int>(length)));
    return 1;
}

int FakeCore::startPing(const char* pingServers, unsigned durationMs) {
    log.record("ICorvell::startPing", QString::fromUtf8(pingServers), static_cast<int>(durationMs));
    {
        std::lock_guard<std::mutex> lock(mutex);
        servers = pingServers;
    }
    // Called with the mutex free and the servers already stored, so the callback may read
    // pingServers(). It may also change the result or the handler, which are looked at afterwards.
    if (onStartPing) {
        onStartPing();
    }
    if (startPingResult != 1 || handler == nullptr) {
        return startPingResult;
    }
    // An earlier delivery has to end before its flags are reset, and assigning to a thread that is
    // still joinable would end the program.
    joinDelivery();
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = false;
        delivered = false;
    }
    // The thread works on copies, so a test can script the next ping while this one is pending.
    const unsigned value = bandwidth;
    const QVector<corvell::PingTestResult> measured = records;
    corvell::IEventHandler* target = handler;
    delivery = std::thread([this, value, measured, target] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return released; });
        }
        // The lock is released by now, so the handler can call back into this object without
        // deadlock.
        target->onPingResult(value, measured.constData(), static_cast<unsigned>(measured.size()));
        {
            std::lock_guard<std::mutex> lock(mutex);
            delivered = true;
        }
        changed.notify_all();
    });
    // The event loop runs again only after this call has returned.
    QMetaObject::invokeMethod(
        &gate,
        [this] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                released = true;
            }
            changed.notify_all();
        },
        Qt::QueuedConnection);
    return 1;
}

// Blocks without running the event loop, so the queued release has to be processed by then or the
// wait times out. The flag stays set until the next accepted ping, so repeated calls return true
// at once.
bool FakeCore::waitDelivered(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return delivered; });
}

std::string FakeCore::deviceStats() const {
    std::lock_guard<std::mutex> lock(mutex);
    return stats;
}

std::string FakeCore::pingServers() const {
    std::lock_guard<std::mutex> lock(mutex);
    return servers;
}

corvell::PingTestResult pingRecord(uint32_t id, const char* displayName, const char* regionId,
                                   const char* nodeId, int64_t provinceId, uint32_t ispType, float rtt,
                                   float jitter, float lossRate, float outOfOrder) {
    corvell::PingTestResult record;
    // Zeroing first and copying at most size - 1 characters keeps each text terminated; longer
    // ones are cut.
    std::memset(&record, 0, sizeof record);
    record.ping_server_id = id;
    std::strncpy(record.display_name, displayName, sizeof record.display_name - 1);
    std::strncpy(record.region_id, regionId, sizeof record.region_id - 1);
    std::strncpy(record.node_id, nodeId, sizeof record.node_id - 1);
    record.province_id = provinceId;
    record.isp_type = ispType;
    record.rtt = rtt;
    record.jitter = jitter;
    record.loss_rate = lossRate;
    record.out_of_order = outOfOrder;
    return record;
}

}  // namespace BusinessTest

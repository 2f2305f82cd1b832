#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

// Win32 events and semaphores for the core's threads, with WaitForMultipleObjects over them.
namespace sys {

constexpr uint32_t kInfinite = 0xFFFFFFFF;
constexpr uint32_t kWaitObject0 = 0;  // kWaitObject0 + i: object i was signalled
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
constexpr unsigned long kErrorTooManyPosts = 298;
constexpr unsigned long kErrorInvalidParameter = 87;

class Waitable {
public:
    Waitable() = default;
    virtual ~Waitable() = default;
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;

protected:
    friend uint32_t waitAny(const std::vector<Waitable*>& objects, uint32_t timeoutMs);
    // Caller holds the objects' common lock. True when signalled; a successful wait takes it.
    virtual bool tryTake() = 0;
    // Caller holds the common lock: the steady-clock time (ns) at which the object may become
    // signalled without a call, for a waiter to look again; INT64_MAX for never.
    virtual int64_t wakeAtNs() const { return INT64_MAX; }
    // The caller holds the common lock.
    static void notifyWaiters();
    // The objects' common lock.
    static std::mutex& commonLock();
    // Takes the common lock and wakes every waiter to look again.
    static void wakeWaiters();
};

// A manual-reset event: it stays signalled until reset.
class Event final : public Waitable {
public:
    explicit Event(bool signalled = false);
    void set();
    void reset();
    bool isSet() const;

private:
    bool tryTake() override;
    bool signalled_;
};

class Semaphore final : public Waitable {
public:
    Semaphore(long initial, long maximum);
    // ReleaseSemaphore: false, with kErrorTooManyPosts, when the count would pass the maximum;
    // the count is then unchanged.
    bool release(long count = 1, unsigned long* error = nullptr);
    long count() const;

private:
    bool tryTake() override;
    long count_;
    const long maximum_;
};

// WaitForMultipleObjects with bWaitAll false: kWaitObject0 + the index of the first signalled
// object (a semaphore's count goes down by one), kWaitTimeout after timeoutMs of the steady clock,
// kWaitFailed for an empty list or a null object.
uint32_t waitAny(const std::vector<Waitable*>& objects, uint32_t timeoutMs = kInfinite);

}  // namespace sys

/*
 * Checks when the DNS cache answers from a stored record and when it asks its resolver again. A
 * scripted resolver counts the questions per host and a clock variable is moved by hand, so no
 * test sends a query or sleeps. Each test has a cache of its own.
 */
#include <gtest/gtest.h>

#include <QMap>

#include "qcurl/QCurlDnsCache.h"

namespace {

using QCurl::QCurlDnsAnswer;
using QCurl::QCurlDnsCache;

class ScriptedResolver : public QCurl::QCurlDnsResolver {
public:
    QCurlDnsAnswer resolve(const QString& nameServer, const QString& host, int timeoutMs) override {
        // Counted before the answer is chosen, so failed lookups count as well; operator[] starts
        // a new host at 0.
        ++asked[host];
        lastNameServer = nameServer;
        lastTimeout = timeoutMs;
        return answers.value(host, defaultAnswer);
    }
    QMap<QString, QCurlDnsAnswer> answers;
    QCurlDnsAnswer defaultAnswer{true, {"10.0.0.1"}, 60};
    QMap<QString, int> asked;
    QString lastNameServer;
    int lastTimeout = 0;
};

class DnsCacheTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, and the cache takes the resolver and a
    // clock that reads now, so both must stay above it.
    std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>();
    qint64 now = 1000;
    QCurlDnsCache cache{resolver, [this] { return now; }};
};

// A record is served while its age, cut to whole seconds, is not above its ttl. Both are stored at
// 1000 ms. With ttl 5, 6999 gives 5999 ms, or 5 s, and is served; 7000 gives 6 s and asks again.
TEST_F(DnsCacheTest, FreshRecordsAreServedUntilTheirAgeInWholeSecondsPassesTheTtl) {
    resolver->answers["zero.test"] = {true, {"10.0.0.5"}, 0};
    resolver->answers["five.test"] = {true, {"10.0.0.6"}, 5};
    cache.lookup("192.0.2.53", "zero.test");
    cache.lookup("192.0.2.53", "five.test");
    EXPECT_EQ(resolver->lastNameServer, "192.0.2.53");
    EXPECT_EQ(resolver->lastTimeout, 3000);

    const struct {
        qint64 at;
        const char* host;
        int askedAfter;
    } steps[] = {
        {1999, "zero.test", 1},
        {2000, "zero.test", 2},  // ttl 0: only within the first second
        {6999, "five.test", 1},
        {7000, "five.test", 2},
    };
    // The steps build on each other: time only moves forward, and the counts include the questions
    // asked during setup.
    for (const auto& step : steps) {
        now = step.at;
        const auto record = cache.lookup("192.0.2.53", step.host);
        EXPECT_EQ(record->host, step.host);
        EXPECT_EQ(resolver->asked[step.host], step.askedAfter) << step.host << " at " << step.at;
    }
    // An expired record stays beside its successor until pushed out.
    EXPECT_EQ(cache.size(), 4);
}

TEST_F(DnsCacheTest, KeepsEveryAddressInOrderAndTheFirstRecordsTtl) {
    resolver->answers["multi.test"] = {true, {"10.0.0.7", "10.0.0.8", "10.0.0.9"}, 30};
    const auto record = cache.lookup("192.0.2.53", "multi.test");
    EXPECT_EQ(record->addresses, QStringList({"10.0.0.7", "10.0.0.8", "10.0.0.9"}));
    EXPECT_EQ(record->ttl, 30);
    EXPECT_EQ(record->createdMs, 1000);
}

// DNS itself ignores letter case, so a second spelling costs one more question and one more record
// but still gets a valid answer.
TEST_F(DnsCacheTest, HostNamesAreCaseSensitiveKeys) {
    cache.lookup("192.0.2.53", "svc.test");
    cache.lookup("192.0.2.53", "SVC.test");
    EXPECT_EQ(resolver->asked["svc.test"], 1);
    EXPECT_EQ(resolver->asked["SVC.test"], 1);
    EXPECT_EQ(cache.size(), 2);
}

// A failed lookup still returns a record, so callers must look at its addresses and not just at
// the pointer. A successful answer without addresses is treated the same way. Nothing is stored,
// so the second lookup asks again.
TEST_F(DnsCacheTest, FailedAndEmptyAnswersAreReturnedEmptyAndNotStored) {
    resolver->answers["down.test"] = {false, {}, 0};
    resolver->answers["none.test"] = {true, {}, 60};
    for (const char* host : {"down.test", "none.test"}) {
        for (int i = 0; i < 2; ++i) {
            const auto record = cache.lookup("192.0.2.53", host);
            ASSERT_TRUE(record);
            EXPECT_TRUE(record->addresses.isEmpty());
            EXPECT_TRUE(record->host.isEmpty());
        }
        EXPECT_EQ(resolver->asked[host], 2) << host;
    }
    EXPECT_EQ(cache.size(), 0);
}

TEST_F(DnsCacheTest, TheFiveHundredAndFirstRecordPushesOutTheOldest) {
    // The bound is inclusive, so this stores one record more than fits and h0, the oldest, has to
    // go. The clock stands still, so no record expires meanwhile.
    for (int i = 0; i <= QCurlDnsCache::kCapacity; ++i) {
        cache.lookup("192.0.2.53", QStringLiteral("h%1.test").arg(i));
    }
    EXPECT_EQ(cache.size(), QCurlDnsCache::kCapacity);
    // h1 must be checked before h0: looking up h0 stores it anew and pushes out the next oldest
    // record.
    cache.lookup("192.0.2.53", "h1.test");
    EXPECT_EQ(resolver->asked["h1.test"], 1);  // still cached
    cache.lookup("192.0.2.53", "h0.test");
    EXPECT_EQ(resolver->asked["h0.test"], 2);  // was evicted
    EXPECT_EQ(cache.size(), QCurlDnsCache::kCapacity);
}

}  // namespace

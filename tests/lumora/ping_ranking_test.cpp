// The ranking of game-server ping results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "lumora_test_support.h"

namespace lumora::test {
namespace {

// The cases write a server without a usable result as an empty ip, an rtt of 0, -1 or NaN, or a
// NaN in another measure.
wirefly::PingTestReport report(const std::string& ip, float rtt, float jitter, float loss, float outOfOrder) {
    wirefly::PingTestReport r;
    r.ip = ip;
    r.rtt = rtt;
    r.jitter = jitter;
    r.loss_rate = loss;
    r.out_of_order_rate = outOfOrder;
    return r;
}

class PingRankingTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        makeCore();
    }
    // True when a ranks strictly ahead of b. False both ways round means a tie, or that neither
    // has a usable result. The core is made but no play is started: the ranking needs no
    // connection.
    bool better(const wirefly::PingTestReport& a, const wirefly::PingTestReport& b) {
        return core_->isBetterPingResult(a, b);
    }
};

TEST_F(PingRankingTest, TheRulesInOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        wirefly::PingTestReport a, b;
        // aFirst is the answer for (a, b), bFirst the one for (b, a). Both true would contradict
        // each other and break the ordering std::sort relies on.
        bool aFirst, bFirst;
    } cases[] = {
        {"absent a", report("", 10, 0, 0, 0), report("b", 20, 0, 0, 0), false, true},
        {"both absent", report("", 10, 0, 0, 0), report("", 20, 0, 0, 0), false, false},
        {"b without rtt", report("a", 50, 0, 0.5f, 0), report("b", 0, 0, 0, 0), true, false},
        {"b with rtt -1", report("a", 50, 0, 0, 0), report("b", -1, 0, 0, 0), true, false},
        {"neither has an rtt", report("a", 0, 0, 0, 0), report("b", -1, 0, 0, 0), false, false},
        {"a without rtt, b absent", report("a", 0, 0, 0, 0), report("", 0, 0, 0, 0), false, false},
        {"loss decides", report("a", 90, 0, 0.010f, 0), report("b", 10, 0, 0.020f, 0), true, false},
        {"loss within 0.001 passes to out-of-order", report("a", 90, 0, 0.0100f, 0.2f),
         report("b", 10, 0, 0.0104f, 0.1f), false, true},
        {"a loss 0.001 apart decides", report("a", 10, 0, 0.012f, 0), report("b", 90, 0, 0.011f, 0), false,
         true},
        {"out-of-order decides", report("a", 90, 0, 0, 0.10f), report("b", 10, 0, 0, 0.20f), true, false},
        {"jitter decides", report("a", 90, 1.0f, 0, 0), report("b", 10, 2.0f, 0, 0), true, false},
        {"jitter within 0.001 passes to rtt", report("a", 90, 1.0000f, 0, 0), report("b", 10, 1.0004f, 0, 0),
         false, true},
        {"rtt last", report("a", 10, 0, 0, 0), report("b", 20, 0, 0, 0), true, false},
        {"equal", report("a", 10, 1, 0.1f, 0.1f), report("b", 10, 1, 0.1f, 0.1f), false, false},
        {"NaN loss is absent", report("a", 10, 0, nan, 0), report("b", 20, 0, 0.5f, 0), false, true},
        {"NaN rtt is absent", report("a", nan, 0, 0, 0), report("b", 0, 0, 0, 0), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(better(c.a, c.b), c.aFirst);
        EXPECT_EQ(better(c.b, c.a), c.bFirst);
        // A comparator that puts an element ahead of itself is undefined behaviour in std::sort,
        // so each a also meets itself.
        EXPECT_FALSE(better(c.a, c.a)) << "irreflexive";
    }
}

// Near ties are where a comparator with a tolerance stops being transitive, and std::sort then
// gives an order that depends on the input. Trying each input order shows that the ranking depends
// on the reports alone.
TEST_F(PingRankingTest, EveryPermutationSortsToOneOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Near-ties on each measure, a NaN and a server without answers. Compared as they are, "near"
    // would rank ahead of "nearer" on loss and "nearer" ahead of "near" on out-of-order.
    std::vector<wirefly::PingTestReport> reports = {
        report("near", 30, 1.0f, 0.0100f, 0.05f), report("nearer", 20, 1.0f, 0.0104f, 0.04f),
        report("lossy", 5, 0.5f, 0.0200f, 0.00f), report("jittery", 40, 1.0004f, 0.0101f, 0.05f),
        report("silent", -1, 0, 1.0f, 0),         report("broken", 10, nan, 0.0f, 0.0f),
    };
    // In thousandths: nearer (loss 10, out-of-order 40), near and jittery (10, 50, jitter 1000,
    // then rtt 30 and 40), lossy (20).
    const std::vector<std::string> expected = {"nearer", "near", "jittery", "lossy"};
    // std::next_permutation goes through all orders once only if it starts from the ascending one.
    // It returns false after the last, which ends the loop after 6! = 720 rounds; the count at the
    // end catches a loop that stopped early.
    std::vector<size_t> order = {0, 1, 2, 3, 4, 5};
    std::vector<std::string> first;
    int permutations = 0;
    do {
        std::vector<wirefly::PingTestReport> shuffled;
        for (size_t i : order) {
            shuffled.push_back(reports[i]);
        }
        std::sort(shuffled.begin(), shuffled.end(),
                  [&](const auto& a, const auto& b) { return better(a, b); });
        std::vector<std::string> ips;
        for (const auto& r : shuffled) {
            ips.push_back(r.ip);
        }
        // The two without a usable result rank last, in either order.
        ASSERT_EQ(std::vector<std::string>(ips.begin(), ips.begin() + 4), expected);
        // "silent" has an rtt of -1 and "broken" a NaN jitter, so neither ranks ahead of the
        // other. std::sort is not stable, so their order may differ from one permutation to the
        // next and both are accepted.
        EXPECT_TRUE((ips[4] == "silent" && ips[5] == "broken") || (ips[4] == "broken" && ips[5] == "silent"));
        ++permutations;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(permutations, 720);
}

}  // namespace
}  // namespace lumora::test

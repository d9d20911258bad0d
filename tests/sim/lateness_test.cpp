/*
 * Checks simulated delivery delays, the statistics on how fast the host answers, and the
 * command-line option that sets the delay bound. The delay tests feed evenly spaced line times
 * through a seeded generator and compare each hand-over time with its line time. The statistics
 * tests feed made-up timestamps in nanoseconds, so the expected figures can be worked out by hand.
 */
#include "lateness.h"

#include <gtest/gtest.h>

#include <vector>

#include "answer_times.h"
#include "options.h"

namespace {

using namespace promsim;

// 11 bit times per byte: 11 * 1e9 / 57600.
constexpr std::int64_t BYTE_NS = 190'972;  // 57600 baud

std::vector<std::int64_t> handovers(std::int64_t max_ns, std::uint64_t seed, int bytes) {
    Lateness late(max_ns, seed);
    std::vector<std::int64_t> out;
    // Counting from 1 gives the end of each byte on the line, so out[0] belongs to BYTE_NS.
    for (int i = 1; i <= bytes; ++i) out.push_back(late.handover(i * BYTE_NS));
    return out;
}

TEST(Lateness, BytesComeAfterTheirLineTimeWithinTheBoundAndInOrder) {
    struct Case {
        std::int64_t max_ns;
        const char* what;
    };
    // Less than a byte time, and more: late bytes then bunch up behind each other.
    for (const Case c : {Case{250'000, "short"}, Case{3'000'000, "long"}}) {
        const auto h = handovers(c.max_ns, 7, 2000);
        std::int64_t latest_draw = 0;
        bool some_late = false;
        for (std::size_t i = 0; i < h.size(); ++i) {
            const std::int64_t line_end = static_cast<std::int64_t>(i + 1) * BYTE_NS;
            EXPECT_GE(h[i], line_end) << c.what << " byte " << i;
            // Waiting for an earlier byte cannot break the bound, since that byte's own limit is
            // one byte time lower.
            EXPECT_LE(h[i], line_end + c.max_ns) << c.what << " byte " << i;
            if (i > 0) {
                // Equal times are allowed: bunched bytes may be handed over together.
                EXPECT_GE(h[i], h[i - 1]) << c.what << " byte " << i;
            }
            some_late = some_late || h[i] > line_end;
            latest_draw = std::max(latest_draw, h[i] - line_end);
        }
        EXPECT_TRUE(some_late) << c.what;
        // Uniform draws reach near the bound over 2000 bytes.
        EXPECT_GT(latest_draw, c.max_ns * 9 / 10) << c.what;
    }
}

TEST(Lateness, NoneLeavesTheLineTimeAsItIsAndASeedRepeatsItsDraws) {
    const auto on_time = handovers(0, 7, 50);
    for (std::size_t i = 0; i < on_time.size(); ++i)
        EXPECT_EQ(on_time[i], static_cast<std::int64_t>(i + 1) * BYTE_NS);
    EXPECT_EQ(handovers(250'000, 7, 200), handovers(250'000, 7, 200));
    EXPECT_NE(handovers(250'000, 7, 200), handovers(250'000, 8, 200));
}

// The answers are 300 and 100 ns, so the median by nearest rank is the lower one. The span runs
// from the first host bytes to the last reply done, which leaves out the answer at 20'100.
TEST(AnswerTimes, OnlyTheFirstHostBytesAfterAReplyAreAnAnswer) {
    AnswerTimes a;
    a.host_bytes(1'000);  // the first request: nothing to answer yet
    a.reply_done(10'000);
    a.host_bytes(10'300);
    a.host_bytes(10'900);  // the rest of the same request
    a.reply_done(20'000);
    a.host_bytes(20'100);
    EXPECT_EQ(a.count(), 2u);
    EXPECT_EQ(a.percentile(50), 100);
    EXPECT_EQ(a.percentile(100), 300);
    EXPECT_EQ(a.span(), 20'000 - 1'000);
}

TEST(AnswerTimes, PercentilesByNearestRank) {
    AnswerTimes a;
    EXPECT_EQ(a.percentile(50), 0);
    EXPECT_EQ(a.span(), 0);
    // Answers of 10..100 us, given out of order.
    std::int64_t t = 0;
    for (int us : {70, 10, 100, 40, 20, 90, 30, 60, 50, 80}) {
        // Replies are 1 ms apart, longer than the slowest answer, so each answer falls before the
        // next reply.
        a.reply_done(t);
        a.host_bytes(t + us * 1000);
        t += 1'000'000;
    }
    struct Case {
        int percent;
        std::int64_t us;
    };
    // With ten answers the rank is percent / 10 rounded up: 10 gives the 1st, 11 already the 2nd.
    for (const Case c : {Case{1, 10}, Case{10, 10}, Case{11, 20}, Case{50, 50}, Case{90, 90},
                         Case{91, 100}, Case{100, 100}})
        EXPECT_EQ(a.percentile(c.percent), c.us * 1000) << c.percent << " %";
    // The span is 9000 us, the last reply, less 70 us, the first host bytes.
    EXPECT_EQ(a.summary(), "answers: 10, median 50 us, p90 90 us, span 8930 us");
}

TEST(Lateness, TheOptionGoesWithPacing) {
    auto parse = [](std::vector<std::string_view> args) { return parse_options(args); };
    const ParsedOptions p = parse({"--pace", "--late-us", "250", "--seed", "3"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.late, std::chrono::microseconds(250));
    // Zero is a valid bound, and the value may also follow an equals sign.
    EXPECT_EQ(parse({"--pace", "--late-us=0"}).options.late, std::chrono::microseconds(0));
    EXPECT_EQ(parse({"--late-us", "250"}).error, "--late-us goes with --pace");
    for (const char* bad : {"-1", "x", ""})
        EXPECT_EQ(parse({"--pace", "--late-us", bad}).error, "--late-us: a number of microseconds")
            << bad;
}

}  // namespace

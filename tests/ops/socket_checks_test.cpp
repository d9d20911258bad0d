// The checks over several sockets: the read-back compare and the write test's scan.
#include <gtest/gtest.h>

#include "ops/ops_fixture.h"

using namespace ops_test;

namespace {

// A 2764 image, with chips in sockets 0..2 that hold it but for `flips[k]` bytes of socket k.
struct Gang {
    explicit Gang(std::array<int, 3> flips, bool console = true) : b("2764") {
        b.reporter.console_mode = console;
        const Bytes p = pattern(8192);
        std::copy(p.begin(), p.end(), b.image().begin());
        for (int k = 0; k < 3; ++k) {
            Bytes chip = p;
            for (int i = 0; i < flips[static_cast<std::size_t>(k)]; ++i)
                chip[static_cast<std::size_t>(7 + 300 * i)] ^= 0x40;
            b.install(k, chip);
        }
    }
    Bench b;
};

constexpr SocketMask MASTER = 0x04, COPY1 = 0x08, COPY2 = 0x10;

TEST(SocketChecks, ReadBackCountsTheDifferencesOfEachChosenSocket) {
    struct Case {
        std::array<int, 3> flips;
        SocketMask asked;
        Outcome outcome;
        SocketMask failed;
        std::array<std::uint32_t, 3> differences;
    } cases[] = {
        {{0, 0, 0}, MASTER | COPY1 | COPY2, Outcome::ok, 0, {0, 0, 0}},
        {{0, 3, 0}, MASTER | COPY1 | COPY2, Outcome::differences, COPY1, {0, 3, 0}},
        {{2, 0, 5}, COPY1 | COPY2, Outcome::differences, COPY2, {0, 0, 5}},  // master not asked
        {{0, 1, 0}, MASTER | 0x20, Outcome::ok, 0, {0, 0, 0}},  // socket 3 holds no chip
        {{1, 1, 1}, 0, Outcome::ok, 0, {0, 0, 0}},              // nothing asked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "asked " << int(c.asked));
        Gang g(c.flips);
        const OpResult r = g.b.ops.compare_sockets(c.asked, 0, 8192);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.failed, c.failed);
        for (SocketSel s = 1; s <= 3; ++s)
            EXPECT_EQ(r.differences_in(s), c.differences[static_cast<std::size_t>(s - 1)]) << s;
        if (c.asked == 0) {
            EXPECT_TRUE(g.b.requests().empty());
        }
        EXPECT_EQ(g.b.out.str().find("TAVIX"), std::string::npos) << g.b.out.str();
        // A socket that differs carries the not-written word afterwards.
        for (int k = 0; k < 3; ++k) {
            const bool marked = (c.failed >> (k + 2)) & 1;
            EXPECT_EQ(g.b.screen.text(67, 18 + k, 12) == " Не пишется ", marked) << k;
        }
    }
}

TEST(SocketChecks, ReadBackWithoutAnAnswerOrWithALinkFailure) {
    {
        Gang g({0, 0, 0});
        g.b.go_silent_from(1);
        EXPECT_EQ(g.b.ops.compare_sockets(MASTER | COPY1, 0, 8192).outcome, Outcome::no_answer);
    }
    // The second socket's set-address gets no answer: set-type, set-address, 32 reads, then it.
    Gang g({0, 0, 0}, false);
    g.b.go_silent_from(35);
    g.b.keys.answer({key::ENTER});
    const OpResult r = g.b.ops.compare_sockets(MASTER | COPY1, 0, 8192);
    EXPECT_EQ(r.outcome, Outcome::link_failure);
    ASSERT_FALSE(g.b.shots.empty());
    EXPECT_NE(g.b.shots.back().to_text().find("Ошибка связи"), std::string::npos);
}

TEST(SocketChecks, WriteTestScanOfEverySocket) {
    // Socket 1 holds a programmed bit where the image wants blank; socket 2 only blank cells.
    Bench b("2764");
    b.reporter.console_mode = true;
    Bytes image(8192, 0xFF);
    image[10] = 0x0F;
    std::copy(image.begin(), image.end(), b.image().begin());
    b.install_blank(0);
    Bytes used(8192, 0xFF);
    used[10] = 0xF0;
    b.install(1, used);
    b.install_blank(2);
    const OpResult r = b.ops.write_test_sockets(MASTER | COPY1 | COPY2, 0, 8192);
    EXPECT_EQ(r.outcome, Outcome::not_possible);
    EXPECT_EQ(r.failed, COPY1);
    const OpResult fine = b.ops.write_test_sockets(MASTER | COPY2, 0, 8192);
    EXPECT_EQ(fine.outcome, Outcome::ok);
    EXPECT_EQ(fine.failed, 0);
}

}  // namespace

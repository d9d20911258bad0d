/*
 * Checks that the simulated device damages its traffic as a FaultConfig asks, and repeatably for a
 * given seed. Random rates are tested by replaying one long conversation on new Firmware objects
 * and comparing the replies. Exact effects are tested by scheduling one fault on a known request
 * and comparing the wire with a hand-written clean reply. Bytes travelling from the host have
 * their own rates, tested through feed() and through arrives() directly.
 */
#include <gtest/gtest.h>

#include "firmware.h"
#include "host_frames.h"

namespace {

using namespace promsim;

// A fixed conversation: every command, several times.
std::vector<Response> converse(Firmware& fw) {
    // Twenty rounds of six frames make the 120 requests that the seed test counts. Addresses step
    // by 64, so the 16 bytes written after one round's read lie at the start of the block the next
    // round reads, unless a fault intervenes.
    std::vector<Response> out;
    for (int round = 0; round < 20; ++round) {
        for (const Bytes& f :
             {set_type(), set_address(static_cast<std::uint32_t>(round) * 64), read_block(64, 0x04),
              write_block(Bytes(16, 0xA5)), blank_check(), identify(40)})
            out.push_back(fw.feed(f));
    }
    return out;
}

FaultConfig busy_line(std::uint64_t seed) {
    FaultConfig c;
    c.seed = seed;
    c[FaultKind::Silence] = 0.1;
    c[FaultKind::Drop] = 0.01;
    c[FaultKind::Corrupt] = 0.01;
    c[FaultKind::Stale] = 0.1;
    c[FaultKind::Checksum] = 0.1;
    c[FaultKind::Slow] = 0.1;
    return c;
}

// Compares delays as well as bytes, because a slow reply carries the right bytes and differs only
// in its timing.
bool same(const std::vector<Response>& a, const std::vector<Response>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        for (std::size_t j = 0; j < a[i].size(); ++j)
            if (a[i][j].bytes != b[i][j].bytes || a[i][j].delay != b[i][j].delay) return false;
    }
    return true;
}

TEST(SimFaults, TheSameSeedInjectsTheSameFaults) {
    // A new Firmware for each run starts from a blank chip and a newly seeded fault sequence, so
    // nothing carries over from the run before.
    auto run = [](std::uint64_t seed, FaultCounts* counts) {
        Firmware fw(*geometry_for_type("2764"), busy_line(seed));
        fw.install_blank(0);
        auto r = converse(fw);
        if (counts) *counts = fw.counts();
        return r;
    };
    FaultCounts counts;
    const auto first = run(7, &counts);
    EXPECT_TRUE(same(first, run(7, nullptr)));
    EXPECT_FALSE(same(first, run(8, nullptr)));
    // The equal replies above say something about a kind only if it occurred at least once.
    for (FaultKind k : {FaultKind::Silence, FaultKind::Drop, FaultKind::Corrupt, FaultKind::Stale,
                        FaultKind::Checksum, FaultKind::Slow})
        EXPECT_GT(counts[k], 0u) << fault_name(k);
    // Silenced requests count too: the total stays at 20 * 6 whatever was injected.
    EXPECT_EQ(counts.requests, 120u);
}

// One fault of a kind on the second request, a read of 4 bytes after a set-address.
struct Injected {
    Bytes wire;
    std::chrono::nanoseconds data_delay{0};
    std::uint32_t address_after = 0;
    FaultCounts counts;
};
Injected inject_on_read(FaultKind kind, std::optional<std::size_t> byte = std::nullopt) {
    FaultConfig c;
    // The 2 is the request's number counting from one: the set-address is 1, the read is 2.
    c.scheduled.push_back({kind, 2, byte});
    c.slow_delay = std::chrono::milliseconds(700);
    Firmware fw(*geometry_for_type("2764"), c);
    fw.install(0, Bytes{0x10, 0x20, 0x30, 0x40});
    flatten(fw.feed(set_address(0)));
    const Response r = fw.feed(read_block(4, 0x04));
    Injected out{flatten(r), {}, fw.address(), fw.counts()};
    // A silenced read has no second part to index, so its delay stays zero.
    if (r.size() == 2) out.data_delay = r[1].delay;
    return out;
}

TEST(SimFaults, EachKindDoesWhatItSays) {
    // Acknowledge 03 40, then the data reply. 03 49 10 20 30 40 add up to 0xEC, so the checksum is
    // 0x14. No data byte is 0x03, so nothing is doubled and offsets match the unstuffed frame.
    const Bytes clean{0x03, 0x40, 0x03, 0x49, 0x10, 0x20, 0x30, 0x40, 0x14};

    const Injected silent = inject_on_read(FaultKind::Silence);
    EXPECT_TRUE(silent.wire.empty());
    EXPECT_EQ(silent.address_after, 0u);  // lost on the way in: not carried out

    const Injected dropped = inject_on_read(FaultKind::Drop);
    EXPECT_EQ(dropped.wire.size(), clean.size() - 1);

    const Injected corrupt = inject_on_read(FaultKind::Corrupt);
    ASSERT_EQ(corrupt.wire.size(), clean.size());
    int differ = 0;
    for (std::size_t i = 0; i < clean.size(); ++i) differ += corrupt.wire[i] != clean[i];
    EXPECT_EQ(differ, 1);

    const Injected stale = inject_on_read(FaultKind::Stale);
    const Decoded s = decode(stale.wire, 4);
    EXPECT_GE(s.skipped, 1u);  // left-overs, never a start byte, so the host skips them
    EXPECT_EQ(s.data, (Bytes{0x10, 0x20, 0x30, 0x40}));

    const Decoded bad = decode(inject_on_read(FaultKind::Checksum).wire, 4);
    EXPECT_EQ(bad.ack, 0x40);
    EXPECT_FALSE(bad.checksum_ok);

    const Injected slow = inject_on_read(FaultKind::Slow);
    EXPECT_EQ(slow.wire, clean);
    EXPECT_EQ(slow.data_delay, std::chrono::milliseconds(700));

    const Injected cut = inject_on_read(FaultKind::Cut);
    // Three bytes are the acknowledge and the data reply's start byte. The upper bound also keeps
    // the iterator below inside the clean reply.
    ASSERT_GE(cut.wire.size(), 3u);  // the data reply begins
    ASSERT_LT(cut.wire.size(), clean.size());
    EXPECT_EQ(cut.wire, Bytes(clean.begin(), clean.begin() + std::ptrdiff_t(cut.wire.size())));

    // A scheduled drop, corrupt or cut can name its byte: here the data reply's start byte.
    EXPECT_EQ(inject_on_read(FaultKind::Cut, 2).wire, (Bytes{0x03, 0x40, 0x03}));
    // Offsets count from zero across both replies, so 2 is the second 0x03. A cut there still
    // sends that byte.
    const Injected start = inject_on_read(FaultKind::Corrupt, 2);
    ASSERT_EQ(start.wire.size(), clean.size());
    EXPECT_NE(start.wire[2], 0x03);
    EXPECT_EQ(Bytes(start.wire.begin() + 3, start.wire.end()),
              Bytes(clean.begin() + 3, clean.end()));
    EXPECT_EQ(inject_on_read(FaultKind::Drop, 3).wire,
              (Bytes{0x03, 0x40, 0x03, 0x10, 0x20, 0x30, 0x40, 0x14}));

    for (FaultKind k : {FaultKind::Silence, FaultKind::Drop, FaultKind::Corrupt, FaultKind::Stale,
                        FaultKind::Checksum, FaultKind::Slow, FaultKind::Cut}) {
        const FaultCounts c = inject_on_read(k).counts;
        EXPECT_EQ(c[k], 1u) << fault_name(k);
        EXPECT_NE(c.summary().find(std::string(fault_name(k)) + " 1"), std::string::npos);
    }
}

// Bytes from the host that the line loses or changes: a lost byte leaves the request
// incomplete, a changed one fails its checksum, and the device answers neither.
TEST(SimFaults, HostBytesLostOrChangedOnTheWayIn) {
    for (FaultKind k : {FaultKind::HostDrop, FaultKind::HostCorrupt}) {
        FaultConfig c;
        // The rate applies per byte: at 1.0 all six bytes of the frame are hit and counted, yet no
        // request is.
        c[k] = 1.0;
        Firmware fw(*geometry_for_type("2764"), c);
        fw.install_blank(0);
        EXPECT_TRUE(flatten(fw.feed(set_address(0x100))).empty()) << fault_name(k);
        EXPECT_EQ(fw.address(), 0u) << fault_name(k);
        EXPECT_EQ(fw.counts()[k], set_address(0x100).size()) << fault_name(k);
        EXPECT_EQ(fw.counts().requests, 0u) << fault_name(k);
    }
    FaultConfig some;
    some[FaultKind::HostCorrupt] = 0.05;
    Firmware fw(*geometry_for_type("2764"), some);
    fw.install_blank(0);
    std::uint8_t b = 0x5A;
    int changed = 0;
    for (int i = 0; i < 2000; ++i) {
        // arrives() changes the byte in place, so it is reset before each call.
        b = 0x5A;
        ASSERT_TRUE(fw.arrives(b));
        changed += b != 0x5A;
    }
    EXPECT_EQ(static_cast<std::uint64_t>(changed), fw.counts()[FaultKind::HostCorrupt]);
    // 2000 bytes at 0.05 give about 100 changes, with a standard deviation near 10, so the bounds
    // leave wide room.
    EXPECT_GT(changed, 50);
    EXPECT_LT(changed, 150);
}

}  // namespace

// Compare and Write test once for each installed socket.
#include <gtest/gtest.h>

#include "ops/ops_fixture.h"

using namespace ops_test;

namespace {

using Strings = std::vector<std::string>;

struct SocketRuns {
    std::vector<SocketSel> sockets;  // the socket of each run of the operation
    std::vector<int> results;
    SocketSel last = 0;  // what the run returned
};

SocketRuns run_all(Bench& b, bool compare) {
    SocketRuns r;
    r.last = run_on_all_sockets(b.frame, [&](SocketSel socket) {
        r.sockets.push_back(socket);
        const int result = compare
                               ? compare_result(b.ops.compare_prom(socket, 0, b.chip.cur_size))
                               : write_test_result(b.ops.write_test(socket, 0, b.chip.cur_size));
        r.results.push_back(result);
        return result == 1;
    });
    return r;
}

TEST(AllSockets, ResultsCloseByThemselvesExceptTheLast) {
    struct Case {
        bool compare;
        std::vector<int> sockets;  // 0 master
        const char* message;
        int width;
    } cases[] = {
        {true, {0, 1, 2}, "Различий не найдено ", 21},
        {false, {0, 4}, "Запись PROM возможна ", 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Bench b("2764");
        for (int s : c.sockets) b.install_blank(s);
        b.keys.answer({key::ENTER});
        const SocketRuns r = run_all(b, c.compare);
        std::vector<SocketSel> expected;
        for (int s : c.sockets) expected.push_back(static_cast<SocketSel>(s + 1));
        EXPECT_EQ(r.sockets, expected);
        EXPECT_EQ(r.results, std::vector<int>(c.sockets.size(), 1));
        ASSERT_EQ(b.keys.waits, 1);
        EXPECT_EQ(message_of(b.shot(0), c.width, 8), c.message);
        EXPECT_EQ(r.last, expected.back());
        EXPECT_FALSE(b.frame.run_goes_on);
    }
}

TEST(AllSockets, TheFirstFailureStopsTheRunAndWaits) {
    struct Case {
        const char* name;
        bool compare;
        const char* message;  // at the only wait
    } cases[] = {
        {"difference", true, "Всего найдено различий: 1"},
        {"conflict", false, "Запись PROM не возможна"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b("2764");
        Bytes used(8192, 0xFF);
        used[3] = 0x00;
        b.install(0, used);
        b.install_blank(3);
        b.keys.answer({key::ENTER});
        const SocketRuns r = run_all(b, c.compare);
        EXPECT_EQ(r.sockets, std::vector<SocketSel>{SOCKET_MASTER});
        EXPECT_EQ(r.results, std::vector<int>{0});
        ASSERT_EQ(b.keys.waits, 1);
        EXPECT_TRUE(shows(b.shot(0), c.message));
        const Strings t = b.transfers();
        EXPECT_EQ(std::count(t.begin(), t.end(), "read 256 socket 0x20"), 0);
        EXPECT_EQ(r.last, SOCKET_MASTER);
    }
}

// A failure box would close before it could be read if it followed the run's flag; it ends
// the run, so it waits like a last result.
TEST(AllSockets, FailureBoxesWait) {
    Bench b("2764");
    b.install_blank(0);
    b.install_blank(1);
    b.go_silent_from(4);  // set-type of the run, set-type and set-address of the master, read
    b.keys.answer({key::ENTER});
    const SocketRuns r = run_all(b, true);
    EXPECT_EQ(r.results, std::vector<int>{0});
    ASSERT_EQ(b.keys.waits, 1);
    EXPECT_EQ(message_of(b.shot(0), 16, 8), " Ошибка связи  ");
}

TEST(AllSockets, NoAnswerToTheFirstSetTypeEndsQuietly) {
    Bench b("2764");
    b.install_blank(0);
    b.frame.sockets.installed = 0x04;
    b.go_silent_from(1);
    const SocketRuns r = run_all(b, true);
    EXPECT_TRUE(r.sockets.empty());
    EXPECT_EQ(r.last, SOCKET_ALL);  // the menu's choice stays
    EXPECT_EQ(b.keys.waits, 0);
    EXPECT_EQ(b.frame.sockets.installed, 0);
    EXPECT_EQ(b.requests(), Strings(20, "set-type code 0x03"));  // its attempts, then nothing
}

TEST(AllSockets, SocketsFollowTheMaskEachLinkCheckBringsBack) {
    Bench b("2764");
    b.install_blank(0);
    b.install_blank(2);
    b.keys.answer({key::ENTER});
    // A chip put into copy socket 5 while the master is compared joins the run.
    b.firmware.on_log = [&](const std::string& line) {
        if (line.find(": read") != std::string::npos && !b.firmware.installed(5))
            b.install_blank(5);
    };
    const SocketRuns r = run_all(b, true);
    EXPECT_EQ(r.sockets, (std::vector<SocketSel>{1, 3, 6}));
    EXPECT_EQ(b.keys.waits, 1);
}

}  // namespace

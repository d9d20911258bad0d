// Printing the image (main-menu item A) to a device in a real terminal: a pseudo-terminal set up
// raw stands in for the printer port, and the test reads what the printer would get.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "e2e/sim_process.h"
#include "e2e/tmux_session.h"
#include "support/scratch_files.h"

namespace {

// Collects what arrives on `master` until `done` holds or the time is up.
template <typename Done>
std::string collect(int master, std::chrono::milliseconds limit, Done done) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done(got) && std::chrono::steady_clock::now() < end) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

}  // namespace

TEST(PrintToDevice, TheDumpArrivesAtATerminalLineWithCarriageReturnLineFeed) {
    test_support::ScratchDir dir("tavix_print_device");
    SimProcess sim(dir.path(), {"--type", "2716", "--socket", "0=blank"});
    ASSERT_TRUE(sim.ready());
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
    const std::string printer = ::ttyname(slave);

    // Item A at once, on a 2716: 128 rows of 16 bytes.
    std::ofstream(dir.path() / "mivex.cfg") << "com1=" << sim.link() << "\ncpos=-10\ntype=2716\n";
    TmuxSession tmux(std::string(TAVIX_BIN_DIR) + "/tavix", dir.path().string());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for("Печатать PROM буфер на")) << tmux.capture();
    tmux.send_literal(printer);
    tmux.send_keys("Enter");
    const std::string last_row = "| 007f0 | ";
    const std::string dump = collect(master, std::chrono::seconds(10), [&](const std::string& s) {
        const std::size_t at = s.find(last_row);
        return at != std::string::npos && s.find("|\r\n", at) != std::string::npos;
    });
    EXPECT_NE(dump.find("|  adr  | 0  1  2"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\r\n| 00000 | FF FF"), std::string::npos) << dump;
    EXPECT_NE(dump.find(last_row), std::string::npos) << dump;
    // Every line ends in carriage return and line feed, and the screen's refusal never came.
    std::size_t line_feeds = 0;
    for (std::size_t i = 0; i < dump.size(); ++i) {
        if (dump[i] != '\n') continue;
        ++line_feeds;
        ASSERT_TRUE(i > 0 && dump[i - 1] == '\r') << "bare line feed at byte " << i;
    }
    EXPECT_GE(line_feeds, 128u);
    EXPECT_EQ(tmux.capture().find("Не открывается файл"), std::string::npos) << tmux.capture();

    tmux.send_keys("Escape");
    ASSERT_TRUE(tmux.wait_for("Вы хотите завершить работу ? [Y/N]")) << tmux.capture();
    tmux.send_keys("y");
    ASSERT_TRUE(tmux.wait_for_exit()) << tmux.capture();
    EXPECT_EQ(tmux.exit_status(), "0");
    ::close(slave);
    ::close(master);
}

// The program in a real terminal (tmux, 80x25) against the simulator.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/sim_process.h"
#include "e2e/tmux_session.h"

namespace {

struct TuiFixture : ::testing::Test {
    std::filesystem::path dir;
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("tavix_tui_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void config(const std::string& sim_link, const std::string& extra) {
        std::ofstream(dir / "mivex.cfg") << "com1=" << sim_link << "\n" << extra;
    }
    std::string tavix() const { return std::string(TAVIX_BIN_DIR) + "/tavix"; }
};

}  // namespace

TEST_F(TuiFixture, MainScreenSpeedChangeAndExit) {
    SimProcess sim(dir, {"--type", "2764", "--socket", "0=pattern"});
    ASSERT_TRUE(sim.ready());
    config(sim.link(), "cpos=1\n");
    TmuxSession tmux(tavix(), dir.string());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for("VORNEKAL  Программатор (PC -> 6)  Версия 1.01")) << tmux.capture();
    std::string screen = tmux.capture();
    EXPECT_NE(screen.find("(Hardware promsim 1.0 - simulator)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Алгоритм: Normal   Vpp=12.75В  Vcc=5.0В"), std::string::npos);
    EXPECT_NE(screen.find("┌─── Статус ──┐"), std::string::npos);
    // Colours reach the terminal: the screen's white on cyan at least.
    EXPECT_NE(tmux.capture(true).find("\033["), std::string::npos);

    tmux.send_keys("F1");
    EXPECT_TRUE(tmux.wait_for("Скорость: 57600")) << tmux.capture();
    EXPECT_TRUE(sim.wait_for_log("line: 57600 8N2", std::chrono::seconds(5))) << sim.log();

    // Keys as the terminal sends them: a Latin hot key is folded and highlights item A.
    tmux.send_keys("a");
    tmux.send_keys("Escape");
    EXPECT_TRUE(tmux.wait_for("Вы хотите завершить работу ? [Y/N]")) << tmux.capture();
    tmux.send_keys("n");
    EXPECT_TRUE(tmux.wait_gone("Вы хотите завершить работу ? [Y/N]")) << tmux.capture();
    tmux.send_keys("Escape");
    EXPECT_TRUE(tmux.wait_for("Вы хотите завершить работу ? [Y/N]"));
    tmux.send_keys("y");
    ASSERT_TRUE(tmux.wait_for_exit()) << tmux.capture();
    EXPECT_EQ(tmux.exit_status(), "0");
    // The terminal is given back: the program's screen is gone from the pane.
    EXPECT_EQ(tmux.capture().find("VORNEKAL"), std::string::npos) << tmux.capture();
}

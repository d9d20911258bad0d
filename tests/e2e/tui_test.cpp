// The program in a real terminal (tmux, 80x25) against the simulator.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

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

TEST_F(TuiFixture, TypeSelectionUpdatesTypeAndParameterLines) {
    SimProcess sim(dir, {"--type", "2764", "--verbose"});
    ASSERT_TRUE(sim.ready());
    config(sim.link(), "cpos=1\n");
    TmuxSession tmux(tavix(), dir.string());
    ASSERT_TRUE(tmux.wait_for("Алгоритм: Normal")) << tmux.capture();
    tmux.send_keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Eprom:")) << tmux.capture();
    // Down three rows from the 2716 cell: 27128 at 12.75 V, whose preset is the Quick algorithm.
    tmux.send_keys("Down Down Down Enter");
    EXPECT_TRUE(tmux.wait_for("Тип: 27128")) << tmux.capture();
    EXPECT_TRUE(tmux.wait_for("Алгоритм: Quick    Vpp=12.75В  Vcc=6.0В")) << tmux.capture();
    EXPECT_TRUE(sim.wait_for_log("set-type", std::chrono::seconds(5))) << sim.log();
    tmux.send_keys("Escape");
    ASSERT_TRUE(tmux.wait_for("[Y/N]"));
    tmux.send_keys("y");
    EXPECT_TRUE(tmux.wait_for_exit());
}

TEST_F(TuiFixture, BlankCheckReadProgramAndCompareAllSockets) {
    SimProcess sim(dir,
                   {"--type", "2764", "--socket", "0=pattern", "--socket", "1=blank", "--verbose"});
    ASSERT_TRUE(sim.ready());
    config(sim.link(), "cpos=1\ntype=2764\n");
    TmuxSession tmux(tavix(), dir.string());
    ASSERT_TRUE(tmux.wait_for("(Hardware promsim")) << tmux.capture();

    // Blank check: the filled master is not blank and shows in red, the copy socket is blank.
    tmux.send_keys("8 Enter");
    ASSERT_TRUE(tmux.wait_for("Есть не чистые PROM")) << tmux.capture();
    std::string screen = tmux.capture();
    EXPECT_NE(screen.find("│0 Не чистая  │"), std::string::npos) << screen;
    EXPECT_NE(screen.find("│1 Чистая     │"), std::string::npos) << screen;
    std::string coloured = tmux.capture(true);
    std::size_t row0 = coloured.find("Не чистая");
    ASSERT_NE(row0, std::string::npos);
    // The last colour change before the word sets a red background.
    std::size_t esc = coloured.rfind("\033[", row0);
    ASSERT_NE(esc, std::string::npos);
    std::string sgr = coloured.substr(esc, row0 - esc);
    EXPECT_TRUE(sgr.find("41") != std::string::npos || sgr.find("48;5;1") != std::string::npos)
        << sgr;
    tmux.send_keys("Enter");
    ASSERT_TRUE(tmux.wait_gone("Есть не чистые PROM"));

    // Read the master into the buffer.
    tmux.send_keys("3 Enter");
    ASSERT_TRUE(tmux.wait_for("Выбор колодки")) << tmux.capture();
    tmux.send_keys("Enter");
    // Keys typed while an operation runs are dropped, so each step waits for the last one.
    ASSERT_TRUE(sim.wait_for_log("read 256 socket 0x04", std::chrono::seconds(20), 32))
        << sim.log();
    ASSERT_TRUE(tmux.wait_gone("[ ESC - Прервать ]")) << tmux.capture();

    // Program every installed chip from it.
    tmux.send_keys("4 Enter");
    ASSERT_TRUE(tmux.wait_for("Вы хотите записать ? [Enter - запись]")) << tmux.capture();
    tmux.send_keys("Enter");
    ASSERT_TRUE(sim.wait_for_log("write 64", std::chrono::seconds(20))) << sim.log();
    ASSERT_TRUE(tmux.wait_gone("[ ESC - Прервать ]", std::chrono::seconds(20))) << tmux.capture();
    EXPECT_NE(tmux.capture().find("│1 ++++++++++ │"), std::string::npos) << tmux.capture();

    // Compare each installed socket: the master's result closes by itself, copy socket 1's
    // waits for a key.
    tmux.send_keys("5 Enter");
    ASSERT_TRUE(tmux.wait_for("6  Все")) << tmux.capture();
    tmux.send_keys("6 Enter");
    ASSERT_TRUE(sim.wait_for_log("read 256 socket 0x08", std::chrono::seconds(20), 32))
        << sim.log();
    ASSERT_TRUE(tmux.wait_for("Различий не найдено")) << tmux.capture();
    EXPECT_TRUE(tmux.wait_for("│1 Сравнение  │")) << tmux.capture();
    tmux.send_keys("Enter");
    ASSERT_TRUE(tmux.wait_gone("Различий не найдено"));

    tmux.send_keys("Escape");
    ASSERT_TRUE(tmux.wait_for("[Y/N]"));
    tmux.send_keys("y");
    ASSERT_TRUE(tmux.wait_for_exit());
    sim.stop();
    std::vector<std::uint8_t> master = sim.socket_file(0);
    ASSERT_EQ(master.size(), 8192u);
    EXPECT_EQ(sim.socket_file(1), master);
}

// A terminal sends Alt-letter as Esc and the letter; none of them may act as Esc.
TEST_F(TuiFixture, AltKeysAreNoEsc) {
    SimProcess sim(dir, {"--type", "2764"});
    ASSERT_TRUE(sim.ready());
    config(sim.link(), "cpos=1\n");
    TmuxSession tmux(tavix(), dir.string());
    ASSERT_TRUE(tmux.wait_for("(Hardware promsim")) << tmux.capture();
    auto unchanged_by = [&](const char* alt_key) {
        const std::string before = tmux.capture();
        tmux.send_keys(alt_key);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(tmux.capture(), before) << alt_key;
        EXPECT_EQ(tmux.exit_status(), "") << alt_key;
    };
    unchanged_by("M-y");  // in the main menu
    tmux.send_keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Eprom:")) << tmux.capture();
    unchanged_by("M-f");  // in the type menu
    tmux.send_keys("Escape");
    ASSERT_TRUE(tmux.wait_gone("Eprom:")) << tmux.capture();
    tmux.send_keys("F4");
    ASSERT_TRUE(tmux.wait_for("Параметры программирования")) << tmux.capture();
    unchanged_by("M-2");  // in the settings dialog
    tmux.send_keys("Escape");
    ASSERT_TRUE(tmux.wait_gone("Параметры программирования")) << tmux.capture();

    tmux.send_keys("Escape");
    ASSERT_TRUE(tmux.wait_for("Вы хотите завершить работу ? [Y/N]")) << tmux.capture();
    tmux.send_keys("y");
    ASSERT_TRUE(tmux.wait_for_exit()) << tmux.capture();
    EXPECT_EQ(tmux.exit_status(), "0");
}

TEST_F(TuiFixture, RestartedDeviceAnswersTheNextOperation) {
    auto sim = std::make_unique<SimProcess>(
        dir, std::vector<std::string>{"--type", "2764", "--socket", "0=blank"});
    ASSERT_TRUE(sim->ready());
    config(sim->link(), "cpos=1\ntype=2764\n");
    TmuxSession tmux(tavix(), dir.string());
    ASSERT_TRUE(tmux.wait_for("(Hardware promsim")) << tmux.capture();
    tmux.send_keys("8 Enter");
    ASSERT_TRUE(tmux.wait_for("Все PROM чистые")) << tmux.capture();
    tmux.send_keys("Enter");
    ASSERT_TRUE(tmux.wait_gone("Все PROM чистые")) << tmux.capture();

    // The device goes away and comes back on a new pseudo-terminal behind the same path, now
    // with a filled chip so its answer tells it from the old one.
    sim.reset();
    sim = std::make_unique<SimProcess>(
        dir, std::vector<std::string>{"--type", "2764", "--socket", "0=pattern"});
    ASSERT_TRUE(sim->ready());
    tmux.send_keys("8 Enter");
    ASSERT_TRUE(tmux.wait_for("Есть не чистые PROM", std::chrono::seconds(20))) << tmux.capture();
    EXPECT_EQ(tmux.capture().find("Нет ответа"), std::string::npos);
    tmux.send_keys("Enter");
    ASSERT_TRUE(tmux.wait_gone("Есть не чистые PROM"));
    tmux.send_keys("Escape");
    ASSERT_TRUE(tmux.wait_for("[Y/N]"));
    tmux.send_keys("y");
    EXPECT_TRUE(tmux.wait_for_exit());
}

// An empty master reads as blank; compared, it would list the whole image as differences.
TEST_F(TuiFixture, CompareOfAnEmptyMasterSaysItHoldsNoChip) {
    SimProcess sim(dir,
                   {"--type", "2764", "--socket", "0=empty", "--socket", "1=pattern", "--verbose"});
    ASSERT_TRUE(sim.ready());
    config(sim.link(), "cpos=1\ntype=2764\n");
    TmuxSession tmux(tavix(), dir.string());
    ASSERT_TRUE(tmux.wait_for("(Hardware promsim")) << tmux.capture();

    tmux.send_keys("5 Enter");
    ASSERT_TRUE(tmux.wait_for("6  Все")) << tmux.capture();
    tmux.send_keys("0 Enter");
    ASSERT_TRUE(tmux.wait_for("Нет установленных микросхем")) << tmux.capture();
    const std::string screen = tmux.capture();
    EXPECT_EQ(screen.find("Адрес:"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Всего найдено различий"), std::string::npos) << screen;
    tmux.send_keys("Enter");
    ASSERT_TRUE(tmux.wait_gone("Нет установленных микросхем")) << tmux.capture();
    EXPECT_EQ(sim.count("read 256 socket 0x04"), 0u) << sim.log();

    tmux.send_keys("Escape");
    ASSERT_TRUE(tmux.wait_for("[Y/N]"));
    tmux.send_keys("y");
    ASSERT_TRUE(tmux.wait_for_exit());
}

// A refused file keeps neither the image nor the name: the save that follows proposes the file
// the image came from and leaves the refused one as it was.
TEST_F(TuiFixture, ARefusedLoadKeepsTheNameAndTheSaveSparesTheRefusedFile) {
    SimProcess sim(dir, {"--type", "2716"});
    ASSERT_TRUE(sim.ready());
    config(sim.link(), "cpos=1\ntype=2716\n");
    const std::string good(2048, '\x5A');
    const std::string bad = ":0400000001020304F3\n:00000001FF\n";
    std::ofstream(dir / "good.rf2", std::ios::binary) << good;
    std::ofstream(dir / "bad.hex", std::ios::binary) << bad;
    TmuxSession tmux(tavix(), dir.string());
    ASSERT_TRUE(tmux.wait_for("(Hardware promsim")) << tmux.capture();

    tmux.send_keys("6 Enter");
    ASSERT_TRUE(tmux.wait_for("Загрузить файл")) << tmux.capture();
    tmux.send_literal("good.rf2");
    tmux.send_keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Файл: good.rf2")) << tmux.capture();

    tmux.send_keys("6 Enter");
    ASSERT_TRUE(tmux.wait_for("Загрузить файл")) << tmux.capture();
    tmux.send_literal("bad.hex");
    tmux.send_keys("Enter");
    ASSERT_TRUE(tmux.wait_for("line 1: checksum mismatch")) << tmux.capture();
    tmux.send_keys("Enter");
    ASSERT_TRUE(tmux.wait_gone("Ошибка загрузки файла")) << tmux.capture();
    EXPECT_NE(tmux.capture().find("Файл: good.rf2"), std::string::npos) << tmux.capture();

    tmux.send_keys("7 Enter");
    ASSERT_TRUE(tmux.wait_for("Сохранить в файл")) << tmux.capture();
    EXPECT_NE(tmux.capture().find("good.rf2"), std::string::npos) << tmux.capture();
    tmux.send_keys("Enter");
    ASSERT_TRUE(tmux.wait_gone("Сохранить в файл")) << tmux.capture();
    tmux.send_keys("Escape");
    ASSERT_TRUE(tmux.wait_for("[Y/N]"));
    tmux.send_keys("y");
    ASSERT_TRUE(tmux.wait_for_exit()) << tmux.capture();

    auto contents = [&](const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(contents("bad.hex"), bad);
    EXPECT_EQ(contents("good.rf2"), good);
}

TEST_F(TuiFixture, DemoScriptEndsWithTheProgramsStatusAfterEscAndY) {
    // `make run` as a newcomer leaves it: Esc, then Y. The simulator is already stopped by the
    // program's end, and stopping it again must not turn the status into 1.
    const std::string cmd =
        "TMPDIR=" + TmuxSession::quote(dir.string()) + " bash " +
        TmuxSession::quote(std::string(TAVIX_SOURCE_DIR) + "/scripts/run-demo.sh") + " " +
        TmuxSession::quote(TAVIX_BIN_DIR);
    TmuxSession tmux(cmd, dir.string());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for("Главное меню")) << tmux.capture();
    tmux.send_keys("Escape");
    ASSERT_TRUE(tmux.wait_for("Вы хотите завершить работу ? [Y/N]")) << tmux.capture();
    tmux.send_keys("y");
    ASSERT_TRUE(tmux.wait_for_exit()) << tmux.capture();
    EXPECT_EQ(tmux.exit_status(), "0") << tmux.capture();
    EXPECT_NE(tmux.capture().find("Scratch folder: "), std::string::npos) << tmux.capture();
}

// The device works on a blank check for seconds on a large chip: the box and the panel's word
// are on the terminal while the program waits for its reply, not only once it has come.
TEST_F(TuiFixture, ABlankCheckShowsItsBoxWhileTheReplyIsHeldBack) {
    // Request 4 is the blank check: identify, set-type and set-address come first.
    SimProcess sim(dir, {"--type", "2764", "--socket", "0=pattern", "--verbose", "--fault-at",
                         "slow@4", "--slow-ms", "8000"});
    ASSERT_TRUE(sim.ready());
    config(sim.link(), "cpos=1\ntype=2764\n");
    TmuxSession tmux(tavix(), dir.string());
    ASSERT_TRUE(tmux.wait_for("(Hardware promsim")) << tmux.capture();
    tmux.send_keys("8 Enter");
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(tmux.wait_for("Проверка ROM на чистоту", std::chrono::seconds(1)))
        << tmux.capture();
    EXPECT_TRUE(tmux.wait_for("│0 На чистоту", std::chrono::seconds(1))) << tmux.capture();
    // Still waiting for the held reply: the screen was not drawn by its arrival.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3));
    EXPECT_EQ(tmux.capture().find("Есть не чистые PROM"), std::string::npos) << tmux.capture();
    EXPECT_EQ(sim.count("fault on request 4: slow"), 1u) << sim.log();
    ASSERT_TRUE(tmux.wait_for("Есть не чистые PROM", std::chrono::seconds(15))) << tmux.capture();
}

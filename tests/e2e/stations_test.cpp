// Several programmers driven from one working folder, each on its own port with its own chip
// and image, as a production line runs them: no run may see another's image in the temp file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "e2e/sim_process.h"
#include "e2e/tmux_session.h"
#include "support/scratch_files.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;
using test_support::read_file;
using test_support::write_file;

Bytes image(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * seed + i / 251 + seed) ^ 0x5A);
    return b;
}

std::string tavix() {
    return std::string(TAVIX_BIN_DIR) + "/tavix";
}

// `script` under sh in `dir`, its output in `log`; the exit status.
int sh(const fs::path& dir, const std::string& script, const std::string& log = "sh.txt") {
    const std::string cmd = "cd '" + dir.string() + "' && TAVIX='" + tavix() + "' sh -c '" +
                            script + "' > " + log + " 2>&1 < /dev/null";
    const int raw = std::system(cmd.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> private_temp_files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("tavixbuf") && name != "tavixbuf.tmp") names.push_back(name);
    }
    return names;
}

}  // namespace

// Two stations, each programming its chip from its own file and reading it back, three rounds
// at the same time in one folder.
TEST(Stations, TwoBatchStationsInOneFolderKeepTheirOwnImages) {
    test_support::ScratchDir scratch("tavix_stations");
    const fs::path work = scratch.path() / "work";
    fs::create_directories(work);
    const char* names[] = {"a", "b"};
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<Bytes> images;
    for (int s = 0; s < 2; ++s) {
        const fs::path sim_dir = scratch.path() / (std::string("sim_") + names[s]);
        fs::create_directories(sim_dir);
        sims.push_back(std::make_unique<SimProcess>(
            sim_dir, std::vector<std::string>{"--type", "27010", "--socket", "0=blank"}));
        ASSERT_TRUE(sims.back()->ready());
        images.push_back(image(131072, 7 + 6 * static_cast<unsigned>(s)));
        write_file(work / (std::string("img_") + names[s] + ".010"), images.back());
    }
    // Both stations start together; each round programs the chip and reads it into a file of
    // its own. A failing run writes its status to the station's log.
    std::string script;
    for (int s = 0; s < 2; ++s) {
        const std::string n = names[s];
        const std::string port = " --port " + sims[static_cast<std::size_t>(s)]->link();
        script +=
            "( for r in 1 2 3; do "
            "\"$TAVIX\"" +
            port + " -s:27010 img_" + n + ".010 >> run_" + n +
            ".txt || echo \"program $r: $?\" >> failed_" + n +
            ".txt; "
            "\"$TAVIX\"" +
            port + " -r -s:27010 out_" + n + "_$r.010 >> run_" + n +
            ".txt || echo \"read $r: $?\" >> failed_" + n +
            ".txt; "
            "done ) & ";
    }
    script += "wait";
    ASSERT_EQ(sh(work, script), 0) << text(work / "sh.txt");
    for (int s = 0; s < 2; ++s) {
        const std::string n = names[s];
        SCOPED_TRACE("station " + n);
        const Bytes& img = images[static_cast<std::size_t>(s)];
        EXPECT_EQ(text(work / ("failed_" + n + ".txt")), "") << text(work / ("run_" + n + ".txt"));
        for (int r = 1; r <= 3; ++r)
            EXPECT_TRUE(read_file(work / ("out_" + n + "_" + std::to_string(r) + ".010")) == img)
                << "round " << r;
        sims[static_cast<std::size_t>(s)]->stop();
        EXPECT_TRUE(sims[static_cast<std::size_t>(s)]->socket_file(0) == img);
    }
    // The private temp files went with their sessions.
    EXPECT_EQ(private_temp_files(work), std::vector<std::string>{});
}

// The menus hold an image of a large type in the temp file while a batch run reads another chip
// in the same folder; the menus' save then writes their own image, not the batch run's.
TEST(Stations, AMenuSaveAfterABatchRunInTheSameFolderSavesItsOwnImage) {
    test_support::ScratchDir scratch("tavix_station_tui");
    const fs::path work = scratch.path() / "work";
    fs::create_directories(work);
    fs::create_directories(scratch.path() / "sim_menu");
    fs::create_directories(scratch.path() / "sim_batch");
    const Bytes mine = image(131072, 5), other = image(131072, 11);
    write_file(scratch.path() / "other.bin", other);
    SimProcess menu_sim(scratch.path() / "sim_menu", {"--type", "27010", "--socket", "0=blank"});
    SimProcess batch_sim(
        scratch.path() / "sim_batch",
        {"--type", "27010", "--socket", "0=file:" + (scratch.path() / "other.bin").string()});
    ASSERT_TRUE(menu_sim.ready());
    ASSERT_TRUE(batch_sim.ready());
    write_file(work / "mine.010", mine);
    std::ofstream(work / "mivex.cfg") << "com1=" << menu_sim.link() << "\ncpos=1\n";

    // The editor starts on the loaded file; Esc leaves it for the main menu.
    TmuxSession tmux(tavix() + " -s:27010 -e mine.010", work.string());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for("ROM Редактор")) << tmux.capture();
    tmux.send_keys("Escape");
    ASSERT_TRUE(tmux.wait_for("Сохранить файл")) << tmux.capture();

    ASSERT_EQ(sh(work, "exec \"$TAVIX\" --port " + batch_sim.link() + " -r -s:27010 theirs.010",
                 "batch.txt"),
              0)
        << text(work / "batch.txt");
    EXPECT_TRUE(read_file(work / "theirs.010") == other);

    // Save, to a new name typed over the proposed one.
    tmux.send_keys("7 Enter");
    ASSERT_TRUE(tmux.wait_for("mine.010")) << tmux.capture();
    tmux.send_keys("BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace");
    tmux.send_literal("saved.010");
    tmux.send_keys("Enter");
    for (int i = 0; i < 100 && !fs::exists(work / "saved.010"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(work / "saved.010")) << tmux.capture();
    tmux.send_keys("Escape");
    ASSERT_TRUE(tmux.wait_for("[Y/N]")) << tmux.capture();
    tmux.send_keys("y");
    ASSERT_TRUE(tmux.wait_for_exit()) << tmux.capture();
    EXPECT_TRUE(read_file(work / "saved.010") == mine);
    EXPECT_EQ(private_temp_files(work), std::vector<std::string>{});
}

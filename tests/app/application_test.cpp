#include "app/application.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app_fixture.h"
#include "link/framing.h"
#include "platform/cp866.h"

// With no type in the configuration the program starts on row 22, the first 2716, so the header
// shows that chip and the values of preset 0.
TEST(Application, MainScreenAtStartUpAndExitOnY) {
    AppFixture f;
    f.config("cpos=1\n");
    // A leftover from an earlier session; the check near the end expects the confirmed exit to
    // have removed it.
    std::ofstream(f.dir / "tavixbuf.tmp") << "old image";
    ASSERT_EQ(f.run({key::ESC, 'y'}), 0);
    ASSERT_EQ(f.keys.shots.size(), 2u);
    const CellScreen& s = f.keys.shots[0];
    EXPECT_EQ(s.text(16, 0, 45), "VORNEKAL  Программатор (PC -> 6)  Версия 1.01");
    EXPECT_EQ(s.text(22, 1, 34), "(Hardware promsim 1.0 - simulator)");
    EXPECT_EQ(s.text(9, 2, 18), "Тип: 2716         ");
    EXPECT_EQ(s.text(44, 2, 15), "Скорость: 19200");
    EXPECT_EQ(s.text(60, 2, 10), "Порт: Com1");
    EXPECT_EQ(s.text(9, 3, 61), "Алгоритм: Normal   Vpp=12.75В  Vcc=5.0В  Vcc1=4.5В  Vcc2=5.5В");
    EXPECT_EQ(s.text(12, 6, 23), "1  Выбор типа          ");
    EXPECT_EQ(s.attr_at(12, 6), 0x1F);
    EXPECT_EQ(s.text(12, 12, 22), "[ F4 - Настройка     ]");
    // Row 22 has no flags set, so the place of the F3 hint stays blank.
    EXPECT_EQ(s.text(12, 13, 24), std::string(24, ' '));
    EXPECT_EQ(s.text(39, 12, 28), "[ F1 - Установить скорость ]");
    EXPECT_EQ(s.text(69, 17, 8), " Статус ");
    EXPECT_EQ(s.attr_at(0, 0), 0x3F);
    EXPECT_EQ(s.attr_at(13, 15), 0x0F);  // picture bit
    // The exit question over the menu: a box of 42 by 5 cells from (18, 17), message at the
    // second interior column of its first row.
    EXPECT_EQ(f.keys.shots[1].text(22, 19, 34), "Вы хотите завершить работу ? [Y/N]");
    // The frame is drawn inside the box with a margin of two columns and one row, which puts its
    // corner at (18 + 2, 17 + 1).
    EXPECT_EQ(f.keys.shots[1].text(20, 18, 1), "┌");
    EXPECT_EQ(f.keys.shots[1].attr_at(18, 17), 0x4F);
    // The last cell of the box: 18 + 42 - 1 = 59 across and 17 + 5 - 1 = 21 down.
    EXPECT_EQ(f.keys.shots[1].attr_at(59, 21), 0x4F);
    // After 'y': white on black, cleared, cursor back, temp file gone.
    for (int r = 0; r < 25; ++r) EXPECT_EQ(f.screen.row_text(r), std::string(80, ' '));
    EXPECT_EQ(f.screen.attr_at(40, 12), 0x0F);
    EXPECT_TRUE(f.screen.cursor_visible());
    EXPECT_FALSE(std::filesystem::exists(f.dir / "tavixbuf.tmp"));
    EXPECT_EQ(f.out.str(), "");
}

// A terminal that goes away ends the program from wherever it waited, with status 1, and the
// image is given up as on the confirmed exit: the editor's temp file does not outlive it.
TEST(Application, LostTerminalWindsDownAndRemovesTheTempFile) {
    // The two cases wait in different places: cpos=1 stops in the main menu, while the negative
    // cpos=-2 runs item 2 at once and so waits inside the editor.
    const struct {
        const char* config;
        const char* waiting_in;
    } cases[] = {
        {"cpos=1\ntype=2716\n", "Главное меню:"},
        {"cpos=-2\ntype=27010\n", "ROM Редактор"},
    };
    auto on_screen = [](const CellScreen& s, const std::string& text) {
        return s.to_text().find(text) != std::string::npos;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        AppFixture f;
        f.config(c.config);
        std::ofstream(f.dir / "tavixbuf.tmp") << "old image";
        bool temp_while_waiting = false;
        // The hook runs after the screen is recorded and before a key is chosen, so the terminal
        // is already gone when the first read returns, and that read yields Esc.
        f.keys.on_read = [&] {
            // Looked up while the program still waits, so that the file's absence afterwards is
            // the work of the exit and not of the start-up. Each read overwrites the value,
            // leaving the one from the last wait.
            temp_while_waiting = std::filesystem::exists(f.dir / "tavixbuf.tmp");
            f.keys.gone = true;
        };
        // The script can be empty because a lost terminal is answered before the script is
        // consulted. Status 1 sets this ending apart from a confirmed exit, which returns 0.
        EXPECT_EQ(f.run({}), 1);
        ASSERT_FALSE(f.keys.shots.empty());
        EXPECT_TRUE(on_screen(f.keys.shots[0], c.waiting_in));
        EXPECT_TRUE(temp_while_waiting);
        EXPECT_FALSE(std::filesystem::exists(f.dir / "tavixbuf.tmp"));
        EXPECT_FALSE(on_screen(f.screen, "Вы хотите завершить работу"));
        EXPECT_EQ(f.keys.overruns, 0);
    }
}

// Byte 29 of the record is index 13 of the strings here (16 + 13). That position shows as a blank
// whatever it holds: the N in the first case, the NUL in the second, where the text goes on after
// it. A NUL elsewhere ends the text, as at index 3 in the third case. The explicit length of 16
// keeps the embedded NUL from cutting the string short.
TEST(Application, IdentificationTextFromByte16WithByte29Blank) {
    struct Case {
        std::string ident;  // bytes 16.. of the record
        const char* shown;
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVW", "(Hardware ABCDEFGHIJKLM OPQRSTUVW)"},
        {std::string("ABCDEFGHIJKLM\0OP", 16), "(Hardware ABCDEFGHIJKLM OP)"},
        {std::string("ABC\0EFGHIJKLMNOP", 16), "(Hardware ABC)"},
    };
    for (const Case& c : cases) {
        AppFixture f;
        f.config("cpos=1\n");
        f.fw.set_ident_text(c.ident);
        ASSERT_EQ(f.run({key::ESC, 'Y'}), 0);
        const std::string shown = c.shown;
        // Reads one cell more than the expected text, so leftover characters behind the closing
        // bracket would fail the comparison.
        EXPECT_EQ(f.keys.shots[0].text(22, 1, static_cast<int>(shown.size()) + 1), shown + " ")
            << shown;
    }
}

// The Russian letter is a yes to the programming question but not to this one; only Y ends the
// program.
TEST(Application, AnyAnswerButYReturnsToTheSameItem) {
    AppFixture f;
    f.config("cpos=3\n");
    const std::string de = "Д"_cp;
    // The cast matters because the letter's cp866 byte lies above 0x7F, and a signed char would
    // turn it into a negative key code.
    ASSERT_EQ(f.run({key::DOWN, key::ESC, static_cast<unsigned char>(de[0]), key::ESC, 'n',
                     key::ESC, 'Y'}),
              0);
    ASSERT_EQ(f.keys.shots.size(), 7u);
    // After each refusal the menu waits with item 4 highlighted and no question on screen.
    for (std::size_t i : {3u, 5u}) {
        EXPECT_EQ(f.keys.shots[i].attr_at(12, 9), 0x1F) << i;
        EXPECT_EQ(f.keys.shots[i].row_text(12).find("завершить"), std::string::npos) << i;
    }
}

// A port that cannot be opened does not stop the program: the header falls back to another text,
// the reason appears in the bottom row, and the session still ends with status 0.
TEST(Application, HeaderWithoutProgrammerShowsWhyThePortFailed) {
    AppFixture f;
    f.config("cpos=1\n");
    // The failure has to be set up before run(), since the first shot is already expected to show
    // it.
    f.opener.fail_path("/dev/ttyS0", "Permission denied");
    ASSERT_EQ(f.run({key::ESC, 'Y'}), 0);
    const CellScreen& s = f.keys.shots[0];
    EXPECT_EQ(s.text(26, 1, 24), "(через асинхронный порт)");
    EXPECT_EQ(s.text(4, 24, 36), "COM1 /dev/ttyS0: Permission denied  ");
}

// Starting from 19200, four presses go round the whole cycle and back to the start.
TEST(Application, F1CyclesTheSpeedAndF2ThePort) {
    AppFixture f;
    f.config("cpos=1\ncom2=/tmp/sim-com2\n");
    ASSERT_EQ(f.run({key::F1, key::F1, key::F1, key::F1, key::F2, key::ESC, 'Y'}), 0);
    const char* shown[] = {"57600", " 4800", " 9600", "19200"};
    // Shot i + 1 follows press i + 1. Column 54 is where the digits begin, behind the
    // ten-character label at column 44, and shorter speeds are padded on the left.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.keys.shots[static_cast<std::size_t>(i) + 1].text(54, 2, 5), shown[i]) << i;
    EXPECT_EQ(f.keys.shots[5].text(60, 2, 10), "Порт: Com2");
    ASSERT_FALSE(f.opener.opened().empty());
    // The last path opened must be the one configured for com2, so the header and the actual line
    // agree.
    EXPECT_EQ(f.opener.opened().back(), "/tmp/sim-com2");
}

TEST(Application, PortNoticeGoesWhenF2SwitchesToAPortThatOpens) {
    AppFixture f;
    f.config("cpos=1\ncom2=/tmp/sim-com2\n");
    f.opener.fail_path("/dev/ttyS0", "Permission denied");
    ASSERT_EQ(f.run({key::F2, key::ESC, 'Y'}), 0);
    EXPECT_EQ(f.keys.shots[0].text(4, 24, 36), "COM1 /dev/ttyS0: Permission denied  ");
    EXPECT_EQ(f.keys.shots[1].text(60, 2, 10), "Порт: Com2");
    // Checks 60 cells, well past the 34 of the message, so no tail of it may remain.
    EXPECT_EQ(f.keys.shots[1].text(4, 24, 60), std::string(60, ' '));
}

// Complements the header check: the speed must reach the serial line itself, not just the screen.
TEST(Application, LineSpeedFollowsF1) {
    AppFixture f;
    f.config("cpos=1\n");
    f.run({key::F1, key::ESC, 'Y'});
    EXPECT_EQ(f.line.baud(), 57600);
}

// A name in type= picks the first row of that name, so 2732 means row 75 with its 12.75 V preset.
TEST(Application, ConfigurationWithoutCposOpensTheTypeSelectionAtOnce) {
    AppFixture f;
    f.config("type=2732\n");
    // The EPROM menu opens on the 2732 12.75 V cell; Down picks the 2764 one below it.
    ASSERT_EQ(f.run({key::DOWN, key::ENTER, key::ESC, 'Y'}), 0);
    const CellScreen& menu = f.keys.shots[0];
    EXPECT_NE(menu.to_text().find("Eprom:"), std::string::npos);
    const CellScreen& after = f.keys.shots[2];
    EXPECT_EQ(after.text(9, 2, 18), "Тип: 2764         ");
    // Row 26 is the first 2764, the one with 12.75 V, so moving down kept the voltage column.
    EXPECT_EQ(f.app->chip().current_type, 26);
    // The chosen type went to the device, with its preset in the parameters.
    ASSERT_TRUE(f.fw.last_set_type());
    // The second payload byte is the device code from the catalogue, 0x03 for the 2764.
    EXPECT_EQ((*f.fw.last_set_type())[1], 0x03);
    // The 27 cells end inside the number: 19 for the algorithm part and 8 for the start of the
    // voltage.
    EXPECT_EQ(after.text(9, 3, 27), "Алгоритм: Normal   Vpp=12.7");
}

// The first set-type request of a session, in hex, and the parameter line shown with it.
TEST(Application, StartUpTypeSendsTheDefaultsWithOnlyItsOwnPreset) {
    // The cases come in pairs that must give the same request, one naming the row in the
    // configuration and one naming the chip with -s. Rows 0 and 5 have no preset and send the
    // defaults; their payloads differ only in the second byte, the device codes 0x01 and 0x05.
    const struct {
        const char* config;
        std::vector<std::string> args;
        const char* payload;
        const char* params;
    } cases[] = {
        {"type=0\ncpos=-8\n", {}, "0b010300020f409c19000000", "Vpp=12.75В  Vcc=6.0В "},
        {"cpos=-8\n", {"-s:155re3"}, "0b010300020f409c19000000", "Vpp=12.75В  Vcc=6.0В "},
        {"type=5\ncpos=-8\n", {}, "0b050300020f409c19000000", "Vpp=12.75В  Vcc=6.0В "},
        {"cpos=-8\n", {"-s:556rt7"}, "0b050300020f409c19000000", "Vpp=12.75В  Vcc=6.0В "},
        {"type=22\ncpos=-8\n", {}, "0b010100020f409c19020000", "Vpp=12.75В  Vcc=5.0В "},
        {"cpos=-8\n", {"-s:2716"}, "0b010100020f409c19020000", "Vpp=12.75В  Vcc=5.0В "},
        {"type=30\ncpos=-8\n", {}, "0b040300020f500019000200", "Vpp=12.75В  Vcc=6.0В "},
        {"cpos=-8\n", {"-s:27128"}, "0b040300020f500019000200", "Vpp=12.75В  Vcc=6.0В "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.config) + (c.args.empty() ? "" : " " + c.args[0]));
        AppFixture f;
        f.config(c.config);
        for (KeyCode k : {key::ESC, KeyCode{'Y'}}) f.keys.push(k);
        ASSERT_EQ(f.application().run(c.args), 0);
        // Stays empty if no set-type request was sent, which then fails the comparison instead of
        // passing unnoticed.
        std::string first;
        for (const auto& r : f.fw.requests()) {
            if (r.command != CMD_SET_TYPE) continue;
            char hex[3];
            for (std::uint8_t b : r.payload) {
                std::snprintf(hex, sizeof hex, "%02x", b);
                first += hex;
            }
            // Only the first set-type request counts; later ones must not be appended to the text.
            break;
        }
        EXPECT_EQ(first, c.payload);
        EXPECT_EQ(f.keys.shots.at(0).text(28, 3, 21), c.params);
    }
    // Row 30's Quick preset leaves the Normal block as the defaults have it.
    AppFixture f;
    f.config("type=30\ncpos=1\n");
    ASSERT_EQ(f.run({key::ESC, 'Y'}), 0);
    // Preset 0 of the default row 22 carries 2000 here, so a zero shows that its values were not
    // loaded on the way to row 30.
    EXPECT_EQ(f.app->chip().algo_params[0].overprogram_k_x1000, 0);
}

// The path runs through 2716, 2732, 2764 and 27128, ending on row 30, for which preset_for_type
// gives 30 - 18 = 12.
TEST(Application, TypeChangeUpdatesTheTypeAndParameterLines) {
    AppFixture f;
    f.config("cpos=1\n");
    // Item 1 opens on the 2716 cell; three rows down is 27128 at 12.75 V (preset 12: Quick,
    // Vcc 6.0).
    ASSERT_EQ(f.run({key::ENTER, key::DOWN, key::DOWN, key::DOWN, key::ENTER, key::ESC, 'Y'}), 0);
    // Five keys lead here: Enter opens the selection, three Downs move, and the second Enter
    // chooses and returns to the menu.
    const CellScreen& s = f.keys.shots[5];
    EXPECT_EQ(s.text(9, 2, 18), "Тип: 27128        ");
    EXPECT_EQ(s.text(9, 3, 40), "Алгоритм: Quick    Vpp=12.75В  Vcc=6.0В ");
    EXPECT_EQ(s.text(12, 12, 22), "[ F4 - Настройка     ]");
}

TEST(Application, NegativeCposRunsItsItemAtOnceThenWaitsOnIt) {
    AppFixture f;
    f.config("cpos=-3\n");
    // The socket list of Read opens at once; Esc in it returns to the menu on item 3.
    ASSERT_EQ(f.run({key::ESC, key::ESC, 'Y'}), 0);
    EXPECT_NE(f.keys.shots[0].to_text().find("Выбор колодки"), std::string::npos);
    // Item 1 stands in row 6, so item 3 is highlighted in row 8.
    EXPECT_EQ(f.keys.shots[1].attr_at(12, 8), 0x1F);
}

// What F3 opens depends on the row's flags: row 46 is erasable and gets a plain question, while
// row 84 has flash blocks and gets a menu.
TEST(Application, FunctionKeysFollowTheChipType) {
    struct Case {
        const char* type;
        KeyCode key;
        const char* expected;  // text that must be on screen when the next key is read
    } cases[] = {
        {"type=22", key::F4, "Параметры программирования"},
        {"type=46", key::F3, "Вы хотите очистить PROM? [Y/N]"},
        {"type=84", key::F3, "Очистка FLASH памяти:"},
    };
    for (const Case& c : cases) {
        AppFixture f;
        f.config(std::string("cpos=1\n") + c.type + "\n");
        // The first Esc leaves what the function key opened and the second raises the exit
        // question. The unchanged cases below need just one, as nothing opens there.
        ASSERT_EQ(f.run({c.key, key::ESC, key::ESC, 'Y'}), 0);
        EXPECT_NE(f.keys.shots[1].to_text().find(c.expected), std::string::npos) << c.type;
    }
    // Row 50 has no settings dialog and row 79's power-off key does nothing here: the menu
    // stays as it was.
    struct Unchanged {
        const char* type;
        KeyCode key;
    } unchanged[] = {{"type=50", key::F4}, {"type=79", key::F3}, {"type=22", key::F3}};
    for (const Unchanged& c : unchanged) {
        AppFixture f;
        f.config(std::string("cpos=1\n") + c.type + "\n");
        ASSERT_EQ(f.run({c.key, key::ESC, 'Y'}), 0);
        EXPECT_TRUE(f.keys.shots[1].to_text() == f.keys.shots[0].to_text()) << c.type;
    }
}

TEST(Application, ProgrammingQuestionAcceptsEnterYAndRussianYes) {
    // In cp866 each letter is a single byte, so the indices 0 and 1 below pick the capital and the
    // small letter.
    const std::string yes = "Дд"_cp;
    struct Case {
        KeyCode answer;
        bool programs;
    } cases[] = {{key::ENTER, true},
                 {'y', true},
                 {static_cast<unsigned char>(yes[0]), true},
                 {static_cast<unsigned char>(yes[1]), true},
                 {'n', false},
                 {key::ESC, false}};
    for (const Case& c : cases) {
        AppFixture f;
        f.config("cpos=4\n");
        f.fw.install_blank(0);
        // A byte that differs from the chip's blank 0xFF gives the programming something to write.
        // The call also builds the program, so the configuration is written before it, and run()
        // then uses the same object and buffer.
        test_support::buffer_view(f.application().store())[0] = 0x12;
        ASSERT_EQ(f.run({key::ENTER, c.answer, key::ESC, 'Y'}), 0);
        const CellScreen& question = f.keys.shots[1];
        EXPECT_EQ(question.text(20, 17, 37), "Вы хотите записать ? [Enter - запись]");
        EXPECT_EQ(question.attr_at(16, 15), 0x28);
        EXPECT_EQ(question.attr_at(61, 19), 0x28);
        bool wrote = false;
        // 0x10 is CMD_WRITE_BLOCK; one such request in the log is enough to show that programming
        // began.
        for (const auto& r : f.fw.requests()) wrote |= r.command == 0x10;
        EXPECT_EQ(wrote, c.programs) << c.answer;
    }
}

TEST(Application, HintsFollowTheChipTypesFlags) {
    // One row for each kind of F3 hint, plus the overlaps: row 84 has both flash blocks and the
    // power-off flag, and the erase hint wins. Rows 83 and 84 both have flash blocks, yet only 84
    // shows the F4 hint.
    struct Case {
        int row;
        const char* f3;  // at column 12, row 13
        const char* f4;  // at column 12, row 12
    } cases[] = {
        {22, "                        ", "[ F4 - Настройка     ]"},
        {46, "[ F3 - Очистить PROM ]     ", "                      "},
        {66, "[ F3 - Запись секретного бита ]", "[ F4 - Настройка     ]"},
        {70, "[ F3 - Secret & Encrypt ]", "[ F4 - Настройка     ]"},
        {79, "[ F3 - Выкл. питание ]        ", "[ F4 - Настройка     ]"},
        {83, "[ F3 - Очистить PROM ]     ", "                      "},
        {84, "[ F3 - Очистить PROM ]     ", "[ F4 - Настройка     ]"},
    };
    for (const Case& c : cases) {
        AppFixture f;
        f.config("cpos=1\ntype=" + std::to_string(c.row) + "\n");
        ASSERT_EQ(f.run({key::ESC, 'Y'}), 0);
        const CellScreen& s = f.keys.shots[0];
        const std::string f3 = c.f3, f4 = c.f4;
        // The width is counted in cp866 bytes, one for each screen cell. The UTF-8 length would be
        // too large, since a Cyrillic letter takes two bytes there.
        EXPECT_EQ(s.text(12, 13, static_cast<int>(cp866::encode(f3).size())), f3) << c.row;
        EXPECT_EQ(s.text(12, 12, 22), f4) << c.row;
        EXPECT_EQ(s.attr_at(12, 13), 0x60) << c.row;
    }
}

// verify=1: after Program every socket is read back; off, Program is all there is.
TEST(Application, ProgramReadsBackEverySocketWhenConfigured) {
    // The third case has the same defective chip as the first but no verification, so the fault
    // goes unreported.
    struct Case {
        const char* config;
        bool stuck;              // socket 1 keeps bit 0 blank while reporting success
        const char* shown;       // on the screen at the key wait after programming
        const char* socket_one;  // the panel word of socket 1 then
    } cases[] = {
        {"cpos=4\nverify=1\n", true, "Ошибки при проверке записи", " Не пишется "},
        {"cpos=4\nverify=1\n", false, "Различий не найдено", " ++++++++++ "},
        {"cpos=4\n", true, nullptr, " ++++++++++ "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        AppFixture f;
        f.config(c.config);
        f.fw.install_blank(0);
        // Both sockets get a chip, because the expected number of reads covers two of them.
        f.fw.install_blank(1);
        f.fw.set_stuck_bit(1, c.stuck);
        test_support::buffer_view(f.application().store())[0] = 0x12;
        ASSERT_EQ(f.run({key::ENTER, key::ENTER, key::ESC, key::ESC, 'Y'}), 0);
        std::size_t reads = 0;
        for (const auto& r : f.fw.requests()) reads += r.command == CMD_READ_BLOCK ? 1u : 0u;
        const CellScreen& after = f.keys.shots[2];
        if (c.shown) {
            EXPECT_NE(after.to_text().find(c.shown), std::string::npos) << after.to_text();
            // Two sockets of 2048 bytes each, the size of the default 2716, read in chunks.
            EXPECT_EQ(reads, 2u * 2048 / READ_CHUNK);
        } else {
            EXPECT_EQ(reads, 0u);
        }
        // Without verification the panel relies on the device's report of success, so socket 1
        // shows the plus signs even with the stuck bit.
        EXPECT_EQ(after.text(67, 19, 12), c.socket_one);
        // Looks into the chip itself, whatever the screen says: 0x12 has bit 0 clear, and a bit
        // that stays blank reads as 1, which makes 0x13.
        EXPECT_EQ(f.fw.contents(1)[0], c.stuck ? 0x13 : 0x12);
    }
}

// The socket chosen in the menu is the one read and compared, and the menu starts on it next
// time; after a run over all sockets it starts on the last socket run.
TEST(Application, TheChosenSocketIsAddressedAndOfferedAgain) {
    struct Case {
        const char* config;
        std::initializer_list<KeyCode> keys;
        std::vector<std::uint8_t> read_sockets;  // the socket byte of each run of reads
    } cases[] = {
        // Read from copy socket 2, then Read again from where the list starts.
        {"cpos=3\n",
         {key::ENTER, key::DOWN, key::DOWN, key::ENTER, key::ENTER, key::ENTER, key::ESC, 'Y'},
         {0x10, 0x10}},
        // Compare all sockets (the last result waits for a key), then Compare again.
        {"cpos=5\n",
         {key::ENTER, key::DOWN, key::DOWN, key::DOWN, key::DOWN, key::DOWN, key::DOWN, key::ENTER,
          key::ENTER, key::ENTER, key::ENTER, key::ENTER, key::ESC, 'Y'},
         {0x04, 0x08, 0x10, 0x10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        AppFixture f;
        f.config(c.config);
        f.fw.install_blank(0);
        f.fw.install_blank(1);
        f.fw.install_blank(2);
        ASSERT_EQ(f.run(c.keys), 0);
        std::vector<std::uint8_t> runs;
        bool reading = false;
        for (const auto& r : f.fw.requests()) {
            const bool read = r.command == CMD_READ_BLOCK;
            if (read && !reading) runs.push_back(r.payload.at(1));
            reading = read;
        }
        EXPECT_EQ(runs, c.read_sockets);
        EXPECT_EQ(f.keys.overruns, 0);
    }
}

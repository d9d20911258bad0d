#include "app/application.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app_fixture.h"
#include "platform/cp866.h"

TEST(Application, MainScreenAtStartUpAndExitOnY) {
    AppFixture f;
    f.config("cpos=1\n");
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
    EXPECT_EQ(s.text(12, 13, 24), std::string(24, ' '));
    EXPECT_EQ(s.text(39, 12, 28), "[ F1 - Установить скорость ]");
    EXPECT_EQ(s.text(69, 17, 8), " Статус ");
    EXPECT_EQ(s.attr_at(0, 0), 0x3F);
    EXPECT_EQ(s.attr_at(13, 15), 0x0F);  // picture bit
    // The exit question over the menu.
    EXPECT_NE(f.keys.shots[1].row_text(19).find("Вы хотите завершить работу ? [Y/N]"),
              std::string::npos);
    // After 'y': white on black, cleared, cursor back, temp file gone.
    for (int r = 0; r < 25; ++r) EXPECT_EQ(f.screen.row_text(r), std::string(80, ' '));
    EXPECT_EQ(f.screen.attr_at(40, 12), 0x0F);
    EXPECT_TRUE(f.screen.cursor_visible());
    EXPECT_FALSE(std::filesystem::exists(f.dir / "tavixbuf.tmp"));
    EXPECT_EQ(f.out.str(), "");
}

TEST(Application, AnyAnswerButYReturnsToTheSameItem) {
    AppFixture f;
    f.config("cpos=3\n");
    const std::string de = "Д"_cp;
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

TEST(Application, HeaderWithoutProgrammerShowsWhyThePortFailed) {
    AppFixture f;
    f.config("cpos=1\n");
    f.opener.fail_path("/dev/ttyS0", "Permission denied");
    ASSERT_EQ(f.run({key::ESC, 'Y'}), 0);
    const CellScreen& s = f.keys.shots[0];
    EXPECT_EQ(s.text(26, 1, 24), "(через асинхронный порт)");
    EXPECT_EQ(s.text(4, 24, 36), "COM1 /dev/ttyS0: Permission denied  ");
}

TEST(Application, F1CyclesTheSpeedAndF2ThePort) {
    AppFixture f;
    f.config("cpos=1\ncom2=/tmp/sim-com2\n");
    ASSERT_EQ(f.run({key::F1, key::F1, key::F1, key::F1, key::F2, key::ESC, 'Y'}), 0);
    const char* shown[] = {"57600", " 4800", " 9600", "19200"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.keys.shots[static_cast<std::size_t>(i) + 1].text(54, 2, 5), shown[i]) << i;
    EXPECT_EQ(f.keys.shots[5].text(60, 2, 10), "Порт: Com2");
    ASSERT_FALSE(f.opener.opened().empty());
    EXPECT_EQ(f.opener.opened().back(), "/tmp/sim-com2");
}

TEST(Application, LineSpeedFollowsF1) {
    AppFixture f;
    f.config("cpos=1\n");
    f.run({key::F1, key::ESC, 'Y'});
    EXPECT_EQ(f.line.baud(), 57600);
}
